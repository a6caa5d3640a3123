// The setup tool's steps and dialogs, driven through the scripted hook against a registry of the
// test's own: registration, the port settings dialog's OK in its order, the port-sharing rule,
// the timer and the software-handshake box, the port list, and write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_script.h"
#include "setup/port_settings_dlg.h"
#include "setup/regsmith_dlg.h"
#include "tests/setup/setup_env.h"

namespace {

using platform::MsgIcon;
using platform::ScriptedUiHook;
using regsmith::Outcome;
using setup_test::device_key;
using setup_test::put;
using setup_test::value;

namespace dr = device_registry;

const dr::DeviceClass& printer_class() { return *dr::find_device_class(dr::kClassPOSPrinter); }
const dr::DeviceClass& drawer_class() { return *dr::find_device_class(dr::kClassCashDrawer); }

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = platform::set_ui_hook(&ui_); }
  void TearDown() override { platform::set_ui_hook(previous_); }

  // Setup for the device, with the port dialog's steps already scripted.
  Outcome setup(const dr::DeviceClass& cls, const std::string& name) {
    return regsmith::run_setup(cls, name, nullptr);
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> t;
    for (const auto& b : ui_.boxes()) t.push_back(b.caption + "|" + b.text);
    return t;
  }

  setup_test::SetupRegistry registry_;
  ScriptedUiHook ui_;
  platform::UiHook* previous_ = nullptr;
};

const std::string kRx10 = device_key("POSPrinter", "RX10");
const std::string kCq5 = device_key("CashDrawer", "CQ5");

TEST_F(SetupTest, NewPrinterGetsItsEntryAndTheStartValuesOnOk) {
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Done);
  EXPECT_EQ(value(kRx10, ""), "QORVAPTR.POSPrinterSO.1");
  const std::vector<std::string> expected = {"",        "Description",   "DeviceClass", "DeviceName",
                                             "OutputBuf", "Version",     "RegFormatType", "Service",
                                             "StatusPoll",
                                             "Port",    "BaudRate",      "BitLength",   "Parity",
                                             "Stop",    "HandShake"};
#ifdef _WIN32
  // The system lists values by name, not in the order they were written.
  std::vector<std::string> names = setup_test::value_names(kRx10), sorted_expected = expected;
  std::sort(names.begin(), names.end());
  std::sort(sorted_expected.begin(), sorted_expected.end());
  EXPECT_EQ(names, sorted_expected);
#else
  EXPECT_EQ(setup_test::value_names(kRx10), expected);
#endif
  EXPECT_EQ(value(kRx10, "DeviceClass"), "POSPrinter");
  EXPECT_EQ(value(kRx10, "DeviceName"), "RX10");
  EXPECT_EQ(value(kRx10, "OutputBuf"), "1024");
  EXPECT_EQ(value(kRx10, "Version"), "1.9.1");
  EXPECT_EQ(value(kRx10, "RegFormatType"), "QORVA");
  EXPECT_EQ(value(kRx10, "Service"), "QORVAPTR.dll");
  EXPECT_EQ(value(kRx10, "StatusPoll"), "1000");
  EXPECT_EQ(value(kRx10, "Port"), "COM1");
  EXPECT_EQ(value(kRx10, "BaudRate"), "19200");
  EXPECT_EQ(value(kRx10, "BitLength"), "8");
  EXPECT_EQ(value(kRx10, "Parity"), "NO");
  EXPECT_EQ(value(kRx10, "Stop"), "1");
  EXPECT_EQ(value(kRx10, "HandShake"), "RTS/CTS");
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.boxes()[0].caption, "PROCESS");
  EXPECT_EQ(ui_.boxes()[0].text, "Registry Setup OK");
  EXPECT_EQ(ui_.boxes()[0].icon, MsgIcon::Information);
  ASSERT_EQ(ui_.dialogs().size(), 1u);
  EXPECT_EQ(ui_.dialogs()[0].caption, "Setup Information");
}

TEST_F(SetupTest, PortDialogStartValues) {
  ui_.press(IDCANCEL);
  setup(drawer_class(), "CQ5");
  const auto dialogs = ui_.dialogs();
  const platform::MemoryDialogView& v = dialogs.at(0).last;
  EXPECT_EQ(v.entries(IDC_PORT), (std::vector<std::string>{"", "", "COM1", "COM2", "COM3", "COM4",
                                                           "Keyboard", "LPT1", "LPT2", "USB"}));
  EXPECT_EQ(v.selection(IDC_PORT), 2);
  EXPECT_EQ(v.item_text(IDC_PORT), "COM1");
  EXPECT_EQ(v.entry_count(IDC_BAUD), 15);
  EXPECT_EQ(v.entry_text(IDC_BAUD, 0), "110");
  EXPECT_EQ(v.entry_text(IDC_BAUD, 14), "256000");
  EXPECT_EQ(v.item_text(IDC_BAUD), "19200");
  EXPECT_EQ(v.item_text(IDC_DATABITS), "8");
  EXPECT_EQ(v.entries(IDC_PARITY), (std::vector<std::string>{"EVEN", "MARK", "NO", "ODD", "SPACE"}));
  EXPECT_EQ(v.item_text(IDC_PARITY), "NO");
  EXPECT_EQ(v.entries(IDC_STOPBITS), (std::vector<std::string>{"1", "1.5", "2"}));
  EXPECT_EQ(v.item_text(IDC_STOPBITS), "1");
  EXPECT_EQ(v.item_text(IDC_PORTS), "COM1");
  EXPECT_FALSE(v.item_enabled(IDC_PORTS));
  EXPECT_FALSE(v.item_shown(IDC_PORTS_LABEL));
  EXPECT_EQ(v.item_text(IDC_TD_TIMEOUT), "0");
  EXPECT_EQ(v.item_text(IDC_RD_TIMEOUT), "0");
  EXPECT_TRUE(v.item_checked(IDC_RTS));
  EXPECT_TRUE(v.item_checked(IDC_CTS));
  EXPECT_FALSE(v.item_checked(IDC_DSR));
  EXPECT_FALSE(v.item_checked(IDC_DTR));
  EXPECT_FALSE(v.item_checked(IDC_SOFT_HANDSHAKE));
  EXPECT_FALSE(v.item_checked(IDC_TX_START_OFF));
  EXPECT_EQ(v.item_text(IDC_XON), "17");
  EXPECT_EQ(v.item_text(IDC_XOFF), "147");
  EXPECT_EQ(v.item_text(IDC_LDN), "");
  EXPECT_EQ(v.entries(IDC_PORT_USE), (std::vector<std::string>{"CQ5", "RX10", "RX14", "RX23"}));
  EXPECT_EQ(v.item_text(IDC_PORT_USE), "RX10");
  EXPECT_TRUE(v.item_shown(IDC_PORT_USE));
  // Cancel writes nothing: neither the port dialog's values nor the entry Setup began.
  EXPECT_EQ(value(kCq5, "Port"), std::nullopt);
  EXPECT_EQ(value(kCq5, "OpenStatusPhase"), std::nullopt);
  EXPECT_FALSE(setup_test::key_exists(kCq5));
}

TEST_F(SetupTest, NameOutsideTheRowsListIsRefusedAndNothingWritten) {
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "rx10"), Outcome::Refused);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"Attention !!|Please input the correct DeviceName."}));
  EXPECT_EQ(ui_.boxes()[0].icon, MsgIcon::Question);
  EXPECT_TRUE(ui_.dialogs().empty());
  EXPECT_EQ(setup_test::dump_service_opos(), "");
}

TEST_F(SetupTest, ExistingDeviceKeepsItsPortValuesUntilOk) {
  put(kRx10, {{"Description", "old"}, {"Port", "COM2"}, {"BaudRate", "9600"}, {"HandShake", "DTR/DSR"}});
  ui_.look([&](const platform::MemoryDialogView&) {
    // While the port dialog is open the fixed values are rewritten, the port values not.
    EXPECT_EQ(value(kRx10, "Description"), "Qorva POSPrinter OPOS Service Object");
    EXPECT_EQ(value(kRx10, "Port"), "COM2");
  });
  ui_.press(IDCANCEL);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Refused);
  EXPECT_EQ(value(kRx10, "Port"), "COM2");
  EXPECT_EQ(value(kRx10, "BaudRate"), "9600");
  EXPECT_EQ(value(kRx10, "HandShake"), "DTR/DSR");
  EXPECT_TRUE(ui_.boxes().empty());
}

struct HandshakeCase {
  bool rts, dtr;
  const char* expected;  // null: the earlier value stays
};

class HandshakeTest : public SetupTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeTest, HandShakeFollowsTheBoxesRtsWinning) {
  const HandshakeCase c = GetParam();
  put(kRx10, {{"HandShake", "earlier"}});
  if (c.rts != regsmith::kStartRts) ui_.toggle(IDC_RTS);
  if (c.dtr != regsmith::kStartDtr) ui_.toggle(IDC_DTR);
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Done);
  EXPECT_EQ(value(kRx10, "HandShake"), c.expected ? c.expected : "earlier");
}

INSTANTIATE_TEST_SUITE_P(Boxes, HandshakeTest,
                         ::testing::Values(HandshakeCase{true, false, "RTS/CTS"},
                                           HandshakeCase{false, true, "DTR/DSR"},
                                           HandshakeCase{true, true, "RTS/CTS"},
                                           HandshakeCase{false, false, nullptr}));

TEST_F(SetupTest, DrawerOnAPrintersPortIsDrivenThroughThePrinter) {
  put(device_key("POSPrinter", "RX10"), {{"Port", "COM2"}});
  put(device_key("POSPrinter", "RX23"), {{"Port", "COM1"}});
  ui_.choose(IDC_PORT, "COM2");
  ui_.press(IDOK);
  EXPECT_EQ(setup(drawer_class(), "CQ5"), Outcome::Done);
  EXPECT_EQ(box_texts(),
            (std::vector<std::string>{
                "|Contradiction was detected for the establishment of registry! the drawer will use "
                "the printer SO",
                "PROCESS|Registry Setup OK"}));
  EXPECT_EQ(value(kCq5, "Uses"), "POSPrinter/RX10");
  EXPECT_EQ(value(kCq5, "OpenStatusPhase"), "0");
  EXPECT_EQ(value(kCq5, "Port"), "COM2");
  // The drawer's sharing box kept its start choice, so no "PortUse".
  EXPECT_EQ(value(kCq5, "PortUse"), std::nullopt);
}

TEST_F(SetupTest, PrinterSetToTheDrawersPortMarksTheDrawer) {
  put(kCq5, {{"Port", "COM3"}});
  ui_.choose(IDC_PORT, "COM3");
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX14"), Outcome::Done);
  EXPECT_EQ(ui_.boxes().size(), 2u);
  EXPECT_EQ(value(kCq5, "Uses"), "POSPrinter/RX14");
}

TEST_F(SetupTest, OtherPrintersTakeNoPartInTheSharingRule) {
  put(kCq5, {{"Port", "COM3"}});
  ui_.choose(IDC_PORT, "COM3");
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX28"), Outcome::Done);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"PROCESS|Registry Setup OK"}));
  EXPECT_EQ(value(kCq5, "Uses"), std::nullopt);
}

TEST_F(SetupTest, DrawerChoosingItselfRecordsPortUse) {
  ui_.choose(IDC_PORT_USE, "CQ5");
  ui_.press(IDOK);
  EXPECT_EQ(setup(drawer_class(), "CQ5"), Outcome::Done);
  EXPECT_EQ(value(kCq5, "PortUse"), "CQ5");
}

TEST_F(SetupTest, ParallelPortWritesPortOnlyAndIsConfirmed) {
  ui_.choose(IDC_PORT, "LPT1");
  ui_.press(IDOK);
  ui_.look([](const platform::MemoryDialogView& v) { EXPECT_EQ(v.item_text(IDC_DEVICE_PORT), "LPT1"); });
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Done);
  EXPECT_EQ(value(kRx10, "Port"), "LPT1");
  EXPECT_EQ(value(kRx10, "BaudRate"), std::nullopt);
  EXPECT_EQ(value(kRx10, "HandShake"), std::nullopt);
  const auto dialogs = ui_.dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1].caption, "Setup Port");
  EXPECT_EQ(dialogs[1].last.entries(IDC_DEVICE_PORT),
            (std::vector<std::string>{"Keyboard", "LPT1", "LPT2", "USB"}));
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"PROCESS|Setup OK"}));
  EXPECT_EQ(ui_.boxes()[0].icon, MsgIcon::Information);
}

TEST_F(SetupTest, CancelledConfirmationIsRefusedAfterThePortWasWritten) {
  ui_.choose(IDC_PORT, "USB");
  ui_.press(IDOK);
  ui_.press(IDCANCEL);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Refused);
  EXPECT_EQ(value(kRx10, "Port"), "USB");
  EXPECT_TRUE(ui_.boxes().empty());
}

TEST_F(SetupTest, LogicalDeviceNameNamesTheDeviceInItsClassKey) {
  put(std::string(setup_test::kServiceOpos) + "\\POSPrinter", {{"Till", "RX10"}});
  ui_.type(IDC_LDN, "FrontPrinter");
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Done);
  const std::string cls = std::string(setup_test::kServiceOpos) + "\\POSPrinter";
  EXPECT_EQ(value(cls, "FrontPrinter"), "RX10");
  EXPECT_EQ(value(cls, "Till"), "RX10");  // two logical names of one device both stay
}

TEST_F(SetupTest, TimerSetsTheSerialGroupAndTheDrawersSharingBoxByThePort) {
  auto expect_serial = [](const platform::MemoryDialogView& v, bool on) {
    for (int item : {IDC_BAUD, IDC_DATABITS, IDC_PARITY, IDC_STOPBITS, IDC_TD_TIMEOUT, IDC_RD_TIMEOUT,
                     IDC_RTS, IDC_CTS, IDC_DSR, IDC_DTR, IDC_SOFT_HANDSHAKE, IDC_BAUD_LABEL})
      EXPECT_EQ(v.item_enabled(item), on) << item;
    EXPECT_EQ(v.item_shown(IDC_PORT_USE), on);
    EXPECT_EQ(v.item_shown(IDC_PORT_USE_LABEL), on);
  };
  ui_.look([](const platform::MemoryDialogView& v) {
    EXPECT_EQ(v.timers(), (std::map<int, unsigned>{{regsmith::kTimerId, 800u}}));
  });
  ui_.choose(IDC_PORT, "Keyboard");
  ui_.look([&](const platform::MemoryDialogView& v) { expect_serial(v, true); });  // not before the tick
  ui_.tick(regsmith::kTimerId);
  ui_.look([&](const platform::MemoryDialogView& v) { expect_serial(v, false); });
  ui_.choose(IDC_PORT, "COM4");
  ui_.tick(regsmith::kTimerId);
  ui_.look([&](const platform::MemoryDialogView& v) { expect_serial(v, true); });
  ui_.press(IDCANCEL);
  setup(drawer_class(), "CQ5");
  EXPECT_TRUE(ui_.dialogs().at(0).missed.empty());
}

// The port kinds the dialog tells apart are the service object's (device_registry::port_kind):
// exact names only, and any text that begins with "TCP:" is a network port, usable or not.
TEST(PortKinds, TheDialogTellsPortsApartAsTheServiceObjectReadsThem) {
  struct Case {
    const char* port;
    bool non_serial, network;
  };
  for (const Case& c : {Case{"LPT1", true, false}, Case{"LPT2", true, false}, Case{"USB", true, false},
                        Case{"Keyboard", true, false}, Case{"TCP:printer", false, true},
                        Case{"TCP:[::1]:9100", false, true}, Case{"TCP:", false, true}, Case{"COM3", false, false},
                        Case{"lpt1", false, false}, Case{"LPT3", false, false}, Case{"usb", false, false},
                        Case{"tcp:printer", false, false}, Case{"", false, false}}) {
    EXPECT_EQ(regsmith::is_non_serial_port(c.port), c.non_serial) << c.port;
    EXPECT_EQ(regsmith::is_network_port(c.port), c.network) << c.port;
  }
}

TEST_F(SetupTest, PrintersNeverShowTheSharingBox) {
  ui_.tick(regsmith::kTimerId);
  ui_.press(IDCANCEL);
  setup(printer_class(), "RX10");
  const auto dialogs = ui_.dialogs();
  const platform::MemoryDialogView& v = dialogs.at(0).last;
  EXPECT_FALSE(v.item_shown(IDC_PORT_USE));
  EXPECT_FALSE(v.item_shown(IDC_PORT_USE_LABEL));
}

TEST_F(SetupTest, SoftwareHandshakeBoxEnablesItsFields) {
  const int fields[] = {IDC_TX_START_OFF, IDC_XON, IDC_XOFF};
  ui_.look([&](const platform::MemoryDialogView& v) {
    for (int f : fields) EXPECT_FALSE(v.item_enabled(f)) << f;
  });
  ui_.toggle(IDC_SOFT_HANDSHAKE);
  ui_.tick(regsmith::kTimerId);  // the timer keeps them as the box says
  ui_.look([&](const platform::MemoryDialogView& v) {
    for (int f : fields) EXPECT_TRUE(v.item_enabled(f)) << f;
  });
  ui_.toggle(IDC_SOFT_HANDSHAKE);
  ui_.look([&](const platform::MemoryDialogView& v) {
    for (int f : fields) EXPECT_FALSE(v.item_enabled(f)) << f;
  });
  ui_.press(IDCANCEL);
  setup(printer_class(), "RX10");
}

TEST_F(SetupTest, OpeningThePortBoxListsTheSystemsPortsWhole) {
  put(setup_test::kSerialComm, {{"\\Device\\Serial0", "COM1"},
                                {"\\Device\\VirtualSerialPortNumber17", "COM12345678"},
                                {"\\Device\\Empty", ""}});
  ui_.notify(IDC_PORT, platform::Notify::DropDown);
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Done);
  const auto dialogs = ui_.dialogs();
  const platform::MemoryDialogView& v = dialogs.at(0).last;
  EXPECT_EQ(v.entries(IDC_PORT),
            (std::vector<std::string>{"COM1", "COM12345678", "Keyboard", "LPT1", "LPT2", "USB"}));
  EXPECT_EQ(v.selection(IDC_PORT), 0);
  EXPECT_EQ(value(kRx10, "Port"), "COM1");
}

struct RangeCase {
  int item;
  const char* text;
  const char* message;
};

class NumberFieldTest : public SetupTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(NumberFieldTest, OutOfRangeKeepsTheDialogOpenAndWritesNothing) {
  const RangeCase c = GetParam();
  ui_.type(c.item, c.text);
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Refused);  // closed by the hook at the end
  EXPECT_EQ(box_texts(), (std::vector<std::string>{std::string("|") + c.message}));
  EXPECT_EQ(value(kRx10, "Port"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, NumberFieldTest,
    ::testing::Values(RangeCase{IDC_TD_TIMEOUT, "5001", "Please enter an integer between 0 and 5000."},
                      RangeCase{IDC_RD_TIMEOUT, "-1", "Please enter an integer between 0 and 5000."},
                      RangeCase{IDC_XON, "256", "Please enter an integer between 0 and 255."},
                      RangeCase{IDC_XOFF, "x", "Please enter an integer between 0 and 255."}));

TEST_F(SetupTest, NumberFieldsAtTheirLimitsAreTaken) {
  ui_.type(IDC_TD_TIMEOUT, "5000");
  ui_.type(IDC_RD_TIMEOUT, "0");
  ui_.type(IDC_XON, "255");
  ui_.type(IDC_XOFF, "0");
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Done);
}

TEST_F(SetupTest, AnEmptyPortIsNotRecorded) {
  ui_.choose(IDC_PORT, "");
  ui_.press(IDOK);
  EXPECT_EQ(setup(printer_class(), "RX10"), Outcome::Refused);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{"Attention !!|Please select the device port."}));
  EXPECT_EQ(value(kRx10, "Port"), std::nullopt);
}

TEST_F(SetupTest, DeleteRemovesTheEntryAndAMissingOneChangesNothing) {
  put(kRx10, {{"Port", "COM1"}});
  put(device_key("POSPrinter", "RX23"), {{"Port", "COM2"}});
  EXPECT_EQ(regsmith::delete_device(printer_class(), "RX10", nullptr), Outcome::Done);
  EXPECT_FALSE(setup_test::key_exists(kRx10));
  const std::string before = setup_test::dump_service_opos();
  EXPECT_EQ(regsmith::delete_device(printer_class(), "RX14", nullptr), Outcome::Done);
  EXPECT_EQ(setup_test::dump_service_opos(), before);
  EXPECT_TRUE(ui_.boxes().empty());
}

TEST_F(SetupTest, DeleteNeverReachesTheClassKeyOrAnotherDevicesKeys) {
  put(kRx10, {{"Port", "COM1"}});
  put(kRx10 + "\\Sub", {{"v", "1"}});
  const std::string before = setup_test::dump_service_opos();
  for (const char* name : {"", "\\", "RX10\\Sub"}) {
    EXPECT_EQ(regsmith::delete_device(printer_class(), name, nullptr), Outcome::Refused) << name;
  }
  EXPECT_EQ(setup_test::dump_service_opos(), before);
}

// The main dialog: its rows, Setup and Delete from a row, and closing while a client holds it.
class MainDialogTest : public SetupTest {};

TEST_F(MainDialogTest, EveryRowStartsEmptyWithoutServiceOpos) {
  ui_.press(IDOK);
  regsmith::CRegsmithDlg dlg;
  EXPECT_EQ(platform::run_dialog(dlg), IDOK);
  const auto dialogs = ui_.dialogs();
  const platform::MemoryDialogView& v = dialogs.at(0).last;
  for (const regsmith::Row& row : regsmith::rows()) EXPECT_EQ(v.entry_count(row.name_box), 0) << row.caption;
  EXPECT_EQ(ui_.dialogs()[0].caption, "OPOS Device Registry Setup v1.0.1.3");
}

TEST_F(MainDialogTest, RowsListTheirDevicesSortedAndDeleteTakesOneOut) {
  put(device_key("POSPrinter", "RX23"), {});
  put(device_key("POSPrinter", "KDX5500-E2"), {});
  put(device_key("POSPrinter", "RX10"), {});
  put(device_key("MSR", "MG60"), {});
  put(device_key("LineDisplay", "VD11"), {});
  ui_.look([](const platform::MemoryDialogView& v) {
    EXPECT_EQ(v.entries(IDC_NAME_PRINTER), (std::vector<std::string>{"KDX5500-E2", "RX10", "RX23"}));
    EXPECT_EQ(v.entries(IDC_NAME_MSR), (std::vector<std::string>{"MG60"}));
    EXPECT_EQ(v.entries(IDC_NAME_LINEDISPLAY), (std::vector<std::string>{"VD11"}));
    EXPECT_EQ(v.entry_count(IDC_NAME_CASHDRAWER), 0);
  });
  ui_.choose(IDC_NAME_PRINTER, "RX10");
  ui_.press(IDC_DELETE_PRINTER);
  ui_.type(IDC_NAME_SCANNER, "SC40");
  ui_.press(IDC_SETUP_SCANNER);
  ui_.press(IDCANCEL);  // the port dialog
  ui_.press(IDOK);      // Close
  regsmith::CRegsmithDlg dlg;
  EXPECT_EQ(platform::run_dialog(dlg), IDOK);
  const auto dialogs = ui_.dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].last.entries(IDC_NAME_PRINTER), (std::vector<std::string>{"KDX5500-E2", "RX23"}));
  // The list is not refreshed after Setup.
  EXPECT_EQ(dialogs[0].last.entry_count(IDC_NAME_SCANNER), 0);
  EXPECT_FALSE(setup_test::key_exists(kRx10));
  // The port dialog was cancelled: the scanner's Setup left nothing behind.
  EXPECT_FALSE(setup_test::key_exists(device_key("Scanner", "SC40")));
}

TEST_F(MainDialogTest, ClosingWhileAClientHoldsItHidesTheDialogUntilTheClientLetsGo) {
  regsmith::CRegsmithDlg dlg;
  dlg.attach_proxy();
  ui_.press(IDCANCEL);
  ui_.look([&](const platform::MemoryDialogView& v) {
    EXPECT_FALSE(v.ended());
    EXPECT_FALSE(v.dialog_shown());
    EXPECT_TRUE(dlg.hidden());
    dlg.detach_proxy();  // the client's release
  });
  EXPECT_EQ(platform::run_dialog(dlg), IDOK);
  EXPECT_TRUE(ui_.dialogs().at(0).ended);
}

}  // namespace

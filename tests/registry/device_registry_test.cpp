// The device registry entry: the setup tool's class table and the printer service object's
// reading of "Port", "BaudRate" and "PRTCDR".
#include "so/registry/device_registry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>

#include "platform/registry.h"
#include "tests/support/scratch_registry.h"

using platform::RegAccess;
using platform::RegKey;
using platform::RegRoot;
using platform::RegStatus;
namespace dr = device_registry;

namespace {

// A printer entry of a test-specific device name, deleted after the test. Under Wine the
// entries live in the prefix's real ServiceOPOS key, so the names must not be real ones.
class PrinterEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    reg.prune_after(
        {"SOFTWARE\\OLEforRetail", dr::kServiceOposKey, dr::class_key_path(dr::kClassPOSPrinter)});
  }

  std::string device(const std::string& name) {
    const std::string full = "QorvaTest-" + name;
    reg.delete_after(RegRoot::LocalMachine, dr::device_key_path(dr::kClassPOSPrinter, full));
    return full;
  }

  RegKey write_entry(const std::string& device_name,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    RegKey key;
    EXPECT_EQ(RegKey::create(RegRoot::LocalMachine,
                             dr::device_key_path(dr::kClassPOSPrinter, device_name), key),
              RegStatus::Ok);
    for (const auto& [name, data] : values)
      EXPECT_EQ(key.set_string(name, data), RegStatus::Ok) << name;
    return key;
  }

  ScratchRegistry reg;
};

TEST_F(PrinterEntries, AnEntryAsTheSetupToolWritesItOpensWithItsComNumberAndBaudRate) {
  const std::string name = device("RX10");
  const dr::DeviceClass* printer = dr::find_device_class(dr::kClassPOSPrinter);
  ASSERT_NE(printer, nullptr);
  std::vector<std::pair<std::string, std::string>> values = {{"", printer->prog_id.data()}};
  for (const auto& v : dr::fixed_values(*printer, name)) values.push_back(v);
  for (const auto& v : std::vector<std::pair<std::string, std::string>>{{"Port", "COM1"},
                                                                        {"BaudRate", "9600"},
                                                                        {"BitLength", "7"},
                                                                        {"Parity", "EVEN"},
                                                                        {"Stop", "2"},
                                                                        {"HandShake", "DTR/DSR"}})
    values.push_back(v);
  write_entry(name, values);

  dr::PrinterEntry e;
  ASSERT_EQ(dr::read_printer_entry(name, e), dr::EntryStatus::Ok);
  EXPECT_EQ(e.port_text, "COM1");
  EXPECT_EQ(e.port_type, "COM");
  EXPECT_EQ(e.com_number, 1);
  EXPECT_EQ(e.baud_text, "9600");
  EXPECT_EQ(e.baud_rate, 9600);
}

TEST_F(PrinterEntries, AParallelEntryWithoutBaudRateOpensWithBaudRateZero) {
  // The setup tool writes "BaudRate" for serial ports only.
  const std::string lpt = device("LPT");
  write_entry(lpt, {{"Port", "LPT1"}});
  dr::PrinterEntry e;
  ASSERT_EQ(dr::read_printer_entry(lpt, e), dr::EntryStatus::Ok);
  EXPECT_EQ(e.port_text, "LPT1");
  EXPECT_EQ(e.port_type, "LPT");
  EXPECT_EQ(e.baud_rate, 0);
  EXPECT_EQ(e.com_number, 0);

  const std::string com = device("COM");
  write_entry(com, {{"Port", "COM2"}});
  EXPECT_EQ(dr::read_printer_entry(com, e), dr::EntryStatus::NoBaudRate);
}

TEST_F(PrinterEntries, MissingKeyOrPortFails) {
  dr::PrinterEntry e;
  EXPECT_EQ(dr::read_printer_entry(device("Absent"), e), dr::EntryStatus::NoDeviceKey);
  const std::string name = device("NoPort");
  write_entry(name, {{"BaudRate", "9600"}});
  EXPECT_EQ(dr::read_printer_entry(name, e), dr::EntryStatus::NoPort);
}

TEST_F(PrinterEntries, ValuesLongerThanTheReadBufferAreCut) {
  const std::string name = device("Long");
  write_entry(name,
              {{"Port", "LPT2" + std::string(3000, ' ')}, {"BaudRate", std::string(2000, '1')}});
  dr::PrinterEntry e;
  ASSERT_EQ(dr::read_printer_entry(name, e), dr::EntryStatus::Ok);
  EXPECT_EQ(e.port_text, "LPT2" + std::string(dr::kValueBufferSize - 1 - 4, ' '));
  EXPECT_EQ(e.baud_text.size(), dr::kValueBufferSize - 1);
  EXPECT_EQ(e.baud_rate, INT32_MAX);
}

struct PortCase {
  std::optional<std::string> port, baud;
  dr::EntryStatus status;
  const char* type;
  int32_t com, baud_rate;
};

void PrintTo(const PortCase& c, std::ostream* os) {
  *os << "Port " << (c.port ? '"' + *c.port + '"' : "absent") << ", BaudRate "
      << (c.baud ? '"' + *c.baud + '"' : "absent");
}

class PortInterpretation : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortInterpretation, Reads) {
  const PortCase& c = GetParam();
  dr::PrinterEntry e;
  ASSERT_EQ(dr::interpret_printer_entry(c.port, c.baud, e), c.status);
  if (c.status != dr::EntryStatus::Ok) return;
  EXPECT_EQ(e.port_type, c.type);
  EXPECT_EQ(e.com_number, c.com);
  EXPECT_EQ(e.baud_rate, c.baud_rate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortInterpretation,
    ::testing::Values(PortCase{"COM3", "19200", dr::EntryStatus::Ok, "COM", 3, 19200},
                      PortCase{"COM10", "115200", dr::EntryStatus::Ok, "COM", 10, 115200},
                      PortCase{"COM", "9600", dr::EntryStatus::Ok, "COM", 0, 9600},
                      PortCase{"COM4x", "9600baud", dr::EntryStatus::Ok, "COM", 4, 9600},
                      PortCase{"COM5", "fast", dr::EntryStatus::Ok, "COM", 5, 0},
                      PortCase{"COM5", "", dr::EntryStatus::Ok, "COM", 5, 0},
                      PortCase{"COM6", " 9600", dr::EntryStatus::Ok, "COM", 6, 0},
                      PortCase{"COM7", "99999999999", dr::EntryStatus::Ok, "COM", 7, INT32_MAX},
                      PortCase{"com8", std::nullopt, dr::EntryStatus::Ok, "com", 0, 0},
                      PortCase{"COM9", std::nullopt, dr::EntryStatus::NoBaudRate, "", 0, 0},
                      PortCase{"LPT2", "9600", dr::EntryStatus::Ok, "LPT", 0, 9600},
                      PortCase{"USB", std::nullopt, dr::EntryStatus::Ok, "USB", 0, 0},
                      PortCase{"Keyboard", std::nullopt, dr::EntryStatus::Ok, "Key", 0, 0},
                      PortCase{"", std::nullopt, dr::EntryStatus::Ok, "", 0, 0},
                      PortCase{std::nullopt, "9600", dr::EntryStatus::NoPort, "", 0, 0}),
    [](const ::testing::TestParamInfo<PortCase>& info) {
      std::string name =
          "Case" + std::to_string(info.index) + "_" + info.param.port.value_or("NoPort");
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The kind of link a port text names, alone and as the entry's reading records it.
TEST(PortKinds, ExactNamesAndTheNetworkPrefix) {
  const std::pair<const char*, dr::PortKind> cases[] = {
      {"LPT1", dr::PortKind::Parallel}, {"LPT2", dr::PortKind::Parallel}, {"LPT3", dr::PortKind::Serial},
      {"lpt1", dr::PortKind::Serial},   {"USB", dr::PortKind::Usb},       {"usb", dr::PortKind::Serial},
      {"USB1", dr::PortKind::Serial},   {"TCP:printer", dr::PortKind::Tcp}, {"TCP:", dr::PortKind::Tcp},
      {"tcp:printer", dr::PortKind::Serial}, {"COM3", dr::PortKind::Serial}, {"Keyboard", dr::PortKind::Serial},
      {"", dr::PortKind::Serial}};
  for (const auto& [port, kind] : cases) {
    EXPECT_EQ(dr::port_kind(port), kind) << port;
    dr::PrinterEntry e;
    // "TCP:" names no host: the entry is refused, its text still a network port's.
    if (dr::interpret_printer_entry(port, std::string("9600"), e) == dr::EntryStatus::Ok) {
      EXPECT_EQ(e.kind, kind) << port;
    } else {
      EXPECT_STREQ(port, "TCP:");
    }
  }
}

// "PRTCDR" on the ServiceOPOS key. Under Wine that key is the prefix's own, so the value it had
// is put back afterwards.
class Prtcdr : public ::testing::Test {
 protected:
  void SetUp() override {
    reg.prune_after({"SOFTWARE\\OLEforRetail", dr::kServiceOposKey});
    ASSERT_EQ(RegKey::create(RegRoot::LocalMachine, dr::kServiceOposKey, key_), RegStatus::Ok);
    saved_ = key_.get_string(dr::kValuePRTCDR);
  }
  void TearDown() override {
    if (saved_)
      key_.set_string(dr::kValuePRTCDR, *saved_);
    else
      key_.delete_value(dr::kValuePRTCDR);
  }
  ScratchRegistry reg;
  RegKey key_;
  std::optional<std::string> saved_;
};

TEST_F(Prtcdr, OnlyTheFirstCharacterCounts) {
  const std::pair<const char*, bool> cases[] = {{"1", true},  {"10", true},  {"1 pipe", true},
                                                {"0", false}, {"01", false}, {"", false},
                                                {" 1", false}};
  for (const auto& [data, expected] : cases) {
    ASSERT_EQ(key_.set_string(dr::kValuePRTCDR, data), RegStatus::Ok);
    EXPECT_EQ(dr::read_prtcdr(), expected) << '"' << data << '"';
  }
  ASSERT_EQ(key_.delete_value(dr::kValuePRTCDR), RegStatus::Ok);
  EXPECT_FALSE(dr::read_prtcdr());
}

#ifndef _WIN32
TEST(PrtcdrScratch, NoServiceOposKeyMeansNoPipe) {
  ScratchRegistry reg;
  RegKey key;
  ASSERT_EQ(RegKey::open(RegRoot::LocalMachine, dr::kServiceOposKey, RegAccess::Read, key),
            RegStatus::NotFound);
  EXPECT_FALSE(dr::read_prtcdr());
}
#endif

TEST(DeviceClasses, TheSetupToolsTable) {
  struct Row {
    const char* class_key;
    std::vector<std::string_view> names;
    const char* prog_id;
    const char* service;
  };
  const Row rows[] = {
      {"POSPrinter",
       {"KDX5500-E2", "RX10", "RX23", "RX14", "RX10PLUS", "Vantaprint", "VS71", "RS12", "RX28"},
       "QORVAPTR.POSPrinterSO.1",
       "QORVAPTR.dll"},
      {"CashDrawer", {"CQ5"}, "QORVACDR.POSCashDrawer.1", "QORVACDR.dll"},
      {"LineDisplay",
       {"VD20", "VD19", "VD18", "VD17", "VD16", "VD15", "VD14", "VD13", "VD12", "VD11"},
       "QORVALD.POSLDisplay.1",
       "QORVALD.dll"},
      {"Scanner", {"SC40"}, "QORVAScanner.POSSCAN.1", "QORVAScanner.dll"},
      {"MSR", {"MG50", "MG60"}, "QORVAMSRSO.POSMSR.1", "QORVAMSRSO.dll"},
  };
  const auto classes = dr::device_classes();
  ASSERT_EQ(classes.size(), std::size(rows));
  for (size_t i = 0; i < classes.size(); ++i) {
    const dr::DeviceClass& cls = classes[i];
    EXPECT_EQ(cls.class_key, rows[i].class_key);
    EXPECT_EQ(std::vector<std::string_view>(cls.device_names.begin(), cls.device_names.end()),
              rows[i].names);
    EXPECT_EQ(cls.prog_id, rows[i].prog_id);
    EXPECT_EQ(cls.service, rows[i].service);
    EXPECT_NE(cls.description.find("OPOS Service Object"), std::string_view::npos);
    EXPECT_NE(cls.description.find(cls.class_key), std::string_view::npos);
    EXPECT_EQ(dr::find_device_class(rows[i].class_key), &cls);
  }
  EXPECT_EQ(dr::find_device_class("posprinter"), nullptr);
}

TEST(DeviceClasses, DeviceNamesCompareExactly) {
  const dr::DeviceClass& printer = *dr::find_device_class("POSPrinter");
  EXPECT_TRUE(dr::accepts_device_name(printer, "RX10"));
  EXPECT_FALSE(dr::accepts_device_name(printer, "rx10"));
  EXPECT_FALSE(dr::accepts_device_name(printer, "RX10 "));
  EXPECT_FALSE(dr::accepts_device_name(printer, "CQ5"));
  EXPECT_TRUE(dr::accepts_device_name(*dr::find_device_class("CashDrawer"), "CQ5"));
}

TEST(DeviceClasses, FixedValuesInTheOrderTheSetupToolWritesThem) {
  using Values = std::vector<std::pair<std::string, std::string>>;
  const dr::DeviceClass& printer = *dr::find_device_class("POSPrinter");
  const Values p = dr::fixed_values(printer, "RX10");
  const Values expected_printer = {{"Description", std::string(printer.description)},
                                   {"DeviceClass", "POSPrinter"},
                                   {"DeviceName", "RX10"},
                                   {"OutputBuf", "1024"},
                                   {"Version", "1.9.1"},
                                   {"RegFormatType", "QORVA"},
                                   {"Service", "QORVAPTR.dll"}};
  EXPECT_EQ(p, expected_printer);

  const Values d = dr::fixed_values(*dr::find_device_class("CashDrawer"), "CQ5");
  ASSERT_EQ(d.size(), 8u);
  EXPECT_EQ(d.back(), (std::pair<std::string, std::string>{"OpenStatusPhase", "0"}));

  // The line display's entry names no maker and has an empty format tag.
  const dr::DeviceClass& display = *dr::find_device_class("LineDisplay");
  const Values l = dr::fixed_values(display, "VD20");
  EXPECT_EQ(l[5], (std::pair<std::string, std::string>{"RegFormatType", ""}));
  EXPECT_EQ(display.description.find("Qorva"), std::string_view::npos);
  EXPECT_NE(printer.description.find("Qorva"), std::string_view::npos);
}

TEST(DeviceClasses, KeyPaths) {
  EXPECT_EQ(dr::class_key_path("POSPrinter"), "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter");
  EXPECT_EQ(dr::device_key_path("POSPrinter", "RX10"),
            "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\RX10");
  EXPECT_EQ(std::string(dr::kSoftwareKey) + "\\" + dr::kServiceOposBelowSoftware,
            dr::kServiceOposKey);
}

}  // namespace

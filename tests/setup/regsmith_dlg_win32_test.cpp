// The setup tool's dialogs as Windows shows them, from the program's own templates: driven from
// a second thread by window messages as a user would (choices, clicks, typed text, the timer
// left to run), with screenshots kept beside the build; and the program's start when OLE
// cannot be initialised.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "setup/port_settings_dlg.h"
#include "setup/regsmith_dlg.h"
#include "setup/win32/regsmith_app.h"
#include "tests/setup/setup_env.h"
#include "tests/support/window_driver.h"

namespace {

using window_driver::have_display;
using window_driver::press;
using window_driver::window_text;
using setup_test::device_key;
using setup_test::value;

namespace dr = device_registry;

// Waits up to 10 s for a condition on the display (the dialog's timer runs every 800 ms).
template <class F>
bool wait_until(F f) {
  for (int i = 0; i < 500; ++i) {
    if (f()) return true;
    Sleep(20);
  }
  return false;
}

// A dialog or box by caption, once it shows: the dialog manager shows it after its
// initialisation, so its controls hold what the logic put in them by then.
HWND wait_dialog(const char* caption) {
  HWND h = window_driver::wait_for_window("#32770", caption, 10000);
  if (h && !wait_until([&] { return IsWindowVisible(h) != 0; })) return nullptr;
  return h;
}

std::vector<std::string> entries(HWND combo) {
  std::vector<std::string> v;
  const int n = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[256] = {};
    SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
    v.push_back(buf);
  }
  return v;
}

// Picks an entry as a user would: the box's choice moves, and the dialog hears of it.
bool choose(HWND dlg, int id, const char* text) {
  HWND combo = GetDlgItem(dlg, id);
  const LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  if (at == CB_ERR) return false;
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  return PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo)) != 0;
}

// Ticks an automatic check box as a click would.
bool tick(HWND dlg, int id, bool checked) {
  SendMessageA(GetDlgItem(dlg, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  return press(dlg, id);
}

// A message box by caption: its text, then its OK.
std::string answer_box(const char* caption) {
  HWND box = wait_dialog(caption);
  if (!box) return "(no box \"" + std::string(caption) + "\")";
  const std::string text = window_text(GetDlgItem(box, 65535));
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  wait_until([&] { return !IsWindow(box); });
  return text;
}

bool enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != 0; }
bool visible(HWND dlg, int id) { return (GetWindowLongA(GetDlgItem(dlg, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// The dialog's window painted whole, then the screen into the build folder.
void shoot(HWND dlg, const char* name) {
  RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SendMessageA(dlg, WM_NULL, 0, 0);  // returns once the dialog's thread has caught up
  EXPECT_TRUE(window_driver::screenshot(std::string(QORVA_SCREENSHOT_DIR) + "/" + name)) << name;
}

// Runs `drive` on a second thread while this one shows the dialogs; whatever fails there, the
// thread's windows are closed afterwards so the test ends.
class User {
 public:
  template <class F>
  explicit User(F drive) : owner_(GetCurrentThreadId()) {
    thread_ = std::thread([this, drive] {
      drive();
      for (int i = 0; i < 100; ++i) {  // anything left open: cancel it
        bool any = false;
        EnumThreadWindows(owner_, cancel_window, reinterpret_cast<LPARAM>(&any));
        if (!any) break;
        Sleep(50);
      }
    });
  }
  ~User() { thread_.join(); }

 private:
  static BOOL CALLBACK cancel_window(HWND h, LPARAM any) {
    if (!IsWindowVisible(h)) return TRUE;
    *reinterpret_cast<bool*>(any) = true;
    PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }
  DWORD owner_;
  std::thread thread_;
};

class RegsmithWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no display (DISPLAY unset)";
    previous_ = platform::set_ui_hook(nullptr);
  }
  void TearDown() override { platform::set_ui_hook(previous_); }

  setup_test::SetupRegistry registry_;
  platform::UiHook* previous_ = nullptr;
};

TEST_F(RegsmithWindowTest, PortSettingsFollowThePortBoxAndOkWritesTheEntry) {
  setup_test::put(device_key("POSPrinter", "RX10"), {{"Port", "COM2"}});
  setup_test::put(device_key("CashDrawer", "CQ5"), {});
  std::vector<std::string> boxes;
  User user([&] {
    HWND dlg = wait_dialog("Setup Information");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(window_text(GetDlgItem(dlg, IDC_PORT)), "COM1");
    EXPECT_EQ(entries(GetDlgItem(dlg, IDC_PORT)),
              (std::vector<std::string>{"", "", "COM1", "COM2", "COM3", "COM4", "Keyboard", "LPT1", "LPT2", "USB"}));
    EXPECT_EQ(window_text(GetDlgItem(dlg, IDC_BAUD)), "19200");
    EXPECT_EQ(window_text(GetDlgItem(dlg, IDC_PARITY)), "NO");
    EXPECT_EQ(window_text(GetDlgItem(dlg, IDC_PORT_USE)), "RX10");
    EXPECT_EQ(window_text(GetDlgItem(dlg, IDC_XOFF)), "147");
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RTS), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_DTR), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_FALSE(enabled(dlg, IDC_PORTS));
    EXPECT_FALSE(visible(dlg, IDC_PORTS_LABEL));
    EXPECT_TRUE(visible(dlg, IDC_PORT_USE));
    EXPECT_FALSE(enabled(dlg, IDC_XON));

    // A parallel port: the timer greys the serial group and hides the drawer's sharing box.
    ASSERT_TRUE(choose(dlg, IDC_PORT, "LPT1"));
    EXPECT_TRUE(wait_until([&] { return !enabled(dlg, IDC_BAUD) && !visible(dlg, IDC_PORT_USE); }));
    EXPECT_FALSE(enabled(dlg, IDC_RTS));
    EXPECT_FALSE(enabled(dlg, IDC_TD_TIMEOUT));
    shoot(dlg, "port_settings_lpt1.png");

    // Back to a serial port, with software handshake and a logical name.
    ASSERT_TRUE(choose(dlg, IDC_PORT, "COM2"));
    EXPECT_TRUE(wait_until([&] { return enabled(dlg, IDC_BAUD) && visible(dlg, IDC_PORT_USE); }));
    ASSERT_TRUE(tick(dlg, IDC_SOFT_HANDSHAKE, true));
    EXPECT_TRUE(wait_until([&] { return enabled(dlg, IDC_XON) && enabled(dlg, IDC_TX_START_OFF); }));
    ASSERT_TRUE(choose(dlg, IDC_BAUD, "9600"));
    ASSERT_TRUE(tick(dlg, IDC_RTS, false));
    ASSERT_TRUE(tick(dlg, IDC_DTR, true));
    SetWindowTextA(GetDlgItem(dlg, IDC_LDN), "TillDrawer");
    shoot(dlg, "port_settings_com2.png");

    press(dlg, IDOK);
    boxes.push_back(answer_box("Error"));    // the sharing warning, a plain box
    boxes.push_back(answer_box("PROCESS"));
  });
  EXPECT_EQ(regsmith::run_port_settings(*dr::find_device_class(dr::kClassCashDrawer), "CQ5"),
            regsmith::Outcome::Done);
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "Contradiction was detected for the establishment of registry! the drawer will "
                       "use the printer SO",
                       "Registry Setup OK"}));
  const std::string cq5 = device_key("CashDrawer", "CQ5");
  EXPECT_EQ(value(cq5, "Port"), "COM2");
  EXPECT_EQ(value(cq5, "Uses"), "POSPrinter/RX10");
  EXPECT_EQ(value(cq5, "BaudRate"), "9600");
  EXPECT_EQ(value(cq5, "HandShake"), "DTR/DSR");
  EXPECT_EQ(value(std::string(setup_test::kServiceOpos) + "\\CashDrawer", "TillDrawer"), "CQ5");
}

TEST_F(RegsmithWindowTest, OpeningThePortBoxListsTheSystemsPortsAndAParallelPortIsConfirmed) {
  setup_test::put(device_key("POSPrinter", "RX23"), {});
  {
    platform::RegKey map;  // the system's own volatile key, with a value of the test's
    ASSERT_EQ(platform::RegKey::open(platform::RegRoot::LocalMachine, setup_test::kSerialComm,
                                     platform::RegAccess::Write, map),
              platform::RegStatus::Ok);
    ASSERT_EQ(map.set_string("\\Device\\QorvaLongSerialName", "COM12345678"), platform::RegStatus::Ok);
  }
  std::vector<std::string> listed;
  std::string confirm_port, box;
  User user([&] {
    HWND dlg = wait_dialog("Setup Information");
    ASSERT_NE(dlg, nullptr);
    HWND port = GetDlgItem(dlg, IDC_PORT);
    // The list opens (the box tells its dialog, as it does before it drops down): the dialog
    // rebuilds it.
    PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDC_PORT, CBN_DROPDOWN), reinterpret_cast<LPARAM>(port));
    wait_until([&] { return SendMessageA(port, CB_GETCOUNT, 0, 0) == 5; });
    listed = entries(port);
    EXPECT_EQ(window_text(port), "COM12345678");  // the first entry is chosen
    ASSERT_TRUE(choose(dlg, IDC_PORT, "LPT1"));
    press(dlg, IDOK);
    HWND confirm = wait_dialog("Setup Port");
    ASSERT_NE(confirm, nullptr);
    confirm_port = window_text(GetDlgItem(confirm, IDC_DEVICE_PORT));
    shoot(confirm, "setup_port.png");
    press(confirm, IDOK);
    box = answer_box("PROCESS");
  });
  EXPECT_EQ(regsmith::run_port_settings(*dr::find_device_class(dr::kClassPOSPrinter), "RX23"),
            regsmith::Outcome::Done);
  EXPECT_EQ(listed, (std::vector<std::string>{"COM12345678", "Keyboard", "LPT1", "LPT2", "USB"}));
  EXPECT_EQ(confirm_port, "LPT1");
  EXPECT_EQ(box, "Setup OK");
  EXPECT_EQ(value(device_key("POSPrinter", "RX23"), "Port"), "LPT1");
  EXPECT_EQ(value(device_key("POSPrinter", "RX23"), "BaudRate"), std::nullopt);
}

TEST_F(RegsmithWindowTest, MainDialogListsSetsUpAndDeletes) {
  setup_test::put(device_key("POSPrinter", "RX23"), {});
  setup_test::put(device_key("POSPrinter", "RX10"), {});
  setup_test::put(device_key("MSR", "MG50"), {});
  std::vector<std::string> printers, msrs;
  std::string refused;
  bool icon = false, minimised = false;
  int printers_after_delete = -1;
  User user([&] {
    HWND dlg = wait_dialog("OPOS Device Registry Setup v1.0.1.3");
    ASSERT_NE(dlg, nullptr);
    printers = entries(GetDlgItem(dlg, IDC_NAME_PRINTER));
    msrs = entries(GetDlgItem(dlg, IDC_NAME_MSR));
    icon = SendMessageA(dlg, WM_GETICON, ICON_BIG, 0) != 0 && SendMessageA(dlg, WM_QUERYDRAGICON, 0, 0) != 0;
    shoot(dlg, "regsmith_main.png");
    ShowWindow(dlg, SW_MINIMIZE);
    minimised = wait_until([&] { return IsIconic(dlg) != 0; });
    ShowWindow(dlg, SW_RESTORE);

    SetWindowTextA(GetDlgItem(dlg, IDC_NAME_PRINTER), "rx10");
    press(dlg, IDC_SETUP_PRINTER);
    refused = answer_box("Attention !!");

    SetWindowTextA(GetDlgItem(dlg, IDC_NAME_SCANNER), "SC40");
    press(dlg, IDC_SETUP_SCANNER);
    HWND port = wait_dialog("Setup Information");
    ASSERT_NE(port, nullptr);
    press(port, IDCANCEL);
    wait_until([&] { return !IsWindow(port); });

    ASSERT_TRUE(choose(dlg, IDC_NAME_PRINTER, "RX23"));
    press(dlg, IDC_DELETE_PRINTER);
    wait_until([&] { return SendMessageA(GetDlgItem(dlg, IDC_NAME_PRINTER), CB_GETCOUNT, 0, 0) == 1; });
    printers_after_delete = static_cast<int>(SendMessageA(GetDlgItem(dlg, IDC_NAME_PRINTER), CB_GETCOUNT, 0, 0));
    press(dlg, IDOK);  // Close
  });
  regsmith::CRegsmithDlg main_dialog;
  EXPECT_EQ(platform::run_dialog(main_dialog), IDOK);
  EXPECT_EQ(printers, (std::vector<std::string>{"RX10", "RX23"}));
  EXPECT_EQ(msrs, (std::vector<std::string>{"MG50"}));
  EXPECT_TRUE(icon);
  EXPECT_TRUE(minimised);
  EXPECT_EQ(refused, "Please input the correct DeviceName.");
  EXPECT_EQ(printers_after_delete, 1);
  EXPECT_FALSE(setup_test::key_exists(device_key("POSPrinter", "RX23")));
  // The port dialog was cancelled: the scanner's Setup left nothing behind.
  EXPECT_FALSE(setup_test::key_exists(device_key("Scanner", "SC40")));
}

// OLE refuses a thread that joined the multithreaded apartment: the program shows string 100
// and ends without its dialog.
TEST(RegsmithApp, OleThatCannotStartShowsString100AndEnds) {
  platform::ScriptedUiHook ui;
  platform::UiHook* previous = platform::set_ui_hook(&ui);
  int status = -1;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    status = regsmith::CRegsmithApp().InitInstance({});
    CoUninitialize();
  }).join();
  platform::set_ui_hook(previous);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text,
            "OLE \xE5\x88\x9D\xE5\xA7\x8B\xE5\x8C\x96\xE5\xA4\xB1\xE6\x95\x97\xE3\x80\x82 "
            "\xE8\xAB\x8B\xE7\xA2\xBA\xE5\xAE\x9A OLE \xE7\xA8\x8B\xE5\xBC\x8F\xE5\xBA\xAB\xE6\x98\xAF"
            "\xE6\xAD\xA3\xE7\xA2\xBA\xE7\x89\x88\xE6\x9C\xAC\xE3\x80\x82");
  EXPECT_TRUE(ui.dialogs().empty());
}

}  // namespace

namespace {

constexpr CLSID kRegsmithClsid = {0x1DF49A4D, 0xBE44, 0x437C, {0x83, 0x05, 0x88, 0x1B, 0x65, 0xAD, 0xE1, 0x07}};
constexpr const char* kMainCaption = "OPOS Device Registry Setup v1.0.1.3";

// The main dialog of another process, found by caption, and that process.
struct OtherProgram {
  HWND dialog = nullptr;
  HANDLE process = nullptr;
  explicit OtherProgram(HWND d) : dialog(d) {
    DWORD pid = 0;
    if (d && GetWindowThreadProcessId(d, &pid)) process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  }
  ~OtherProgram() {
    if (process) CloseHandle(process);
  }
  bool ends_within(DWORD ms) const { return process && WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }
};

// Started by a person, the program registers itself as the automation object's local server;
// started by a client it serves the object, and closing the dialog while the client holds it only
// hides the dialog: the program ends when the client lets go.
TEST(RegsmithAutomation, RegistersItselfAndStaysWhileAClientHoldsIt) {
  if (!have_display()) GTEST_SKIP() << "no display (DISPLAY unset)";
  setup_test::SetupRegistry registry;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::string cmd = std::string("Z:") + REGSMITH_PROGRAM;
  ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  HWND first = wait_dialog(kMainCaption);
  ASSERT_NE(first, nullptr);
  char server[MAX_PATH] = {};
  LONG size = sizeof server;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID\\{1DF49A4D-BE44-437C-8305-881B65ADE107}\\LocalServer32",
                           server, &size),
            ERROR_SUCCESS);
  EXPECT_NE(std::string(server).find("regsmith.exe"), std::string::npos) << server;
  char clsid[64] = {};
  size = sizeof clsid;
  RegQueryValueA(HKEY_CLASSES_ROOT, "Regsmith.Application\\CLSID", clsid, &size);
  EXPECT_STREQ(clsid, "{1DF49A4D-BE44-437C-8305-881B65ADE107}");
  press(first, IDOK);  // nobody holds it: Close ends it
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD status = 99;
  GetExitCodeProcess(pi.hProcess, &status);
  EXPECT_EQ(status, 0u);
  CloseHandle(pi.hProcess);

  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  IDispatch* app = nullptr;
  const HRESULT hr = CoCreateInstance(kRegsmithClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(&app));
  ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  {
    OtherProgram served(wait_dialog(kMainCaption));
    ASSERT_NE(served.dialog, nullptr);
    // No members of its own.
    LPOLESTR name = const_cast<LPOLESTR>(L"Visible");
    DISPID id = 0;
    EXPECT_EQ(app->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    press(served.dialog, IDCANCEL);  // the close box: hidden, not ended
    EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(served.dialog); }));
    EXPECT_FALSE(served.ends_within(500));
    EXPECT_TRUE(IsWindow(served.dialog));
    app->Release();
    app = nullptr;
    EXPECT_TRUE(served.ends_within(10000));
  }
  if (app) app->Release();
  CoUninitialize();
  platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, "Regsmith.Application");
  platform::RegKey::delete_tree(platform::RegRoot::ClassesRoot, "CLSID\\{1DF49A4D-BE44-437C-8305-881B65ADE107}");
}

}  // namespace

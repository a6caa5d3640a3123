// The application session over a network or USB printer.
#include "tests/link/session.h"

#include "platform/time.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "control/pos_printer_control.h"
#include "control/posctl_script.h"
#include "platform/registry.h"
#include "platform/time.h"
#include "platform/ui_script.h"
#include "tests/control/control_env.h"
#include "tests/control/posctl_session.h"
#include "so/pipe/pipe_thread.h"
#include "tools/drawerpipe/drawer_client.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace netlink_test {

namespace {

constexpr const char* kServiceOposKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS";

}  // namespace

void enable_drawer_pipe() {
#ifndef _WIN32
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/qorva-netlink-pipe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  setenv("QORVA_PIPE_DIR", dir.c_str(), 1);
#endif
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::create(platform::RegRoot::LocalMachine, kServiceOposKey, key),
            platform::RegStatus::Ok);
  ASSERT_EQ(key.set_string("PRTCDR", "1"), platform::RegStatus::Ok);
}

void disable_drawer_pipe() {
  platform::RegKey key;
  if (platform::RegKey::open(platform::RegRoot::LocalMachine, kServiceOposKey,
                             platform::RegAccess::Write, key) == platform::RegStatus::Ok)
    key.delete_value("PRTCDR");
}

void run_session(spine::TestPrinter& printer) {
  std::string error;
  ASSERT_TRUE(control_test::register_service_object(&error)) << error;
  platform::ScriptedUiHook ui;
  platform::UiHook* previous = platform::set_ui_hook(&ui);
  {
    CPosPrinterControl control([](const std::string&, int32_t) {});
    std::ostringstream out, err;
    posctl::ScriptRunner runner(control, ui, out);
    // The session of the serial console test, line for line.
    std::istringstream first("Open " + spine::device_name("NetRX10") + "\n" + control_test::kSessionScript +
                             "PrintNormal 2 \"\\x1B|cAnet\\n\"\n");
    ASSERT_EQ(runner.run(first, err), 0) << err.str();

    // The companion drawer service object asks for the drawer's state while the application
    // holds the printer: the answer comes back over the same link.
    for (const char* status : {"16", "12"}) {
      printer.control(std::string("status ") + status);
      DrawerPipeClient client;
      ASSERT_TRUE(client.connect(5000));
      EXPECT_EQ(client.query(drawer_pipe::kReplyBoundMs + 3000),
                std::optional<uint8_t>(static_cast<uint8_t>(std::strtoul(status, nullptr, 16))))
          << status;
    }
    printer.control("status 16");

    std::istringstream second("ReleaseDevice\nClose\nResultCode\n");
    ASSERT_EQ(runner.run(second, err), 0) << err.str();
    std::vector<std::string> expected = {"Open -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)"};
    expected.insert(expected.end(), control_test::kSessionTranscript.begin(), control_test::kSessionTranscript.end());
    expected.insert(expected.end(), {
        "PrintNormal -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
        "ReleaseDevice -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
        "Close -> 0 OPOS_SUCCESS (ResultCode 0, ResultCodeExtended 0)",
        "ResultCode = 0",
    });
    EXPECT_EQ(control_test::lines_of(out.str()), expected);
  }
  platform::set_ui_hook(previous);

  // What the printer received: the claim first, the printed line, both drawer queries after
  // it, and last the reset that CloseService drains before it lets go of the line.
  // (Waited for until the reset has come: the printer reads the line at its own pace.)
  for (platform::Deadline d(10000); !d.expired(); platform::sleep_ms(5)) {
    const sim::Bytes got = printer.received();
    if (got.size() >= 40 && got[got.size() - 2] == 0x1B && got.back() == 0x40) break;
  }
  const std::vector<sim::Command> cmds = printer.commands();
  ASSERT_GE(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].bytes, (sim::Bytes{0x1B, 0x3D, 0x01}));
  EXPECT_EQ(cmds[1].bytes, (sim::Bytes{0x1D, 0x49, 0x42}));
  // The claim's reset is queued, the health checks' status queries are written directly, so
  // they may come before it; the reset still comes before anything printed.
  const sim::Bytes reset = {0x1B, 0x40};
  const auto first_reset = std::find_if(cmds.begin(), cmds.end(), [&](const sim::Command& c) { return c.bytes == reset; });
  ASSERT_NE(first_reset, cmds.end());
  // The line took the reset before CloseService returned; the printer reads it a moment later.
  sim::Bytes all = printer.received();
  for (platform::Deadline d(5000); !d.expired() && !(all.size() >= 2 && all[all.size() - 2] == 0x1B && all.back() == 0x40);) {
    printer.wait_for_bytes(all.size() + 1, std::chrono::milliseconds(100));
    all = printer.received();
  }
  const std::string text(all.begin(), all.end());
  const size_t printed = text.find("net\n");
  ASSERT_NE(printed, std::string::npos);
  EXPECT_LT(first_reset->offset, printed);
  const std::string queries = "\x10\x04\x01\x10\x04\x01";
  EXPECT_NE(text.find(queries, printed), std::string::npos) << "two drawer queries after the print";
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2], 0x1B);
  EXPECT_EQ(all[all.size() - 1], 0x40);
}

}  // namespace netlink_test

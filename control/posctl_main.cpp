// posctl: runs a script of POS printer control calls against the control stand-in and prints
// what each call, event, message box and dialog gave.
//
//   posctl [--registry FILE] [--printer "OPTIONS"] [--trace[=FILE]] SCRIPT|-
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "control/pos_printer_control.h"
#include "control/posctl/session.h"
#include "control/posctl_script.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "so/core/trace.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: posctl [--registry FILE] [--printer \"OPTIONS\"] [--trace[=FILE]] SCRIPT|-\n"
         "  SCRIPT             a file of control calls, one a line ('-': standard input)\n"
         "  --registry FILE    the registry file to read (Linux; else $QORVA_REGISTRY)\n"
         "  --printer OPTIONS  start a virtual printer for the run with these vprinter options\n"
         "                     (--status, --id-reply, --process-id-reply, --reply-delay,\n"
         "                     --stall-after, --hangup-after, --log, --record FILE) and point\n"
         "                     the opened device's COM port at it (Linux)\n"
         "  --trace[=FILE]     the service object's trace lines to standard error (or FILE)\n";
}

}  // namespace

int main(int argc, char** argv) {
  posctl::SessionOptions options;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--registry" || arg == "--printer") && i + 1 < argc) {
      (arg == "--registry" ? options.registry_file : options.printer_options) = argv[++i];
    } else if (arg == "--trace" || arg.rfind("--trace=", 0) == 0) {
      const std::string file = arg == "--trace" ? "-" : arg.substr(8);
      if (file.empty() || !TraceLog::use_file(file)) {
        std::cerr << "posctl: cannot open the trace file " << file << std::endl;
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    } else if (script.empty() && (arg == "-" || arg.rfind("--", 0) != 0)) {
      script = arg;
    } else {
      usage(std::cerr);
      return 2;
    }
  }
  if (script.empty()) {
    usage(std::cerr);
    return 2;
  }

  std::string error;
  std::unique_ptr<posctl::Session> session = posctl::start_session(options, &error);
  if (!session) {
    std::cerr << "posctl: " << error << std::endl;
    return 2;
  }

  std::ifstream file;
  std::istream* in = &std::cin;
  if (script != "-") {
    file.open(script);
    if (!file) {
      std::cerr << "posctl: cannot read " << script << std::endl;
      return 2;
    }
    in = &file;
  }

  platform::ScriptedUiHook ui;
  platform::UiHook* previous = platform::set_ui_hook(&ui);
  int status;
  {
    CPosPrinterControl control;
    posctl::ScriptRunner runner(control, ui, std::cout);
    runner.before_open = [&](const std::string& device) { session->before_open(device); };
    status = runner.run(*in, std::cerr);
  }  // a service object left open is closed here, before the printer goes
  platform::set_ui_hook(previous);
  session->finish(std::cout);
  return status;
}

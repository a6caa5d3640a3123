// posctl: runs a script of POS printer control calls against the control stand-in and prints
// what each call, event, message box and dialog gave; or prints a text file on a device.
//
//   posctl [OPTIONS] [--strict] SCRIPT|-
//   posctl [OPTIONS] print [--copies N] [--no-cut] [--character-set N] DEVICE [FILE|-]
#include <fstream>
#include <iostream>
#include <string>

#include "control/pos_printer_control.h"
#include "control/posctl/session.h"
#include "control/posctl_print.h"
#include "control/posctl_script.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "so/trace/trace.h"
#include "tools/cli/convention.h"

namespace {

#ifdef _WIN32
constexpr const char* kOptions = "[--trace[=FILE]]";
#else
constexpr const char* kOptions = "[--registry FILE] [--printer \"OPTIONS\"] [--trace[=FILE]]";
#endif

std::string synopsis() {
  return std::string("usage: posctl ") + kOptions + " [--strict] SCRIPT|-\n" + "       posctl " + kOptions +
         " print [--copies N] [--no-cut] [--character-set N] DEVICE [FILE|-]";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = qorva_cli::arguments(argc, argv);
  // "--trace" alone sends the trace to standard error; its optional value is given with '='.
  for (std::string& a : args)
    if (a == "--trace") a = "--trace=-";

  CLI::App app("Runs a script of POS printer control calls through the control and the service object, "
               "printing what each call, event, message box and dialog gave; or prints a text file "
               "on a device.",
               "posctl");
  auto convention = qorva_cli::use_convention(app, synopsis());
  std::string registry, printer, trace, script;
  bool strict = false;
#ifndef _WIN32
  app.add_option("--registry", registry, "the registry file to read (else $QORVA_REGISTRY, else "
                 "/etc/qorva/registry.reg)")->type_name("FILE");
  app.add_option("--printer", printer,
                 "start a virtual printer for the run with these vprinter options (--status, --id-reply, "
                 "--process-id-reply, --reply-delay, --stall-after, --hangup-after, --log, --record FILE) "
                 "and point the opened device's COM port at it")->type_name("\"OPTIONS\"");
#endif
  app.add_option("--trace", trace, "the service object's trace lines to standard error (or, with =FILE, to FILE)")
      ->type_name("[=FILE]");
  app.add_flag("--strict", strict, "exit with status 1 when a call of the script failed");
  app.add_option("SCRIPT", script, "a file of control calls, one a line ('-': standard input)");
  app.fallthrough();

  posctl::PrintOptions print;
  convention->add_synopsis("print", std::string("usage: posctl ") + kOptions +
                                        " print [--copies N] [--no-cut] [--character-set N] DEVICE [FILE|-]");
  CLI::App* print_command = app.add_subcommand(
      "print", "Prints a text file (UTF-8; OPOS escape sequences as raw ESC bytes or written \\x1B|...) on "
               "DEVICE: open, claim, enable, the text in one transaction, a cut, close. Exit status 1 when "
               "any step failed.");
  print_command->add_option("DEVICE", print.device, "the device name or logical name")->required();
  print_command->add_option("FILE", print.file, "the text file ('-' or none: standard input)");
  print_command->add_option("--copies", print.copies, "print the text N times, each cut off")
      ->check(CLI::Range(1, 100))->type_name("N");
  print_command->add_flag("--no-cut", print.no_cut, "do not cut the paper");
  print_command->add_option("--character-set", print.character_set,
                            "set CharacterSet to N before printing (e.g. 437, 858, 1252, 997)")->type_name("N");
#ifdef _WIN32
  constexpr const char* kUnreachable = "the script or the trace file";
#else
  constexpr const char* kUnreachable = "the script, the trace file or the run's printer";
#endif
  app.footer(std::string("Exit status: 0 done; 1 a call failed (a script run: only with --strict; print: any "
                         "step); 2 ") + kUnreachable + " could not be opened; 64 a usage error.\n"
             "A script line: a member and its arguments (Open RX10, PrintNormal 2 \"\\x1B|cAabc\\n\"), a "
             "property read (RecLineChars) or write (MapMode = 3), answer WORD, press BUTTON, sleep MS.\n");

  if (auto status = qorva_cli::parse(app, args, std::cout, std::cerr)) return *status;
  if (!print_command->parsed() && script.empty()) return qorva_cli::usage_error(app, "no script given", std::cerr);
  if (print_command->parsed() && !script.empty())
    return qorva_cli::usage_error(app, "print takes no script", std::cerr);
  if (!trace.empty() && !TraceLog::use_file(trace)) {
    std::cerr << "posctl: cannot open the trace file " << trace << std::endl;
    return qorva_cli::kExitUnreachable;
  }

  posctl::SessionOptions options;
#ifndef _WIN32
  if (app.count("--registry")) options.registry_file = registry;
  if (app.count("--printer")) options.printer_options = printer;
#endif
  std::string error;
  bool usage = false;
  std::unique_ptr<posctl::Session> session = posctl::start_session(options, &error, &usage);
  if (!session) {
    if (usage) return qorva_cli::usage_error(app, error, std::cerr);
    std::cerr << "posctl: " << error << std::endl;
    return qorva_cli::kExitUnreachable;
  }

  if (print_command->parsed()) {
    const int status = posctl::print_file(print, *session, std::cin, std::cout, std::cerr);
    session->finish(std::cout);
    return status;
  }

  std::ifstream file;
  std::istream* in = &std::cin;
  if (script != "-") {
    file.open(script);
    if (!file) {
      std::cerr << "posctl: cannot read " << script << std::endl;
      return qorva_cli::kExitUnreachable;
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
    // A script that tests failures relies on a run that ends well whatever its calls gave.
    if (status == 0 && strict && runner.failed_calls() > 0) status = qorva_cli::kExitFailed;
  }  // a service object left open is closed here, before the printer goes
  platform::set_ui_hook(previous);
  session->finish(std::cout);
  return status;
}

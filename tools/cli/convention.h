// The command-line convention every program of the package follows, over one parser (CLI11):
// --help and --version answer on standard output with exit status 0, and the exit statuses are
// the same everywhere:
//   0  done
//   1  the job failed (a device that does not open, a refused name, a call that failed)
//   2  what the program must write or reach could not be written or reached (the registry, a
//      file, a port, a pipe, a library)
//   64 a usage error (an unknown option, a missing or malformed argument)
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "qorva_version.h"

namespace qorva_cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUnreachable = 2;
inline constexpr int kExitUsage = 64;

// Help in the package's form: the program's own synopsis in place of CLI11's generated usage
// line (for a subcommand, the synopsis given for it), then the options as CLI11 lists them.
class Formatter final : public CLI::Formatter {
 public:
  explicit Formatter(std::string synopsis) : synopsis_(std::move(synopsis)) { column_width(26); }
  void add_synopsis(std::string subcommand, std::string synopsis) {
    subcommands_.emplace_back(std::move(subcommand), std::move(synopsis));
  }
  std::string make_usage(const CLI::App* app, std::string) const override {
    if (app->get_parent())
      for (const auto& [name, text] : subcommands_)
        if (name == app->get_name()) return text + "\n";
    return synopsis_ + "\n";
  }
  const std::string& synopsis() const { return synopsis_; }

 private:
  std::string synopsis_;
  std::vector<std::pair<std::string, std::string>> subcommands_;
};

// Gives `app` the package's help and version flags and its synopsis ("usage: prog ..."
// lines). Call before adding subcommands, which take the same help form.
inline std::shared_ptr<Formatter> use_convention(CLI::App& app, std::string synopsis) {
  auto formatter = std::make_shared<Formatter>(std::move(synopsis));
  app.formatter(formatter);
  // Arguments such as /dev/ttyUSB0 or C:/x are never options, on Windows either.
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", app.get_name() + " " + QORVA_VERSION, "print the package version and exit");
  return formatter;
}

// A usage error: the program's name and what is wrong, then the synopsis, on `err`; returns 64.
// parse() reports the parser's errors so; a program reports so what the parser cannot see
// (arguments that do not fit together).
inline int usage_error(const CLI::App& app, const std::string& what, std::ostream& err) {
  err << app.get_name() << ": " << what << '\n';
  if (auto f = std::dynamic_pointer_cast<Formatter>(app.get_formatter())) err << f->synopsis() << '\n';
  err << "Run '" << app.get_name() << " --help' for more.\n";
  return kExitUsage;
}

// Parses the arguments after the program's name. nullopt when the program goes on; else the
// exit status it ends with: 0 after --help or --version (printed to `out`), 64 after a usage
// error (the error and the synopsis printed to `err`).
inline std::optional<int> parse(CLI::App& app, std::vector<std::string> args, std::ostream& out,
                                std::ostream& err) {
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  try {
    app.parse(std::move(args));
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitDone;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return kExitDone;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return kExitDone;
  } catch (const CLI::ParseError& e) {
    return usage_error(app, e.what(), err);
  }
  return std::nullopt;
}

inline std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

}  // namespace qorva_cli

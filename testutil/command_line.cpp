// The command-line form: its arguments, its printed lines and its exit status.
#include "testutil/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "platform/text.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "so/opos/resource.h"
#include "so/registry/device_registry.h"
#include "so/registry/registry_text.h"
#include "testutil/sample_jobs.h"
#include "tools/cli/convention.h"
#include "tools/cli/ui_transcript.h"

namespace slipbench {

namespace {

constexpr const char* kSynopsis =
    "usage: slipbench [OPTIONS] list\n"
    "       slipbench [OPTIONS] [--answer WORD]... [--press BUTTON]... DEVICE JOB...";

using qorva_cli::kAnswers;
using qorva_cli::kButtons;

enum class Job { Receipt, Barcodes, Bitmap, Health };
struct JobName {
  const char* name;
  Job job;
};
constexpr JobName kJobs[] = {
    {"receipt", Job::Receipt}, {"barcodes", Job::Barcodes}, {"bitmap", Job::Bitmap}, {"health", Job::Health}};

class CommandLineHost final : public JobHost {
 public:
  explicit CommandLineHost(std::function<std::vector<std::string>()> folders) : folders_(std::move(folders)) {}
  void pause_ms(int ms) override { platform::sleep_ms(ms); }
  std::vector<std::string> data_folders() const override {
    return folders_ ? folders_() : JobHost::data_folders();
  }

 private:
  std::function<std::vector<std::string>()> folders_;
};

// Prints the boxes and dialogs of the run as they happen.
class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}
  void on_event(const platform::UiEvent& e) {
    if (auto line = transcript_.line(e, quote)) out_ << *line << std::endl;
  }

 private:
  std::ostream& out_;
  qorva_cli::UiTranscript transcript_;
};

}  // namespace

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        }
    }
  }
  return out + "\"";
}

int run_command_line(const std::vector<std::string>& args, const CommandLineSystem& system, std::ostream& out,
                     std::ostream& err) {
  CLI::App app("Tries a receipt printer through the POS printer control: runs the open sequence on "
               "DEVICE (open, claim, enable, register the logo), then each JOB in the order given, then "
               "releases and closes it; or lists the registered device names.",
               "slipbench");
  qorva_cli::use_convention(app, kSynopsis);
  // The options come first: what follows the device name is jobs.
  app.positionals_at_end();
  std::string registry, device;
  std::vector<std::string> answers, presses, job_names;
  if (system.use_registry)
    app.add_option("--registry", registry, "the registry file to read (else $QORVA_REGISTRY, else "
                   "/etc/qorva/registry.reg)")->type_name("FILE");
  app.add_option("--answer", answers, "the next message box's answer: OK, Cancel, Abort, Retry, Ignore, Yes or "
                 "No (else it takes its default button); may be repeated")->type_name("WORD")->allow_extra_args(false);
  app.add_option("--press", presses, "a button of the next dialog (the health check's): Start, Close, OK, Cancel "
                 "or a number; may be repeated")->type_name("BUTTON")->allow_extra_args(false);
  app.add_option("DEVICE", device, "a registered device name or logical name; 'list' alone lists the device "
                 "names")->type_name("");
  app.add_option("JOB", job_names, "receipt, barcodes, bitmap or health")->type_name("");
  app.footer("Each message box is printed as: message \"<caption>\" \"<text>\" -> <answer>; the health check's "
             "dialog as: dialog \"<caption>\" result \"<text>\".\n"
             "Exit status: 0 no message reported a failure; 1 one did (the jobs after a failed open sequence "
             "are not run); 2 the control cannot be created; 64 a usage error.\n");
  if (auto status = qorva_cli::parse(app, args, out, err)) return *status;

  platform::ScriptedUiHook ui;
  for (const std::string& value : answers) {
    const qorva_cli::AnswerName* found = nullptr;
    for (const auto& a : kAnswers)
      if (platform::ascii_iequals(value, a.name)) found = &a;
    if (!found) return qorva_cli::usage_error(app, "unknown answer " + value, err);
    ui.answer(found->answer);
  }
  for (const std::string& value : presses) {
    int id = 0;
    for (const auto& b : kButtons)
      if (platform::ascii_iequals(value, b.name)) id = b.id;
    if (id == 0 && !value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos)
      id = std::atoi(value.c_str());
    if (id <= 0) return qorva_cli::usage_error(app, "unknown button " + value, err);
    ui.press(id);
  }
  if (device.empty()) return qorva_cli::usage_error(app, "no device given", err);
  const bool list = device == "list" && job_names.empty();
  std::vector<Job> jobs;
  for (const std::string& name : job_names) {
    const JobName* found = nullptr;
    for (const auto& j : kJobs)
      if (name == j.name) found = &j;
    if (!found) return qorva_cli::usage_error(app, "unknown job " + name, err);
    jobs.push_back(found->job);
  }
  if (!list && jobs.empty()) return qorva_cli::usage_error(app, "no job given", err);
  if (!registry.empty()) {
    std::string why;
    if (!system.use_registry(registry, &why)) {
      err << "slipbench: " << why << '\n';
      return qorva_cli::kExitUnreachable;
    }
  }

  Printer printer(out);
  ui.on_event([&printer](const platform::UiEvent& e) { printer.on_event(e); });
  struct HookScope {
    platform::UiHook* previous;
    explicit HookScope(platform::UiHook* hook) : previous(platform::set_ui_hook(hook)) {}
    ~HookScope() { platform::set_ui_hook(previous); }
  };

  if (list) {
    const auto names = registered_devices();
    if (!names) {
      HookScope scope(&ui);
      platform::MessageBoxSpec box;
      box.caption = kAppTitle;
      box.text = std::string(kNoDeviceMessage) + "\n" +
                 device_registry::class_devices_text(device_registry::kClassPOSPrinter);
      platform::message_box(box);
      return qorva_cli::kExitFailed;
    }
    for (const std::string& n : *names) out << n << '\n';
    return 0;
  }

  std::string why;
  std::unique_ptr<DispatchChannel> channel = system.create_control(&why);
  if (!channel) {
    err << "slipbench: " << why << '\n';
    return qorva_cli::kExitUnreachable;
  }
  int failures = 0;
  {
    HookScope scope(&ui);
    CPosprinter1 control(channel.get());
    CommandLineHost host(system.data_folders);
    SampleJobs run(control, host);
    if (run.open_sequence(device)) {
      for (Job job : jobs) {
        switch (job) {
          case Job::Receipt: run.sample_receipt(); break;
          case Job::Barcodes: run.barcode_sheet(); break;
          case Job::Bitmap: run.bitmap_job(); break;
          case Job::Health: run.check_health(); break;
        }
      }
    }
    run.exit();
    failures = run.failures();
    channel.reset();  // the control closes what is still open while the hook is in place
  }
  out.flush();
  return failures == 0 ? 0 : 1;
}

}  // namespace slipbench

// The command-line form: its arguments, its printed lines and its exit status.
#include "testutil/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "platform/time.h"
#include "platform/ui.h"
#include "platform/ui_script.h"
#include "so/core/resource.h"
#include "testutil/sample_jobs.h"

namespace slipbench {

namespace {

constexpr const char* kUsage =
    "usage: slipbench [--registry FILE] list\n"
    "       slipbench [--registry FILE] [--answer WORD]... [--press BUTTON]... DEVICE JOB...\n"
    "  JOB      receipt, barcodes, bitmap or health, run in the order given\n"
    "  --answer the next message box's answer: OK, Cancel, Abort, Retry, Ignore, Yes or No\n"
    "  --press  a button of the next dialog: Start, Close, OK, Cancel or a number\n"
    "  --registry FILE  the registry file to read (Linux; else $QORVA_REGISTRY)\n";

bool same_word(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

struct AnswerName {
  const char* name;
  platform::MsgAnswer answer;
};
constexpr AnswerName kAnswers[] = {
    {"OK", platform::MsgAnswer::Ok},         {"Cancel", platform::MsgAnswer::Cancel},
    {"Abort", platform::MsgAnswer::Abort},   {"Retry", platform::MsgAnswer::Retry},
    {"Ignore", platform::MsgAnswer::Ignore}, {"Yes", platform::MsgAnswer::Yes},
    {"No", platform::MsgAnswer::No},
};

struct ButtonName {
  const char* name;
  int id;
};
constexpr ButtonName kButtons[] = {
    {"Start", IDC_CHECKHEALTH_START}, {"Close", IDC_CHECKHEALTH_CLOSE},
    {"OK", platform::kIdOk},          {"Cancel", platform::kIdCancel},
};

enum class Job { Receipt, Barcodes, Bitmap, Health };
struct JobName {
  const char* name;
  Job job;
};
constexpr JobName kJobs[] = {
    {"receipt", Job::Receipt}, {"barcodes", Job::Barcodes}, {"bitmap", Job::Bitmap}, {"health", Job::Health}};

class CommandLineHost final : public JobHost {
 public:
  void pause_ms(int ms) override { platform::sleep_ms(ms); }
};

// Prints the boxes and dialogs of the run as they happen.
class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}
  void on_event(const platform::UiEvent& e) {
    using K = platform::UiEvent::Kind;
    switch (e.kind) {
      case K::MessageBox:
        out_ << "message " << quote(e.caption) << ' ' << quote(e.text) << " -> " << answer_name(e.answer)
             << std::endl;
        break;
      case K::DialogOpened:
        template_ = e.id;
        last_item_ = 0;
        texts_.clear();
        break;
      case K::ItemText:
        last_item_ = e.id;
        texts_.emplace_back(e.id, e.text);
        break;
      case K::DialogEnded: {
        // The health check's result is its result box; another dialog's, the item written last.
        const int item = template_ == IDD_CHECKHEALTH ? IDC_EDIT_RESULT : last_item_;
        std::string text;
        for (const auto& [id, t] : texts_)
          if (id == item) text = t;
        out_ << "dialog " << quote(e.caption) << " result " << quote(text) << std::endl;
        break;
      }
      case K::ItemChecked:
      case K::ButtonPressed: break;
    }
  }

 private:
  static const char* answer_name(platform::MsgAnswer a) {
    for (const auto& n : kAnswers)
      if (n.answer == a) return n.name;
    return "?";
  }
  std::ostream& out_;
  int template_ = 0;
  int last_item_ = 0;
  std::vector<std::pair<int, std::string>> texts_;
};

int usage(std::ostream& err, const std::string& why) {
  if (!why.empty()) err << "slipbench: " << why << '\n';
  err << kUsage;
  return 2;
}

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
  platform::ScriptedUiHook ui;
  std::string registry;
  bool has_registry = false;
  size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    const std::string& opt = args[i];
    if (opt == "--help") {
      out << kUsage;
      return 0;
    }
    if (i + 1 >= args.size()) return usage(err, opt + " needs a value");
    const std::string& value = args[++i];
    if (opt == "--registry") {
      registry = value;
      has_registry = true;
    } else if (opt == "--answer") {
      const AnswerName* found = nullptr;
      for (const auto& a : kAnswers)
        if (same_word(value, a.name)) found = &a;
      if (!found) return usage(err, "unknown answer " + value);
      ui.answer(found->answer);
    } else if (opt == "--press") {
      int id = 0;
      for (const auto& b : kButtons)
        if (same_word(value, b.name)) id = b.id;
      if (id == 0 && !value.empty() && value.size() <= 5 &&
          value.find_first_not_of("0123456789") == std::string::npos)
        id = std::atoi(value.c_str());
      if (id <= 0) return usage(err, "unknown button " + value);
      ui.press(id);
    } else {
      return usage(err, "unknown option " + opt);
    }
  }
  if (i >= args.size()) return usage(err, "");
  if (has_registry) {
    std::string why;
    if (!system.use_registry(registry, &why)) {
      err << "slipbench: " << why << '\n';
      return 2;
    }
  }

  Printer printer(out);
  ui.on_event([&printer](const platform::UiEvent& e) { printer.on_event(e); });
  struct HookScope {
    platform::UiHook* previous;
    explicit HookScope(platform::UiHook* hook) : previous(platform::set_ui_hook(hook)) {}
    ~HookScope() { platform::set_ui_hook(previous); }
  };

  if (args[i] == "list" && i + 1 == args.size()) {
    const auto names = registered_devices();
    if (!names) {
      HookScope scope(&ui);
      platform::MessageBoxSpec box;
      box.caption = kAppTitle;
      box.text = kNoDeviceMessage;
      platform::message_box(box);
      return 1;
    }
    for (const std::string& n : *names) out << n << '\n';
    return 0;
  }

  const std::string device = args[i++];
  std::vector<Job> jobs;
  for (; i < args.size(); ++i) {
    const JobName* found = nullptr;
    for (const auto& j : kJobs)
      if (args[i] == j.name) found = &j;
    if (!found) return usage(err, "unknown job " + args[i]);
    jobs.push_back(found->job);
  }
  if (jobs.empty()) return usage(err, "no job given");

  std::string why;
  std::unique_ptr<DispatchChannel> channel = system.create_control(&why);
  if (!channel) {
    err << "slipbench: " << why << '\n';
    return 2;
  }
  int failures = 0;
  {
    HookScope scope(&ui);
    CPosprinter1 control(channel.get());
    CommandLineHost host;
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

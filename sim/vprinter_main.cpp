// vprinter: the virtual printer as a program, on a pseudo-terminal it creates or on a device
// it is given. See usage() for the options.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "sim/posix/line_server.h"
#include "sim/posix/tcp_printer.h"
#include "sim/preview/receipt_renderer.h"
#include "sim/virtual_printer.h"
#include "tools/cli/convention.h"

namespace {

constexpr const char* kSynopsis =
    "usage: vprinter [--pty [--link PATH] | --device PATH | --tcp ADDRESS:PORT] [options]\n"
    "       vprinter --render RECORDING --png DIR [--log]\n"
    "       vprinter --stop PIDFILE";

std::atomic<sim::LineServer*> g_server{nullptr};
volatile sig_atomic_t g_stop_requested = 0;

// Installed before the line is announced, so that an early SIGTERM still ends cleanly.
void on_signal(int) {
  g_stop_requested = 1;
  if (sim::LineServer* s = g_server.load()) s->stop();
}

struct Args {
  bool pty = false;
  std::string device, link, record, log_file, control, pid_file, stop, render, tcp;
  bool log = false;
  bool daemon = false;
  sim::PrinterOptions options;
};

// What a failing start has already made, undone by die() so that a refused start leaves no
// link and no process ID file behind.
struct Made {
  std::string link, link_target, pid_file;
} g_made;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "vprinter: %s\n", message.c_str());
  if (!g_made.link.empty()) sim::remove_symlink_to(g_made.link_target, g_made.link);
  if (!g_made.pid_file.empty()) ::unlink(g_made.pid_file.c_str());
  std::exit(2);
}

[[noreturn]] void usage_error(const CLI::App& app, const std::string& what) {
  std::exit(qorva_cli::usage_error(app, what, std::cerr));
}

Args parse(int argc, char** argv) {
  Args a;
  CLI::App app("The virtual printer: answers the printer command set on a pseudo-terminal it creates, on a "
               "device it is given or on a loopback network port, records and logs what it receives and "
               "draws the receipts.",
               "vprinter");
  qorva_cli::use_convention(app, kSynopsis);
  app.option_defaults()->group("line");
  app.add_flag("--pty", a.pty, "create a pseudo-terminal and print its device path (default)");
  app.add_option("--link", a.link, "make PATH a symbolic link to the pseudo-terminal")->type_name("PATH");
  app.add_option("--device", a.device, "serve the device PATH (one side of a pseudo-terminal, the gadget side "
                 "of a USB printer)")->type_name("PATH");
  app.add_option("--tcp", a.tcp, "a network printer on a loopback address (127.x.x.x or [::1]); port 0 takes a "
                 "free one; prints ADDRESS:PORT; serves one connection after another")->type_name("ADDRESS:PORT");

  // The behaviour options are the control lines of the same names.
  std::vector<std::pair<std::string, std::string>> behaviour;
  auto control_option = [&](const char* name, const char* type, const std::string& help) {
    app.add_option_function<std::string>(
           std::string("--") + name, [&behaviour, name](const std::string& v) { behaviour.emplace_back(name, v); },
           help)
        ->type_name(type)
        ->group("behaviour");
  };
  control_option("id-reply", "HEX|none",
                 "reply to " + sim::hex(sim::kIdentifyRequest.data(), sim::kIdentifyRequest.size()) + " (default " +
                     sim::hex(sim::kIdentificationReply.data(), sim::kIdentificationReply.size()) + ")");
  control_option("status", "HEX|none", "reply to 10 04 01 (default 16)");
  app.add_option_function<std::string>(
         "--process-id-reply",
         [&behaviour](const std::string& v) { behaviour.emplace_back("process-id-reply", v.empty() ? "on" : v); },
         "reply to 1D 28 48 ... (default none); on, or no value: 37 22, the request's four ID bytes, 00")
      ->type_name("[HEX|none|on]")
      ->expected(0, 1)
      ->group("behaviour");
  control_option("cover", "open|closed", "the cover as 10 04 02 reports it (default closed)");
  control_option("paper", "ok|near-end|out", "the receipt paper as 10 04 02 and 10 04 04 report it (default ok)");
  control_option("reply-delay", "MS", "send replies MS milliseconds after the request");
  control_option("stall-after", "N", "stop reading after N bytes");
  control_option("hangup-after", "N", "close the line after N bytes");
  control_option("baud", "N", "read no faster than an N-baud line carries bytes (10 bits each)");
  app.add_option("--control", a.control, "read control lines appended to PATH (\"status 1E\", \"id none\", ...); "
                 "the count of lines applied is written to PATH.applied")->type_name("PATH")->group("behaviour");

  app.add_option("--record", a.record, "keep every byte received, raw")->type_name("FILE")->group("output");
  app.add_flag("--log", a.log, "print each parsed command on a line")->group("output");
  app.add_option("--log-file", a.log_file, "... into FILE instead of standard output (implies --log)")
      ->type_name("FILE")->group("output");
  control_option("png", "DIR", "draw each receipt into DIR/receipt-0001.png, ... at its cut, and what follows "
                 "the last cut at the end");
  app.get_option("--png")->group("output");
  app.add_option("--render", a.render, "draw a recording made with --record (with --png), then end")
      ->type_name("RECORDING")->group("output");

  app.add_flag("--daemon", a.daemon, "go to the background once the line is ready")->group("process");
  app.add_option("--pid-file", a.pid_file, "write the process ID to FILE (one number; removed at exit)")
      ->type_name("FILE")->group("process");
  app.add_option("--stop", a.stop, "end the vprinter of PIDFILE (SIGTERM) and wait for it")
      ->type_name("PIDFILE")->group("process");
  app.footer("SIGTERM or SIGINT ends it cleanly, with the recording complete.\n"
             "Exit status: 0 done; 1 a vprinter to stop did not end (killed); 2 the line, a file or the "
             "background process could not be made; 64 a usage error.\n");

  if (auto status = qorva_cli::parse(app, qorva_cli::arguments(argc, argv), std::cout, std::cerr))
    std::exit(*status);
  if (!a.log_file.empty()) a.log = true;
  for (const auto& [key, value] : behaviour) {
    std::string error;
    if (!sim::apply_control_line(a.options, key + " " + value, &error)) usage_error(app, error);
  }
  if (!a.options.png_dir.empty()) {
    // Refused at the start, not found out at the first cut with nobody told.
    std::error_code ec;
    std::filesystem::create_directories(a.options.png_dir, ec);
    if (ec || ::access(a.options.png_dir.c_str(), W_OK | X_OK) != 0)
      die("cannot write pictures to " + a.options.png_dir + (ec ? ": " + ec.message() : ""));
  }
  if (!a.render.empty()) {
    if (a.options.png_dir.empty()) usage_error(app, "--render needs --png DIR");
    if (a.pty || !a.device.empty() || !a.tcp.empty() || !a.link.empty() || a.daemon || !a.record.empty())
      usage_error(app, "--render draws a recording: it takes no line options");
    return a;
  }
  if (a.pty && !a.device.empty()) usage_error(app, "--pty and --device exclude each other");
  if (!a.tcp.empty() && (a.pty || !a.device.empty())) usage_error(app, "--tcp excludes --pty and --device");
  if (a.device.empty() && a.tcp.empty()) a.pty = true;
  if (!a.link.empty() && !a.pty) usage_error(app, "--link needs --pty");
  if (a.daemon && a.log && a.log_file.empty()) usage_error(app, "--daemon with --log needs --log-file");
  return a;
}

// The kernel's start time of a process (clock ticks after boot): with the process ID it names
// one process, never a later one that was given the same ID. nullopt when there is no such
// process or it has ended (a zombie that nobody reaps).
std::optional<unsigned long long> start_time_of(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t name_end = s.rfind(')');  // the name in parentheses may hold blanks
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(s.substr(name_end + 1));
  std::string state, skip;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  for (int i = 0; i < 18; ++i) fields >> skip;  // the parent ID to the interval timer
  unsigned long long t = 0;
  if (!(fields >> t)) return std::nullopt;
  return t;
}

// The process ID, alone on its line (so that `kill $(cat FILE)` works), replaced in one rename
// so that a reader never sees half of it.
void write_pid_file(const std::string& path) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << ::getpid() << "\n";
    if (!out.flush()) die("cannot write " + path);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) die("cannot write " + path);
}

// When a process started, in seconds since the epoch (the boot time plus its start in clock
// ticks); nullopt when there is no such process.
std::optional<double> started_at(long pid) {
  const auto ticks = start_time_of(pid);
  if (!ticks) return std::nullopt;
  std::ifstream stat("/proc/stat");
  for (std::string key; stat >> key;) {
    if (key != "btime") continue;
    long long boot = 0;
    if (!(stat >> boot)) break;
    return static_cast<double>(boot) + static_cast<double>(*ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return std::nullopt;
}

// Ends the vprinter whose process ID file is `pid_file` and waits until it has removed the
// file, its last act after the line and the recording are closed. The process must be a
// vprinter that was running when the file was written: a file whose process has gone, or
// whose ID now belongs to another process (one started after the file), is stale: it is
// removed, nothing is signalled.
int stop(const std::string& pid_file) {
  std::ifstream in(pid_file);
  long pid = 0;
  struct stat file_st;
  if (!(in >> pid) || pid <= 0 || ::stat(pid_file.c_str(), &file_st) != 0) {
    std::fprintf(stderr, "vprinter: no vprinter running for %s\n", pid_file.c_str());
    return 0;
  }
  in.close();
  const double written = static_cast<double>(file_st.st_mtim.tv_sec) + file_st.st_mtim.tv_nsec / 1e9;
  auto ours = [&] {
    const auto started = started_at(pid);
    // The boot time has a whole second's grain: a process may seem to start up to 1 s late.
    if (!started || *started > written + 1.0) return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == "vprinter";
  };
  struct stat st;
  auto file_there = [&] { return ::stat(pid_file.c_str(), &st) == 0; };
  if (!ours() || ::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
    ::unlink(pid_file.c_str());
    std::fprintf(stderr, "vprinter: %ld has gone; stale %s removed\n", pid, pid_file.c_str());
    return 0;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (file_there() && ours()) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      ::unlink(pid_file.c_str());
      std::fprintf(stderr, "vprinter: %ld did not end; killed\n", pid);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (file_there()) ::unlink(pid_file.c_str());  // it ended without its last act
  return 0;
}

// Applies the lines appended to a control file as they arrive; after each batch the count of
// lines applied so far is written to PATH.applied (replaced in one rename).
class ControlWatcher {
 public:
  ControlWatcher(std::string path, sim::LineServer* server, std::FILE* log)
      : path_(std::move(path)), server_(server), log_(log) {
    if (::pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }
  ~ControlWatcher() {
    char c = 1;
    [[maybe_unused]] ssize_t r = ::write(stop_[1], &c, 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

 private:
  void run() {
    int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (in >= 0) inotify_add_watch(in, path_.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    check();
    for (;;) {
      pollfd fds[2] = {{stop_[0], POLLIN, 0}, {in, POLLIN, 0}};
      // The time-out is a fallback for file systems without change notification.
      int r = ::poll(fds, in >= 0 ? 2 : 1, 250);
      if (r > 0 && (fds[0].revents & POLLIN)) break;
      if (in >= 0 && (fds[1].revents & POLLIN)) {
        char buf[4096];
        while (::read(in, buf, sizeof buf) > 0) {
        }
      }
      check();
    }
    if (in >= 0) ::close(in);
  }

  void check() {
    std::ifstream f(path_, std::ios::binary);
    if (!f) return;
    f.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t start = 0, applied = applied_;
    for (size_t nl; (nl = chunk.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string line = chunk.substr(start, nl - start), error;
      if (!server_->control(line, &error) && log_) {
        std::fprintf(log_, "control: %s\n", error.c_str());
        std::fflush(log_);
      } else if (log_ && !line.empty()) {
        std::fprintf(log_, "control: %s\n", line.c_str());
        std::fflush(log_);
      }
      ++applied_;
    }
    offset_ += start;
    if (applied_ != applied) {
      std::string tmp = path_ + ".applied.tmp";
      {
        std::ofstream out(tmp, std::ios::trunc);
        out << applied_ << "\n";
      }
      std::rename(tmp.c_str(), (path_ + ".applied").c_str());
    }
  }

  std::string path_;
  sim::LineServer* server_;
  std::FILE* log_;
  int stop_[2] = {-1, -1};
  size_t offset_ = 0;
  size_t applied_ = 0;
  std::thread thread_;
};

// The log's stream: the log file, standard output for --log alone, none without either.
std::FILE* open_log(const Args& a) {
  if (!a.log_file.empty()) {
    std::FILE* log = std::fopen(a.log_file.c_str(), "we");
    if (!log) die("cannot create " + a.log_file + ": " + std::strerror(errno));
    return log;
  }
  return a.log ? stdout : nullptr;
}

// Draws a recording offline: the bytes go through the parser in pieces, each printed item
// straight to the pictures, and the printer keeps no history, so that memory stays that of one
// receipt's picture however long the recording is.
int render(const Args& a) {
  int fd = ::open(a.render.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + a.render + ": " + std::strerror(errno));
  std::FILE* log = open_log(a);
  sim::preview::PngReceiptWriter pictures(a.options.png_dir);
  if (!pictures.error().empty()) die(pictures.error());
  pictures.set_written_handler([](const std::string& path) { std::printf("%s\n", path.c_str()); });
  sim::Printer printer(a.options);
  printer.set_history(0);
  printer.set_item_handler([&](const sim::PrintedItem& item) { pictures.add(item); });
  if (log) {
    printer.set_command_handler([log](const sim::Command& c) {
      std::fprintf(log, "%s\n", sim::format_command(c).c_str());
    });
  }
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("cannot read " + a.render + ": " + std::strerror(errno));
    if (n == 0) break;
    printer.feed(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  printer.flush();
  pictures.finish();
  if (log && log != stdout) std::fclose(log);
  std::fflush(stdout);
  if (!pictures.error().empty()) die(pictures.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a = parse(argc, argv);
  if (!a.stop.empty()) return stop(a.stop);
  if (!a.render.empty()) return render(a);

  // First of all, so that a SIGTERM at any later point ends the printer cleanly.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);

  std::string error;
  sim::PtyPair pty;
  int line = -1, listener = -1;
  std::string path;
  if (a.pty) {
    if (!sim::open_pty(&pty, &error)) die(error);
    line = pty.master;
    pty.master = -1;  // the server owns it
    path = pty.path;
  } else if (!a.tcp.empty()) {
    listener = sim::listen_loopback(a.tcp, &path, &error);
    if (listener < 0) die("--tcp: " + error);
  } else {
    line = ::open(a.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line < 0) die("cannot open " + a.device + ": " + std::strerror(errno));
    termios t{};
    if (tcgetattr(line, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(line, TCSANOW, &t);
    }
    path = a.device;
  }

  int record = -1;
  if (!a.record.empty()) {
    record = ::open(a.record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (record < 0) die("cannot create " + a.record + ": " + std::strerror(errno));
  }
  std::FILE* log = open_log(a);
  if (!a.control.empty()) {
    int fd = ::open(a.control.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) die("cannot create " + a.control + ": " + std::strerror(errno));
    ::close(fd);
  }
  // The link last: from here on die() removes it.
  if (!a.link.empty()) {
    if (!sim::make_symlink(path, a.link, &error)) die(error);
    g_made.link = a.link;
    g_made.link_target = path;
  }

  if (a.daemon) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) die("pipe failed");
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) die("fork failed");
    if (child > 0) {
      ::close(ready[1]);
      // The child answers within milliseconds; the bound is for a machine under load.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool started = false;
      while (!g_stop_requested) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{ready[0], POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        char c = 0;
        started = r == 1 && ::read(ready[0], &c, 1) == 1;
        break;
      }
      if (!started) {
        // Never leave a printer behind that nobody knows of.
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        g_made.pid_file = a.pid_file;
        die("the background printer did not start");
      }
      if (a.pty || listener >= 0) std::printf("%s\n", path.c_str());
      return 0;
    }
    ::close(ready[0]);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (null > 2) ::close(null);
    if (!a.pid_file.empty()) {
      write_pid_file(a.pid_file);
      g_made.pid_file = a.pid_file;
    }
    [[maybe_unused]] ssize_t w = ::write(ready[1], "1", 1);
    ::close(ready[1]);
  } else {
    if (!a.pid_file.empty()) {
      write_pid_file(a.pid_file);
      g_made.pid_file = a.pid_file;
    }
    if (a.pty || listener >= 0) {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
    }
  }

  {
    sim::LineServer server(line, a.options);
    // The program reads nothing back from the printer's lists (its log and pictures are
    // written as each command completes), so the printer keeps none: a printer that runs for
    // days holds the memory of one receipt, and no time goes into lists nobody reads.
    server.set_history(0);
    if (listener >= 0) server.set_listener(listener);
    server.set_record_fd(record);
    if (log) {
      server.set_log([log](const std::string& s) {
        std::fprintf(log, "%s\n", s.c_str());
        std::fflush(log);
      });
    }
    g_server = &server;
    if (g_stop_requested) server.stop();
    {
      std::unique_ptr<ControlWatcher> watcher;
      if (!a.control.empty()) watcher = std::make_unique<ControlWatcher>(a.control, &server, log);
      server.run();
    }
    g_server = nullptr;
  }  // the line closes here

  if (record >= 0) ::close(record);
  if (log && log != stdout) std::fclose(log);
  if (log == stdout) std::fflush(stdout);
  if (!a.link.empty()) sim::remove_symlink_to(path, a.link);
  sim::close_pty(&pty);
  // Last: whoever waits for this file to go finds everything closed.
  if (!a.pid_file.empty()) ::unlink(a.pid_file.c_str());
  return 0;
}

// FixtureClient: files of a vprinter fixture, read and written by a test (native or Wine).
#include "sim/fixture_client.h"

#include "sim/fixture_paths.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace sim {

namespace {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Polls `done` every few milliseconds until it holds or the time is up: the files are written
// by another process, so there is no event to wait on.
template <typename F>
bool poll_until(F done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

size_t count_lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

}  // namespace

std::optional<FixtureClient> FixtureClient::from_environment() {
  const char* d = std::getenv("QORVA_VPRINTER_DIR");
  if (!d || !*d) return std::nullopt;
  return FixtureClient(d);
}

FixtureClient::FixtureClient(std::string dir)
    : dir_(fixture_paths::native_dir(std::move(dir))) {}

std::string FixtureClient::path(std::string_view name) const {
  return fixture_paths::join(dir_, name);
}

int FixtureClient::com_number() const { return std::atoi(read_file(path("com")).c_str()); }

std::string FixtureClient::device() const { return fixture_paths::device(dir_, com_number()); }

Bytes FixtureClient::recorded() const {
  std::string s = read_file(path("record.bin"));
  return Bytes(s.begin(), s.end());
}

size_t FixtureClient::recorded_size() const { return read_file(path("record.bin")).size(); }

bool FixtureClient::wait_for_recorded(size_t n, std::chrono::milliseconds timeout) const {
  return poll_until([&] { return recorded_size() >= n; }, timeout);
}

bool FixtureClient::reset_for_next_test(size_t* settled, std::string* refused) const {
  const std::string id_reply = "id-reply " + hex(kIdentificationReply.data(), kIdentificationReply.size());
  bool applied = true;
  for (const std::string& line : {std::string("status 16"), id_reply, std::string("process-id-reply none"),
                                  std::string("reply-delay 0"), std::string("stall-after none"),
                                  std::string("hangup-after none")}) {
    if (control(line)) continue;
    if (applied && refused) *refused = line;
    applied = false;
  }
  // Quiet for 100 ms: the bytes of the test before are all in.
  size_t size = recorded_size();
  for (int quiet = 0; quiet < 5; ++quiet) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now = recorded_size();
    if (now != size) quiet = 0;
    size = now;
  }
  *settled = size;
  return applied;
}

Bytes FixtureClient::recorded_from(size_t from) const {
  const Bytes all = recorded();
  return all.size() > from ? Bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()) : Bytes{};
}

std::string FixtureClient::log() const { return read_file(path("log.txt")); }

bool FixtureClient::wait_for_log(std::string_view text, std::chrono::milliseconds timeout) const {
  return poll_until([&] { return log().find(text) != std::string::npos; }, timeout);
}

bool FixtureClient::control(std::string_view line, std::chrono::milliseconds timeout) const {
  PrinterOptions scratch;
  if (line.find('\n') != std::string_view::npos || !apply_control_line(scratch, line)) {
    return false;
  }
  {
    std::ofstream f(path("control.txt"), std::ios::binary | std::ios::app);
    f << line << '\n';
    if (!f.flush()) return false;
  }
  // Applied once the printer's count of lines reaches the file's, this line included.
  const size_t lines = count_lines(read_file(path("control.txt")));
  return poll_until(
      [&] {
        return static_cast<size_t>(std::atoll(read_file(path("control.txt.applied")).c_str())) >=
               lines;
      },
      timeout);
}

}  // namespace sim

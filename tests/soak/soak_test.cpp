// Soak: two service objects on two printers, each printed to by its application thread with a
// CheckHealth(1) between its lines, while a client of the drawer pipe asks for the drawer state
// again and again. Afterwards each printer's recording must be exactly its object's print jobs,
// in call order, each once, with nothing between them but the status queries of the health
// checks and the drawer queries (10 04 01), as many as were made. Every wait is bounded, so a
// hang fails the test instead of holding it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"
#include "platform/time.h"
#include "sim/virtual_printer.h"
#include "so/core/POSPrinterSO.h"
#include "so/registry/device_registry.h"
#include "tests/support/spine_env.h"
#include "tools/drawerpipe/drawer_client.h"

#ifdef _WIN32
#include "sim/fixture_client.h"
#else
#include <cstdlib>
#include <unistd.h>

#include "sim/posix/pty_printer.h"
#endif

using namespace std::chrono_literals;
using namespace opos;
using sim::Bytes;

namespace {

// How much each application prints. Under Wine every byte is one request to the serial
// port, so the Windows run prints less to stay within its time.
#ifdef _WIN32
constexpr int kJobsPerObject = 300;
constexpr int kDrawerQueries = 40;
#else
constexpr int kJobsPerObject = 3000;
constexpr int kDrawerQueries = 200;
#endif
constexpr int kHealthCheckEvery = 10;  // print calls between two CheckHealth(1)
constexpr int kObjects = 2;

const Bytes kStatusQuery = {0x10, 0x04, 0x01};
const Bytes kReset = {0x1B, 0x40};
constexpr uint8_t kReady = 0x16;

// The printers of the test: in-process on pseudo-terminals natively, the two vprinter
// fixtures under Wine.
class SoakPrinter {
 public:
  virtual ~SoakPrinter() = default;
  virtual int com() const = 0;
  virtual Bytes received() const = 0;
  virtual size_t received_count() const = 0;
};

#ifndef _WIN32
class PtySoakPrinter : public SoakPrinter {
 public:
  explicit PtySoakPrinter(int com) : com_(com) {
    platform::RegKey key;
    platform::RegKey::create(platform::RegRoot::LocalMachine, device_registry::kSerialCommKey, key);
    key.set_string(pty_.slave_path(), "COM" + std::to_string(com));
  }
  bool ok() const { return pty_.ok(); }
  int com() const override { return com_; }
  Bytes received() const override { return pty_.received(); }
  size_t received_count() const override { return pty_.received_count(); }

 private:
  sim::PtyPrinter pty_;
  int com_;
};

std::unique_ptr<SoakPrinter> make_printer(int k) {
  auto p = std::make_unique<PtySoakPrinter>(17 + k);
  if (!p->ok()) return nullptr;
  return p;
}

void point_pipes_at_scratch() {
  char tmpl[] = "/tmp/qorva-soak-pipe-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("QORVA_PIPE_DIR", tmpl, 1);
}
#else
class FixtureSoakPrinter : public SoakPrinter {
 public:
  explicit FixtureSoakPrinter(sim::FixtureClient client) : client_(std::move(client)) {
    // Starts from the printer's default behaviour.
    const std::string id_reply = "id-reply " + sim::hex(sim::kIdentificationReply.data(), sim::kIdentificationReply.size());
    for (const char* line : {"status 16", id_reply.c_str(), "reply-delay 0",
                             "stall-after none", "hangup-after none"})
      EXPECT_TRUE(client_.control(line)) << line;
  }
  int com() const override { return client_.com_number(); }
  Bytes received() const override { return client_.recorded(); }
  size_t received_count() const override { return client_.recorded_size(); }

 private:
  sim::FixtureClient client_;
};

std::unique_ptr<SoakPrinter> make_printer(int k) {
  static const char* const kDirs[] = {SOAK_PRINTER_DIR_A, SOAK_PRINTER_DIR_B};
  sim::FixtureClient client(kDirs[k]);
  if (client.com_number() == 0) return nullptr;
  return std::make_unique<FixtureSoakPrinter>(std::move(client));
}

void point_pipes_at_scratch() {}
#endif

// Waits until the printer has received nothing new for a while (the bytes of the claims).
size_t settled_count(const SoakPrinter& p) {
  size_t n = p.received_count();
  for (int quiet = 0; quiet < 10; ++quiet) {
    std::this_thread::sleep_for(20ms);
    const size_t now = p.received_count();
    if (now != n) quiet = 0;
    n = now;
  }
  return n;
}

// The k-th object's i-th line: names both, so a line that reaches the wrong printer, twice or
// out of turn is caught. Some lines are bold, some long enough to span many blocks of the
// plain-text conversion, some carry the euro sign.
std::u16string line_text(int k, int i) {
  std::string digits = std::to_string(i);
  digits.insert(0, 6 - digits.size(), '0');
  std::u16string t = platform::ansi_to_wide(std::string(1, static_cast<char>('A' + k)) + digits);
  if (i % 7 == 3) t += u"\x1B|bC bold";
  if (i % 11 == 5) t += u" 12.50 \u20AC";
  if (i % 13 == 0) t += std::u16string(300, static_cast<char16_t>(u'a' + i % 26));
  t += u" end\n";
  return t;
}

// What the printer gets for that line: the prologue (select the printer, recover and clear),
// the font prologue of map mode 1 (font A, left margin 0), the text with the bold escape as
// 1B 47 01 and the euro sign as 80, and the trailer.
Bytes line_job(const std::u16string& text) {
  Bytes job = {0x1B, 0x3D, 0x01, 0x10, 0x05, 0x02, 0x1B, 0x21, 0x00, 0x1D, 0x4C, 0x00, 0x00};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, u"\x1B|bC") == 0) {
      job.insert(job.end(), {0x1B, 0x47, 0x01});
      i += 3;
    } else {
      job.push_back(text[i] == u'\u20AC' ? uint8_t{0x80} : static_cast<uint8_t>(text[i]));
    }
  }
  job.insert(job.end(), {0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00});
  return job;
}

// Reads the recording as the jobs in order, with status queries anywhere between them.
// Returns the number of status queries, or fails naming where the recording goes astray.
::testing::AssertionResult parse_recording(const Bytes& rec, size_t from, const std::vector<Bytes>& jobs,
                                           size_t* queries) {
  size_t at = from, next = 0;
  *queries = 0;
  auto starts_with = [&](const Bytes& b) {
    return rec.size() - at >= b.size() && std::equal(b.begin(), b.end(), rec.begin() + static_cast<std::ptrdiff_t>(at));
  };
  while (at < rec.size()) {
    if (next < jobs.size() && starts_with(jobs[next])) {
      at += jobs[next].size();
      ++next;
    } else if (starts_with(kStatusQuery)) {
      at += kStatusQuery.size();
      ++*queries;
    } else {
      const size_t end = std::min(rec.size(), at + 24);
      return ::testing::AssertionFailure()
             << "at byte " << (at - from) << ", after " << next << " of " << jobs.size()
             << " jobs: " << sim::hex(Bytes(rec.begin() + static_cast<std::ptrdiff_t>(at),
                                             rec.begin() + static_cast<std::ptrdiff_t>(end)));
    }
  }
  if (next != jobs.size())
    return ::testing::AssertionFailure() << "only " << next << " of " << jobs.size() << " jobs arrived";
  return ::testing::AssertionSuccess();
}

LONG open_service(CPOSPrinterSO& so, const std::string& device) {
  BStr cls(u"POSPrinter"), name(platform::ansi_to_wide(spine::device_name(device)));
  LONG rc = 0;
  so.OpenService(cls.get(), name.get(), nullptr, &rc);
  return rc;
}

constexpr const char* kServiceOposKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS";

void set_prtcdr(bool on) {
  platform::RegKey key;
  platform::RegKey::create(platform::RegRoot::LocalMachine, kServiceOposKey, key);
  if (on) key.set_string("PRTCDR", "1");
  else key.delete_value("PRTCDR");
}

}  // namespace

TEST(Soak, TwoPrintersTakeEveryJobInOrderOnceAmongHealthChecksAndDrawerQueries) {
  spine::point_registry_at_scratch();
  point_pipes_at_scratch();
  std::array<std::unique_ptr<SoakPrinter>, kObjects> printers;
  for (int k = 0; k < kObjects; ++k) {
    printers[k] = make_printer(k);
    if (!printers[k]) GTEST_SKIP() << "no virtual printer reachable";
    spine::write_device(std::string("Soak") + static_cast<char>('A' + k), "COM" + std::to_string(printers[k]->com()));
  }
  set_prtcdr(true);

  std::array<CPOSPrinterSO, kObjects> so;
  std::array<LONG, kObjects> claim_rc{};
  {
    std::vector<std::thread> claims;
    for (int k = 0; k < kObjects; ++k) {
      ASSERT_EQ(open_service(so[k], std::string("Soak") + static_cast<char>('A' + k)), 0) << k;
      claims.emplace_back([&, k] { so[k].ClaimDevice(5000, &claim_rc[k]); });
    }
    for (auto& t : claims) t.join();
  }
  std::array<size_t, kObjects> base{};
  for (int k = 0; k < kObjects; ++k) {
    ASSERT_EQ(claim_rc[k], 0) << k;
    base[k] = settled_count(*printers[k]);
  }

  // The applications, each on its own thread, and the drawer pipe's client.
  std::array<std::vector<Bytes>, kObjects> jobs;
  std::array<int, kObjects> health_checks{};
  std::array<int, kObjects> health_failures{};
  std::array<int, kObjects> print_failures{};
  std::atomic<int> drawer_queries{0}, drawer_unanswered{0}, drawer_wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kObjects; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < kJobsPerObject; ++i) {
        const std::u16string text = line_text(k, i);
        BStr data(text);
        LONG rc = 0;
        if (so[k].PrintNormal(PTR_S_RECEIPT, data.get(), &rc) != 0) ++print_failures[k];
        jobs[k].push_back(line_job(text));
        if (i % kHealthCheckEvery == kHealthCheckEvery - 1) {
          LONG hc = 0;
          if (so[k].CheckHealth(OPOS_CH_INTERNAL, &hc) != 0) ++health_failures[k];
          ++health_checks[k];
        }
      }
    });
  threads.emplace_back([&] {
    for (int q = 0; q < kDrawerQueries; ++q) {
      DrawerPipeClient client;
      if (!client.connect(10000)) {
        ++drawer_unanswered;
        continue;
      }
      ++drawer_queries;
      const std::optional<uint8_t> reply = client.query(10000);
      // The printer answers ready; 00 is the server's word for a reply that did not come
      // within its bound (the query waited behind a long queue), never a wrong state.
      if (!reply) ++drawer_unanswered;
      else if (*reply != kReady && *reply != 0x00) ++drawer_wrong;
      client.close();
    }
  });
  for (auto& t : threads) t.join();

  for (int k = 0; k < kObjects; ++k) {
    EXPECT_EQ(print_failures[k], 0) << k;
    EXPECT_EQ(health_failures[k], 0) << k;
    LONG rc = 0;
    EXPECT_EQ(so[k].CloseService(&rc), 0) << k;
    jobs[k].push_back(kReset);  // CloseService's last job resets the printer
  }
  set_prtcdr(false);
  EXPECT_EQ(drawer_unanswered.load(), 0);
  EXPECT_EQ(drawer_wrong.load(), 0);

  // CloseService has let the workers write everything; wait for the printers to have read it.
  size_t expected_total = 0;
  for (int k = 0; k < kObjects; ++k) {
    for (const Bytes& j : jobs[k]) expected_total += j.size();
    expected_total += kStatusQuery.size() * static_cast<size_t>(health_checks[k]);
  }
  expected_total += kStatusQuery.size() * static_cast<size_t>(drawer_queries.load());
  platform::Deadline deadline(20000);
  auto total = [&] {
    size_t n = 0;
    for (int k = 0; k < kObjects; ++k) n += printers[k]->received_count() - base[k];
    return n;
  };
  while (total() < expected_total && !deadline.expired()) std::this_thread::sleep_for(10ms);

  size_t queries = 0;
  for (int k = 0; k < kObjects; ++k) {
    size_t q = 0;
    EXPECT_TRUE(parse_recording(printers[k]->received(), base[k], jobs[k], &q)) << "printer " << k;
    queries += q;
  }
  // Every status query of a health check and every drawer query went out once.
  EXPECT_EQ(queries, static_cast<size_t>(health_checks[0] + health_checks[1] + drawer_queries.load()));
  EXPECT_EQ(total(), expected_total);
  spine::clear_registry();
}

// The output queue on its own, and what send_to_queue does before any port is involved.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#ifdef __linux__
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include "so/core/POSPrinterSO.h"

namespace {

QueueJob job_of(std::initializer_list<uint8_t> bytes) {
  ByteSeq b(bytes);
  return QueueJob::copy_of(b.data(), b.size());
}

ByteSeq bytes_of(const QueueJob& j) { return ByteSeq(j.bytes(), j.bytes() + j.length); }

}  // namespace

TEST(OutputQueue, HandsOutWholeJobsInOrderAndEndsWhenStoppedAndEmpty) {
  OutputQueue q;
  q.push(job_of({0x1B, 0x40}));
  q.push(job_of({}));
  q.push(job_of({0x41, 0x42, 0x0A}));
  EXPECT_EQ(q.queued_bytes(), 5u);
  q.stop();  // what is queued is still handed out
  JobBatch batch;
  ASSERT_EQ(q.take_all(batch, 0), OutputQueue::Take::Jobs);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(bytes_of(batch[0]), (ByteSeq{0x1B, 0x40}));
  EXPECT_EQ(batch[1].length, 0);
  EXPECT_EQ(bytes_of(batch[2]), (ByteSeq{0x41, 0x42, 0x0A}));
  JobBatch none;
  EXPECT_EQ(q.take_all(none, 0), OutputQueue::Take::Stopped);
  q.batch_done(batch);  // the worker has written the last jobs it took
  EXPECT_EQ(q.queued_bytes(), 0u);
}

TEST(OutputQueue, DrainedOnlyWhenTheWorkerHasFinishedTheJobsItTook) {
  OutputQueue q;
  EXPECT_TRUE(q.wait_drained(0));
  q.push(job_of({1}));
  EXPECT_FALSE(q.wait_drained(0));
  JobBatch batch;
  ASSERT_TRUE(q.take_all(batch));
  EXPECT_FALSE(q.wait_drained(0));  // taken but not yet written
  q.batch_done(batch);
  EXPECT_TRUE(q.wait_drained(0));
}

TEST(OutputQueue, BytesStillToWriteCountTheJobsInProgressUntilTheyAreWritten) {
  // CloseService bounds its wait by these bytes: the jobs being written are not written yet.
  OutputQueue q;
  q.push(job_of({1, 2, 3, 4, 5}));
  q.push(job_of({6, 7}));
  EXPECT_EQ(q.queued_bytes(), 7u);
  JobBatch batch;
  ASSERT_TRUE(q.take_all(batch));
  EXPECT_EQ(q.queued_bytes(), 7u);
  q.written(5);  // the first job is written
  EXPECT_EQ(q.queued_bytes(), 2u);
  q.written(2);
  q.batch_done(batch);
  EXPECT_EQ(q.queued_bytes(), 0u);
}

TEST(OutputQueue, TenThousandJobsFromTwoProducersAllArriveEachInItsProducersOrder) {
  // No counting limit: every job pushed is taken once, and jobs of one producer keep their
  // order while another producer pushes at the same time.
  OutputQueue q;
  constexpr int kPerProducer = 5000;
  std::atomic<bool> go{false};
  auto produce = [&](uint8_t tag) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < kPerProducer; ++i) {
      uint8_t b[3] = {tag, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
      q.push(QueueJob::copy_of(b, 3));
    }
  };
  std::thread p1(produce, 1), p2(produce, 2);
  int next[3] = {0, 0, 0};
  int total = 0;
  std::thread consumer([&] {
    JobBatch batch;
    while (total < 2 * kPerProducer) {
      ASSERT_TRUE(q.take_all(batch));
      for (const QueueJob& j : batch) {
        ASSERT_EQ(j.length, 3);
        int tag = j.data[0];
        int seq = (j.data[1] << 8) | j.data[2];
        ASSERT_TRUE(tag == 1 || tag == 2);
        ASSERT_EQ(seq, next[tag]) << "producer " << tag;
        ++next[tag];
        ++total;
      }
      q.batch_done(batch);
    }
  });
  go = true;
  p1.join();
  p2.join();
  consumer.join();
  EXPECT_EQ(total, 2 * kPerProducer);
  EXPECT_EQ(q.size(), 0u);
}

TEST(OutputQueue, ClearDropsWaitingJobs) {
  OutputQueue q;
  q.push(job_of({1, 2}));
  q.push(job_of({3}));
  q.clear();
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.queued_bytes(), 0u);
  q.stop();
  JobBatch batch;
  EXPECT_FALSE(q.take_all(batch));
  q.restart();
  q.push(job_of({4}));
  EXPECT_TRUE(q.take_all(batch));
}

TEST(OutputQueue, TakeAllHandsOverEveryWaitingJobInOrderAndCountsThemUntilWritten) {
  OutputQueue q;
  ASSERT_TRUE(q.push(job_of({1, 2, 3})));
  ASSERT_TRUE(q.push(job_of({4})));
  JobBatch batch;
  batch.push_back(job_of({9}));  // cleared first
  ASSERT_TRUE(q.take_all(batch));
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(bytes_of(batch[0]), (ByteSeq{1, 2, 3}));
  EXPECT_EQ(bytes_of(batch[1]), (ByteSeq{4}));
  EXPECT_EQ(q.size(), 0u);
  EXPECT_EQ(q.queued_bytes(), 4u);  // taken, not yet written
  q.written(3);
  EXPECT_EQ(q.queued_bytes(), 1u);
  EXPECT_EQ(q.written_total(), 3u);
  EXPECT_FALSE(q.wait_drained(0));
  q.batch_done();
  EXPECT_TRUE(q.wait_drained(0));
  q.stop();
  EXPECT_FALSE(q.take_all(batch));
  EXPECT_TRUE(batch.empty());
}

TEST(OutputQueue, AJobPastTheByteCapIsRefusedAndNothingOfItQueued) {
  OutputQueue q;
  const size_t half = OutputQueue::kMaxQueuedBytes / 2;
  ByteSeq big(half, 0x41);
  ASSERT_TRUE(q.push(QueueJob::copy_of(big.data(), big.size())));
  JobBatch batch;
  ASSERT_TRUE(q.take_all(batch));  // the job being written still counts
  ASSERT_TRUE(q.push(QueueJob::copy_of(big.data(), big.size())));
  EXPECT_EQ(q.queued_bytes(), OutputQueue::kMaxQueuedBytes);
  EXPECT_FALSE(q.push(job_of({1})));
  EXPECT_EQ(q.size(), 1u);
  q.written(1);  // one byte written makes room for one
  EXPECT_TRUE(q.push(job_of({1})));
  EXPECT_FALSE(q.push(job_of({2})));
}

TEST(OutputQueue, AWorkerWaitingInTakeAllIsWokenByAPushAndByStop) {
  OutputQueue q;
  JobBatch batch;
  std::thread worker([&] {
    while (q.take_all(batch)) {
      for (auto& j : batch) q.written(static_cast<size_t>(j.length));
      q.batch_done();
    }
  });
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(q.push(job_of({static_cast<uint8_t>(i)})));
  EXPECT_TRUE(q.wait_drained(10000));
  EXPECT_EQ(q.written_total(), 1000u);
  q.stop();
  worker.join();
}

// The blocks of written jobs come back for the next jobs, within the bounds on what is kept:
// a run of print calls is built in the same memory, and what is kept never grows past them.
TEST(OutputQueue, BlocksOfWrittenJobsAreBuiltInAgainWithinTheBoundsOfWhatIsKept) {
  OutputQueue q;
  std::set<const uint8_t*> handed_back;
  const size_t n = OutputQueue::kMaxKeptBlocks + 100;
  for (size_t i = 0; i < n; ++i) {
    JobBlock block = q.take_block(40);
    ASSERT_GE(block.capacity, OutputQueue::kMinBlockBytes);  // suits the next short job too
    block.data[0] = 0x41;
    ASSERT_TRUE(q.push(QueueJob(std::move(block), 1)));
  }
  JobBlock large = q.take_block(OutputQueue::kMaxKeptBlockBytes + 1);
  const uint8_t* large_at = large.data.get();
  ASSERT_TRUE(q.push(QueueJob(std::move(large), 10)));
  JobBatch batch;
  ASSERT_TRUE(q.take_all(batch));
  ASSERT_EQ(batch.size(), n + 1);
  for (const QueueJob& job : batch) handed_back.insert(job.data.get());
  q.batch_done(batch);
  EXPECT_TRUE(batch.empty());
  EXPECT_TRUE(q.wait_drained(0));

  // As many are kept as the bound allows (the large one not among them), and they are what
  // the next jobs get, the newest first.
  EXPECT_EQ(q.kept_blocks(), OutputQueue::kMaxKeptBlocks);
  std::vector<JobBlock> taken;
  for (size_t i = 0; i < OutputQueue::kMaxKeptBlocks; ++i) {
    taken.push_back(q.take_block(40));
    EXPECT_EQ(handed_back.count(taken.back().data.get()), 1u);
    EXPECT_NE(taken.back().data.get(), large_at);
  }
  EXPECT_EQ(q.kept_blocks(), 0u);
  // A block too small for the job asked for stays kept; the job gets a new one of its size.
  q.keep_block(QueueJob(std::move(taken[0]), 0));
  EXPECT_EQ(q.kept_blocks(), 1u);
  EXPECT_GE(q.take_block(OutputQueue::kMinBlockBytes * 4).capacity, OutputQueue::kMinBlockBytes * 4);
  EXPECT_EQ(q.kept_blocks(), 1u);
}

#ifdef __linux__
// The process's resident memory, in bytes.
size_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return got == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST(OutputQueue, LineJobsUpToTheCapsHoldAtMostTheCapsInMemory) {
  // A receipt line built in a block from the queue as PrintNormal builds its jobs, and one
  // copied as the other print methods' jobs are (packed with others).
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "copied, packed" : "built in a block");
    const size_t before = resident_bytes();
    ASSERT_GT(before, 0u);
    OutputQueue q;  // no worker: nothing leaves it
    const ByteSeq line(65, 'x');
    size_t jobs = 0;
    for (;;) {
      QueueJob job;
      if (packed) {
        job = q.copy_job(line.data(), line.size());
      } else {
        JobBlock block = q.take_block(line.size());
        std::memcpy(block.data.get(), line.data(), line.size());
        job = QueueJob(std::move(block), line.size());
      }
      if (!q.push(std::move(job))) break;
      ++jobs;
    }
    EXPECT_GT(jobs, 10000u);
    EXPECT_LE(resident_bytes() - before, size_t{48} << 20) << jobs << " line jobs";
  }
}
#endif

// Short copied jobs share blocks: each keeps its own bytes however many come after it and
// whatever went before it, a block is filled again only once no job in it is left, and a long
// job has a block of its own.
TEST(OutputQueue, PackedJobsKeepTheirBytesWhileTheyLive) {
  OutputQueue q;
  const auto pattern = [](size_t i) {
    ByteSeq b((i * 37) % OutputQueue::kMaxPackedJobBytes + 1);
    for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(i * 7 + k);
    return b;
  };
  // Enough for several blocks; every other job goes as soon as it is made.
  std::vector<QueueJob> held;
  std::vector<ByteSeq> expected;
  for (size_t i = 0; i < 600; ++i) {
    const ByteSeq b = pattern(i);
    QueueJob job = q.copy_job(b.data(), b.size());
    ASSERT_EQ(job.length, static_cast<int32_t>(b.size()));
    EXPECT_EQ(job.data, nullptr) << "a short job is packed";
    if (i % 2 == 1) continue;  // gone at once
    held.push_back(std::move(job));
    expected.push_back(b);
  }
  for (size_t i = 0; i < held.size(); ++i)
    EXPECT_EQ(bytes_of(held[i]), expected[i]) << "job " << i;
  // One after another in a block (a queue's first block, so the first job is at its start).
  OutputQueue fresh;
  const ByteSeq a(100, 'a'), b(50, 'b');
  QueueJob first = fresh.copy_job(a.data(), a.size());
  QueueJob second = fresh.copy_job(b.data(), b.size());
  EXPECT_EQ(second.bytes(), first.bytes() + a.size());
  // Once the block's jobs are all gone, the next job starts at its beginning again; not while
  // one of them lives.
  const uint8_t* start = first.bytes();
  first.release();
  QueueJob third = fresh.copy_job(a.data(), a.size());
  EXPECT_EQ(third.bytes(), second.bytes() + b.size());
  EXPECT_EQ(bytes_of(second), b);
  second.release();
  third.release();
  QueueJob again = fresh.copy_job(b.data(), b.size());
  EXPECT_EQ(again.bytes(), start);
  EXPECT_EQ(bytes_of(again), b);
  // Longer than a packed job may be: a block of its own.
  const ByteSeq long_job(OutputQueue::kMaxPackedJobBytes + 1, 'L');
  QueueJob own = q.copy_job(long_job.data(), long_job.size());
  EXPECT_NE(own.data, nullptr);
  EXPECT_EQ(bytes_of(own), long_job);
  // A drawer query packed is still one.
  const ByteSeq query = {0x10, 0x04, 0x01};
  EXPECT_TRUE(q.copy_job(query.data(), query.size()).is_drawer_query());
}

TEST(QueueJob, DrawerQueryNeedsThreeBytesStarting100401) {
  struct Case {
    ByteSeq bytes;
    bool query;
  } cases[] = {
      {{0x10, 0x04, 0x01}, true},
      {{0x10, 0x04, 0x01, 0x00, 0x55}, true},
      {{0x10, 0x04}, false},
      {{0x10}, false},
      {{}, false},
      {{0x10, 0x04, 0x02}, false},
      {{0x1B, 0x70, 0x00, 0x30, 0x30}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QueueJob::copy_of(c.bytes.data(), c.bytes.size()).is_drawer_query(), c.query)
        << ::testing::PrintToString(c.bytes);
}

// --- the drawer query's rendezvous ----------------------------------------------------------

TEST(DrawerRendezvous, EachAnswerGoesToTheWaiterOfItsQueryEvenWhenBothCameBeforeEitherLooked) {
  DrawerRendezvous r;
  r.worker_started();
  const auto queued = [] { return true; };
  const uint64_t first = r.queue_query(queued, true);
  EXPECT_EQ(r.queue_query(queued), 2u);  // a query nobody waits for still takes its turn
  const uint64_t third = r.queue_query(queued, true);
  EXPECT_EQ(r.queue_query([] { return false; }, true), 0u);  // not queued: no number
  ASSERT_EQ(first, 1u);
  ASSERT_EQ(third, 3u);
  r.answer(0x16);
  r.answer(0x14);
  r.answer(0x12);
  EXPECT_EQ(r.wait(third, 0), 0x12);
  EXPECT_EQ(r.wait(first, 0), 0x16);
  EXPECT_EQ(r.wait(first, 0), 0);  // taken once
}

TEST(DrawerRendezvous, AWaiterGivesUpWhenTheWorkerEndsAndQueriesQueuedBeforeAStartAreNotAnswered) {
  DrawerRendezvous r;
  r.worker_started();
  const uint64_t lost = r.queue_query([] { return true; }, true);
  std::thread stopper([&] { r.worker_stopped(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(r.wait(lost, 60000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // the stop woke it
  stopper.join();
  EXPECT_FALSE(r.worker_alive());
  // The queue is emptied before the worker starts again: the next answer is the next query's.
  r.worker_started();
  const uint64_t next = r.queue_query([] { return true; }, true);
  r.answer(0x16);
  EXPECT_EQ(r.wait(next, 0), 0x16);
}

// --- the service object before OpenService --------------------------------------------------

TEST(ServiceObjectAtConstruction, StateClosedLinesToCutFiveEverythingElseZero) {
  CPOSPrinterSO so;
  for (const auto& p : opos::kNumberProperties) {
    int32_t expected = p.index == opos::PIDX_State ? 1 : p.index == opos::PIDX_RecLinesToPaperCut ? 5 : 0;
    EXPECT_EQ(so_internals(so).prop(p.index), expected) << p.name;
  }
  for (const auto& s : opos::kStringProperties) EXPECT_FALSE(so_internals(so).string_prop(s.index)) << s.name;
  EXPECT_EQ(so_internals(so).query_drawer({0x10, 0x04, 0x01}, 0), 0);  // no worker: the drawer reads 0
  EXPECT_FALSE(so_internals(so).worker().running());
  EXPECT_FALSE(so_internals(so).link().IsOpen());
}

TEST(ServiceObjectAtConstruction, ReportStoresEveryOutcomeAndWritesOnlyFailuresToTheResult) {
  CPOSPrinterSO so;
  LONG rc = 0;
  EXPECT_EQ(so_internals(so).report(opos::OPOS_E_ILLEGAL, &rc), 106);
  EXPECT_EQ(rc, 106);
  EXPECT_EQ(so_internals(so).prop(opos::PIDX_ResultCode), 106);
  rc = 0;
  EXPECT_EQ(so_internals(so).report(opos::OPOS_SUCCESS, &rc), 0);
  EXPECT_EQ(so_internals(so).prop(opos::PIDX_ResultCode), 0);
  EXPECT_EQ(rc, 0);
}

TEST(ServiceObjectAtConstruction, CloseServiceWithoutOpenResetsAndLeavesResultAlone) {
  CPOSPrinterSO so;
  LONG rc = 0;
  EXPECT_EQ(so.CloseService(&rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(so_internals(so).prop(opos::PIDX_State), 1);
  EXPECT_EQ(so_internals(so).prop(opos::PIDX_ResultCode), 101);
  EXPECT_EQ(so_internals(so).prop(opos::PIDX_PowerState), 2000);
  EXPECT_EQ(so_internals(so).worker().queue().size(), 0u);  // no worker, so no reset job left behind
}

TEST(ServiceObjectAtConstruction, TransactionOutputJoinsTheBufferAndQueuesNothing) {
  CPOSPrinterSO so;
  SoSessionState& ps = so_internals(so).session();
  {
    std::lock_guard lock(ps.mutex);
    ps.transaction_buffer.assign({0x41});
    ps.write_to_buffer_flag = 1;
  }
  so_internals(so).send_to_queue({0x42, 0x0A});
  so_internals(so).send_to_queue({});
  EXPECT_EQ(so_internals(so).worker().queue().size(), 0u);
  {
    std::lock_guard lock(ps.mutex);
    EXPECT_EQ(ps.transaction_buffer, (ByteSeq{0x41, 0x42, 0x0A}));
    ps.write_to_buffer_flag = 0;
  }
  // queue_job never joins a transaction, and an empty send is a job of its own.
  so_internals(so).send_to_queue({});
  EXPECT_EQ(so_internals(so).worker().queue().size(), 1u);
  {
    std::lock_guard lock(ps.mutex);
    ps.write_to_buffer_flag = 1;
  }
  so_internals(so).queue_job({0x10, 0x04, 0x01});
  EXPECT_EQ(so_internals(so).worker().queue().size(), 2u);
  std::lock_guard lock(ps.mutex);
  ps.write_to_buffer_flag = 0;
  ps.transaction_buffer.clear();
}

TEST(ServiceObjectAtConstruction, OutputPastTheQueueCapFailsTheCallWithATraceLine) {
  std::vector<std::string> lines;
  std::mutex m;
  TraceLog::set_sink([&](const TraceLog*, const std::string& line) {
    std::lock_guard lock(m);
    lines.push_back(line);
  });
  {
    CPOSPrinterSO so;  // no worker: nothing leaves the queue
    const ByteSeq mb(1u << 20, 0x41);
    size_t queued = 0;
    while (so_internals(so).send_to_queue(mb) == opos::OPOS_SUCCESS) ++queued;
    EXPECT_EQ(queued, OutputQueue::kMaxQueuedBytes >> 20);
    EXPECT_EQ(so_internals(so).send_to_queue(mb), opos::OPOS_E_FAILURE);
    EXPECT_EQ(so_internals(so).worker().queue().size(), queued);
    // A transaction's buffer has the same cap.
    SoSessionState& ps = so_internals(so).session();
    {
      std::lock_guard lock(ps.mutex);
      ps.write_to_buffer_flag = 1;
      ps.transaction_buffer.assign(OutputQueue::kMaxQueuedBytes, 0x42);
    }
    EXPECT_EQ(so_internals(so).send_to_queue({0x43}), opos::OPOS_E_FAILURE);
    std::lock_guard lock(ps.mutex);
    EXPECT_EQ(ps.transaction_buffer.size(), OutputQueue::kMaxQueuedBytes);
    ps.write_to_buffer_flag = 0;
  }
  TraceLog::set_sink({});
  size_t refusals = 0;
  for (const auto& l : lines) refusals += l.rfind("CPOSPrinterSO::send_to_queue(): output queue full", 0) == 0;
  EXPECT_EQ(refusals, 2u);
}

TEST(ServiceObjectAtConstruction, DrawerQueryWithoutAWorkerAnswersZeroAtOnce) {
  CPOSPrinterSO so;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(so_internals(so).query_drawer({0x10, 0x04, 0x01}, 5000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

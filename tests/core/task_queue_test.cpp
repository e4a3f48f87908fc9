// The event loops' task queue: order, one wake-up per burst, batches, failures
// that must not escape, and tasks that post again from their destructors.
#include "common/task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qav {
namespace {

// A stand-in event thread: counts the wake-ups asked for and runs the queue
// when told.
struct Harness {
  int wakes = 0;
  bool wakeWorks = true;
  std::vector<std::string> reports;
  TaskQueue queue{[this] {
                    ++wakes;
                    return wakeWorks;
                  },
                  [this](const std::string& line) { reports.push_back(line); }};
};

// Runs `body` on a thread of its own and fails instead of hanging when it
// does not finish: a task destroyed under the queue's lock deadlocks.
void finishesInTime(const std::function<void()>& body) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&body, done = std::move(done)]() mutable {
    body();
    done.set_value();
  });
  if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    worker.detach();
    FAIL() << "deadlocked: a task was destroyed while the queue's lock was held";
  }
  worker.join();
}

// Posts to `queue` when destroyed, as a task's capture may.
struct PostsWhenDestroyed {
  TaskQueue* queue;
  std::atomic<int>* destroyed;
  ~PostsWhenDestroyed() {
    queue->post([] {});
    ++*destroyed;
  }
};

TEST(TaskQueueTest, ABurstAsksForOneWakeAndRunsInOrder) {
  Harness h;
  std::vector<int> ran;
  for (int i = 0; i < 100; ++i) h.queue.post([&ran, i] { ran.push_back(i); });
  EXPECT_EQ(h.wakes, 1);
  EXPECT_TRUE(ran.empty()) << "nothing runs before the event thread runs the queue";

  h.queue.runQueued();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);

  // The next post after a run asks again.
  h.queue.post([] {});
  EXPECT_EQ(h.wakes, 2);
}

TEST(TaskQueueTest, TasksPostedByATaskWaitForTheNextRun) {
  Harness h;
  std::vector<std::string> ran;
  h.queue.post([&] {
    ran.push_back("first");
    h.queue.post([&] { ran.push_back("posted by first"); });
    h.queue.post([&] { ran.push_back("also posted by first"); });
  });
  h.queue.post([&] { ran.push_back("second"); });

  h.queue.runQueued();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(h.wakes, 2) << "the tasks posted during the run ask for exactly one more";

  h.queue.runQueued();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first",
                                           "also posted by first"}));
  EXPECT_EQ(h.wakes, 2);
}

TEST(TaskQueueTest, AFailedWakeIsAskedForAgain) {
  Harness h;
  h.wakeWorks = false;
  int ran = 0;
  h.queue.post([&] { ++ran; });
  h.queue.post([&] { ++ran; });
  EXPECT_EQ(h.wakes, 2) << "a refused wake-up is not counted as asked for";

  h.wakeWorks = true;
  h.queue.post([&] { ++ran; });
  h.queue.post([&] { ++ran; });
  EXPECT_EQ(h.wakes, 3);
  h.queue.runQueued();
  EXPECT_EQ(ran, 4);

  // Tasks left after a run whose wake-up failed: the run's end asks again.
  h.wakeWorks = false;
  h.queue.post([&] { h.queue.post([&] { ++ran; }); });
  const int before = h.wakes;
  h.queue.runQueued();
  EXPECT_EQ(h.wakes, before + 2) << "once by the post inside the run, once at its end";
  h.wakeWorks = true;
  h.queue.runQueued();
  EXPECT_EQ(ran, 5);
}

TEST(TaskQueueTest, AThrowingTaskIsReportedOnceAndTheRunGoesOn) {
  Harness h;
  std::vector<std::string> ran;
  h.queue.post([&] { ran.push_back("before"); });
  h.queue.post([] { throw std::runtime_error("disk on fire"); });
  h.queue.post([] { throw 42; });
  h.queue.post([&] { ran.push_back("after"); });

  ASSERT_NO_THROW(h.queue.runQueued());
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "after"}));
  ASSERT_EQ(h.reports.size(), 2u);
  EXPECT_EQ(h.reports[0], "Unhandled failure in a task: disk on fire");
  EXPECT_EQ(h.reports[1], "Unhandled failure in a task");
}

TEST(TaskQueueTest, TasksAreDestroyedOutsideTheLock) {
  Harness h;
  std::atomic<int> destroyed{0};
  finishesInTime([&] {
    // After running.
    h.queue.post([p = std::make_shared<PostsWhenDestroyed>(&h.queue, &destroyed)] {});
    h.queue.runQueued();
    EXPECT_EQ(destroyed, 1);
    // Dropped by close().
    h.queue.post([p = std::make_shared<PostsWhenDestroyed>(&h.queue, &destroyed)] {});
    h.queue.close();
    EXPECT_EQ(destroyed, 2);
    // Refused after close().
    h.queue.post([p = std::make_shared<PostsWhenDestroyed>(&h.queue, &destroyed)] {});
    EXPECT_EQ(destroyed, 3);
  });
}

TEST(TaskQueueTest, CloseDropsTasksAndSaysWhetherAWakeIsOutstanding) {
  Harness h;
  EXPECT_FALSE(h.queue.close()) << "nothing was asked for";

  Harness pending;
  int ran = 0;
  pending.queue.post([&] { ++ran; });
  EXPECT_TRUE(pending.queue.close());
  pending.queue.post([&] { ++ran; });
  pending.queue.runQueued();  // the withdrawn wake-up arriving anyway
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(pending.wakes, 1) << "a closed queue asks for nothing";

  // A task that closes the queue ends the run.
  Harness inRun;
  inRun.queue.post([&] { inRun.queue.close(); });
  inRun.queue.post([&] { ++ran; });
  inRun.queue.runQueued();
  EXPECT_EQ(ran, 0);
}

// Posts from several threads while the event thread runs whenever woken:
// every task runs exactly once, each thread's tasks in their order, and no
// wake-up is asked for while one is outstanding.
TEST(TaskQueueTest, PostsFromManyThreadsRunOnceInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  std::mutex m;
  std::condition_variable cv;
  int outstanding = 0;  // wake-ups asked for and not yet run
  bool doubleWake = false;
  TaskQueue queue(
      [&] {
        // Called under the queue's lock; takes only the harness's.
        std::lock_guard lock(m);
        if (outstanding != 0) doubleWake = true;
        ++outstanding;
        cv.notify_one();
        return true;
      },
      nullptr);

  std::vector<std::vector<int>> seen(kThreads);  // touched on the event thread only
  std::atomic<int> total{0};
  std::thread eventThread([&] {
    while (total < kThreads * kPerThread) {
      {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return outstanding > 0; })) return;
        --outstanding;
      }
      queue.runQueued();
    }
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        queue.post([&, t, i] {
          seen[t].push_back(i);
          ++total;
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  eventThread.join();

  EXPECT_FALSE(doubleWake);
  ASSERT_EQ(total, kThreads * kPerThread) << "a wake-up was lost";
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

}  // namespace
}  // namespace qav

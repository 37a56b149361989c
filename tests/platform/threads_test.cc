// Threads and thread messages, as the writer thread and `Close` use them, against the build's own backend.
// Every wait is bounded: a fault fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "platform/scoped_handle.h"

namespace ww::platform {
namespace {

constexpr uint32_t kWriterStack = 4096;
constexpr uint32_t kBoundMs = 20000;

bool WaitFor(const std::atomic<bool>& flag) {
  return test::WaitUntil([&] { return flag.load(); }, kBoundMs);
}

struct Gate {
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::atomic<uint32_t> idSeen{0};
  std::vector<ThreadMessage> messages;  // written by the thread before `finished`
  bool peekedEmpty = false;
};

uint32_t HeldThenReadsMessages(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  gate->idSeen = Backend().CurrentThreadId();
  gate->started = true;
  if (!WaitFor(gate->release)) return 1;
  ThreadMessage message;
  while (Backend().PeekThreadMessage(&message)) gate->messages.push_back(message);
  gate->peekedEmpty = !Backend().PeekThreadMessage(&message);
  gate->finished = true;
  return 0;
}

TEST(Threads, RunsTheRoutineAndReportsItsEnd) {
  Gate gate;
  Handle thread = nullptr;
  uint32_t id = 0;
  ASSERT_TRUE(Backend().StartThread(HeldThenReadsMessages, &gate, kWriterStack, &thread, &id));
  ScopedThread owner;
  owner.Reset(thread, Backend());
  EXPECT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  gate.release = true;
  EXPECT_EQ(Backend().WaitForThread(thread, kBoundMs), WaitResult::kEnded);
  EXPECT_TRUE(gate.finished.load());
  EXPECT_EQ(gate.idSeen.load(), id) << "the id given to the starter is the thread's own";
  EXPECT_NE(id, Backend().CurrentThreadId());
  EXPECT_EQ(Backend().WaitForThread(thread, 0), WaitResult::kEnded) << "an ended thread stays ended";
}

TEST(Threads, MessagesPostedBeforeTheThreadLooksArriveInOrder) {
  Gate gate;
  Handle thread = nullptr;
  uint32_t id = 0;
  ASSERT_TRUE(Backend().StartThread(HeldThenReadsMessages, &gate, kWriterStack, &thread, &id));
  ScopedThread owner;
  owner.Reset(thread, Backend());
  // Posted at once, while the thread may not even have run yet.
  const std::vector<ThreadMessage> sent = {
      {0x0400, 1, -1},
      {0x0401, UINTPTR_MAX, INTPTR_MIN},
      {kWmQuit, 0, 1},
  };
  for (const ThreadMessage& m : sent) EXPECT_TRUE(Backend().PostThreadMessage(id, m.message, m.wParam, m.lParam));
  gate.release = true;
  ASSERT_EQ(Backend().WaitForThread(thread, kBoundMs), WaitResult::kEnded);
  ASSERT_EQ(gate.messages.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(gate.messages[i].message, sent[i].message) << i;
    EXPECT_EQ(gate.messages[i].wParam, sent[i].wParam) << i;
    EXPECT_EQ(gate.messages[i].lParam, sent[i].lParam) << i;
  }
  EXPECT_TRUE(gate.peekedEmpty) << "each message is taken once";
}

// And says why itself, as the thread's last error says it: not with the code of a failure before it.
TEST(Threads, PostingToAnEndedThreadFailsWithAReasonOfItsOwn) {
  Gate gate;
  gate.release = true;
  Handle thread = nullptr;
  uint32_t id = 0;
  ASSERT_TRUE(Backend().StartThread(HeldThenReadsMessages, &gate, kWriterStack, &thread, &id));
  ASSERT_EQ(Backend().WaitForThread(thread, kBoundMs), WaitResult::kEnded);
  test::TempDir folder;
  Handle none = nullptr;
  const CallResult earlier = Backend().CreateFileForWriting((folder.PluginPath() + "missing\\a.wav").c_str(), &none);
  ASSERT_FALSE(earlier);
  const CallResult posted = Backend().PostThreadMessage(id, 0x0400, 0, 0);
  EXPECT_FALSE(posted);
  EXPECT_EQ(posted.code(), Backend().LastError());
  EXPECT_NE(posted.code(), earlier.code());
  Backend().CloseThread(thread);
}

TEST(Threads, WaitTimesOutWhileTheThreadRuns) {
  Gate gate;
  Handle thread = nullptr;
  uint32_t id = 0;
  ASSERT_TRUE(Backend().StartThread(HeldThenReadsMessages, &gate, kWriterStack, &thread, &id));
  ScopedThread owner;
  owner.Reset(thread, Backend());
  ASSERT_TRUE(WaitFor(gate.started));
  EXPECT_EQ(Backend().WaitForThread(thread, 0), WaitResult::kTimedOut);
  EXPECT_EQ(Backend().WaitForThread(thread, 30), WaitResult::kTimedOut);
  EXPECT_FALSE(gate.finished.load());
  gate.release = true;
  EXPECT_EQ(Backend().WaitForThread(thread, kBoundMs), WaitResult::kEnded);
}

TEST(Threads, ClosingTheHandleOfARunningThreadLetsItFinish) {
  auto gate = std::make_unique<Gate>();
  Handle thread = nullptr;
  uint32_t id = 0;
  ASSERT_TRUE(Backend().StartThread(HeldThenReadsMessages, gate.get(), kWriterStack, &thread, &id));
  ASSERT_TRUE(WaitFor(gate->started));
  Backend().CloseThread(thread);
  // The thread still has its queue and its routine.
  EXPECT_TRUE(Backend().PostThreadMessage(id, 0x0400, 5, 6));
  gate->release = true;
  ASSERT_TRUE(WaitFor(gate->finished));
  ASSERT_EQ(gate->messages.size(), 1u);
  EXPECT_EQ(gate->messages[0].wParam, 5u);
  // Its end cannot be waited for any more; give it a moment to leave before its gate goes.
  test::WaitUntil([&] { return !Backend().PostThreadMessage(id, 0x0400, 0, 0); }, kBoundMs);
}

TEST(Threads, AThreadGetsItsQueueWhenItFirstLooksAtIt) {
  std::atomic<uint32_t> id{0};
  std::atomic<bool> peekedOnce{false};
  std::atomic<bool> mayRead{false};
  std::atomic<bool> gotIt{false};
  // A thread that was not started by the platform (as the host's own threads are not).
  std::thread other([&] {
    id = Backend().CurrentThreadId();
    if (!WaitFor(mayRead)) return;
    ThreadMessage message;
    Backend().PeekThreadMessage(&message);
    peekedOnce = true;
    gotIt = test::WaitUntil([&] { return Backend().PeekThreadMessage(&message) && message.message == 0x0402; },
                            kBoundMs);
  });
  if (!test::WaitUntil([&] { return id.load() != 0; }, 10000)) {
    mayRead = true;
    other.join();
    FAIL() << "a thread not started by the platform got no id";
  }
  EXPECT_FALSE(Backend().PostThreadMessage(id, 0x0402, 0, 0)) << "no queue before the thread looks at one";
  mayRead = true;
  EXPECT_TRUE(WaitFor(peekedOnce));
  EXPECT_TRUE(Backend().PostThreadMessage(id, 0x0402, 0, 0));
  other.join();
  EXPECT_TRUE(gotIt.load());
}

TEST(Threads, EmptyQueueGivesNothing) {
  ThreadMessage message{7, 8, 9};
  EXPECT_FALSE(Backend().PeekThreadMessage(&message));
  EXPECT_EQ(message.message, 7u);
}

TEST(Threads, IdsAreStableAndDistinct) {
  const uint32_t mine = Backend().CurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(Backend().CurrentThreadId(), mine);
  uint32_t others[2] = {0, 0};
  std::thread a([&] { others[0] = Backend().CurrentThreadId(); });
  std::thread b([&] { others[1] = Backend().CurrentThreadId(); });
  a.join();
  b.join();
  EXPECT_NE(others[0], 0u);
  EXPECT_NE(others[0], mine);
  EXPECT_NE(others[1], mine);
  EXPECT_NE(others[0], others[1]);
}

TEST(Threads, SleepSleepsAtLeastAboutThatLong) {
  const auto before = std::chrono::steady_clock::now();
  Backend().Sleep(20);
  // A lower bound only (Windows' timer may wake up to one tick early); nothing is said about speed.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(10));
}

TEST(Threads, TickCountCountsTheMillisecondsThatPass) {
  const uint32_t before = Backend().TickCount();
  const auto start = std::chrono::steady_clock::now();
  Backend().Sleep(60);
  const uint32_t after = Backend().TickCount();
  const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The count may run in steps of a timer tick (about 16 ms on Windows); it never runs backwards.
  EXPECT_GE(after - before, 40u);
  EXPECT_LE(after - before, static_cast<uint32_t>(passed.count()) + 20u);
}

}  // namespace
}  // namespace ww::platform

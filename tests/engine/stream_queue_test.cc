#include "engine/stream_queue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/heap_in_use.h"

namespace ww {
namespace {

static_assert(offsetof(PendingStream, tag) == 2048 && offsetof(PendingStream, sampleRate) == 2052 &&
                  offsetof(PendingStream, channels) == 2056 && offsetof(PendingStream, bitsPerSample) == 2058,
              "PendingStream field order");

// Record number n differs from every other in every field, and its path fills the whole buffer, so a
// record moved short or misplaced shows byte for byte.
PendingStream Record(uint32_t n) {
  PendingStream record;
  for (uint32_t i = 0; i < kPathCapacity - 1; ++i) record.sourcePath[i] = static_cast<char>('A' + (n * 7 + i) % 26);
  record.sourcePath[kPathCapacity - 1] = '\0';
  record.tag = 0x1000 + n;
  record.sampleRate = 8000 * n;
  record.channels = static_cast<uint16_t>(n);
  record.bitsPerSample = static_cast<uint16_t>(8 + n);
  return record;
}

struct QueueCase {
  const char* name;
  // A: append the next record (numbered from 1), H: RemoveHead, a digit: RemoveAt that index, C: Clear.
  const char* operations;
  std::vector<uint32_t> remaining;  // record numbers, head first
  uint32_t capacity;
};

void PrintTo(const QueueCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class StreamQueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(StreamQueueTest, HoldsTheRecordsInOrder) {
  const QueueCase& c = GetParam();
  StreamQueue queue;
  uint32_t next = 1;
  for (const char* op = c.operations; *op != '\0'; ++op) {
    const uint32_t capacityBefore = queue.Capacity();
    const PendingStream* storageBefore = queue.Storage();
    switch (*op) {
      case 'A': {
        const PendingStream record = Record(next++);
        ASSERT_TRUE(queue.Append(record));
        break;
      }
      case 'H': queue.RemoveHead(); break;
      case 'C': queue.Clear(); break;
      default:
        ASSERT_TRUE(*op >= '0' && *op <= '9') << "unknown operation " << *op;
        queue.RemoveAt(static_cast<uint32_t>(*op - '0'));
    }
    ASSERT_LE(queue.Count(), queue.Capacity());
    // Storage only moves when it grows, and it grows only when full, by exactly 3 records.
    if (queue.Capacity() == capacityBefore) {
      EXPECT_EQ(queue.Storage(), storageBefore) << "after " << *op;
    } else {
      EXPECT_EQ(*op, 'A');
      EXPECT_EQ(queue.Capacity(), capacityBefore + 3);
    }
  }
  EXPECT_EQ(queue.Capacity(), c.capacity);
  ASSERT_EQ(queue.Count(), c.remaining.size());
  for (size_t i = 0; i < c.remaining.size(); ++i) {
    const PendingStream expected = Record(c.remaining[i]);
    EXPECT_EQ(std::memcmp(&queue.At(i), &expected, sizeof expected), 0) << "position " << i;
  }
  if (!c.remaining.empty()) {
    EXPECT_EQ(queue.Head().tag, 0x1000 + c.remaining[0]);
  }
  if (c.capacity == 0) {
    EXPECT_EQ(queue.Storage(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, StreamQueueTest,
    ::testing::Values(QueueCase{"NeverUsed", "", {}, 0},
                      QueueCase{"FirstAppendMakesRoomForThree", "A", {1}, 3},
                      QueueCase{"ThirdAppendStillFits", "AAA", {1, 2, 3}, 3},
                      QueueCase{"FourthAppendGrowsToSix", "AAAA", {1, 2, 3, 4}, 6},
                      QueueCase{"SeventhAppendGrowsToNine", "AAAAAAA", {1, 2, 3, 4, 5, 6, 7}, 9},
                      QueueCase{"RemoveHeadOfTwoLeavesTheSecond", "AAH", {2}, 3},
                      QueueCase{"RemoveHeadMovesEveryFollower", "AAAAAHH", {3, 4, 5}, 6},
                      // The followers of a full queue reach the end of its storage: none is read past it.
                      QueueCase{"RemoveHeadOfAFullQueue", "AAAH", {2, 3}, 3},
                      QueueCase{"RemoveAtTheTailUndoesIt", "AAA2", {1, 2}, 3},
                      QueueCase{"AppendAfterRemovingTheTailReusesTheSlot", "AAA2A", {1, 2, 4}, 3},
                      QueueCase{"RemoveAtTheHeadMovesEveryFollower", "AAAA0", {2, 3, 4}, 6},
                      // As RemoveHead: the followers of a full queue reach the end of its storage.
                      QueueCase{"RemoveAtTheMiddleOfAFullQueue", "AAA1", {1, 3}, 3},
                      QueueCase{"ClearKeepsTheStorage", "AAAAC", {}, 6},
                      QueueCase{"ClearThenAppendDoesNotGrow", "AAAACAAA", {5, 6, 7}, 6},
                      QueueCase{"RemoveHeadOnEmptyQueueChangesNothing", "AHH", {}, 3},
                      QueueCase{"RemoveAtPastTheEndChangesNothing", "AA2", {1, 2}, 3},
                      QueueCase{"RemoveAtOnEmptyQueueChangesNothing", "0", {}, 0}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// A queue's storage goes with it: a host that announces streams through many objects in one session must not
// leave their records behind.
TEST(StreamQueueStorage, IsGivenBackWithTheQueue) {
  if (test::HeapBytesInUse() < 0) GTEST_SKIP() << "this build cannot read what the heap holds";
  constexpr int kQueues = 50;
  constexpr uint32_t kRecords = 30;  // some 60 KB each
  const PendingStream record = Record(1);
  const int64_t before = test::HeapBytesInUse();
  for (int i = 0; i < kQueues; ++i) {
    StreamQueue queue;
    for (uint32_t n = 0; n < kRecords; ++n) ASSERT_TRUE(queue.Append(record));
  }
  // What the loop would leave behind if every queue kept its storage, against a little that others hold.
  const int64_t kept = test::HeapBytesInUse() - before;
  EXPECT_LT(kept, int64_t{kQueues} * kRecords * static_cast<int64_t>(sizeof(PendingStream)) / 10);
}

}  // namespace
}  // namespace ww

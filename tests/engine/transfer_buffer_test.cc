#include "engine/transfer_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "engine/pause_gate.h"
#include "hostlib/raw_abi.h"
#include "support/fake_platform.h"

namespace ww {
namespace {

using test::FakePlatform;

ptrdiff_t OffsetOf(const TransferBuffer& buffer, const void* field) {
  return static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&buffer);
}

TEST(TransferBufferLayout, FieldsSitWhereTheHostReadsThem) {
  // Made over memory that held something else, as the writer's stack does: what the host reads of the
  // object is only zero where the object itself makes it so.
  alignas(TransferBuffer) uint8_t storage[sizeof(TransferBuffer)];
  std::memset(storage, 0xA5, sizeof storage);
  TransferBuffer& buffer = *new (storage) TransferBuffer;
  const ptrdiff_t word = sizeof(void*);  // 4 on the host's 32-bit build
  EXPECT_EQ(OffsetOf(buffer, &buffer.lockedData), word);
  EXPECT_EQ(OffsetOf(buffer, &buffer.memory), 2 * word);
  EXPECT_EQ(OffsetOf(buffer, &buffer.flags), 3 * word);
  EXPECT_EQ(OffsetOf(buffer, &buffer.hostField), 3 * word + 4);
  EXPECT_EQ(OffsetOf(buffer, &buffer.streamId), 3 * word + 8);
  EXPECT_EQ(OffsetOf(buffer, &buffer.size), 3 * word + 12);
  EXPECT_EQ(OffsetOf(buffer, &buffer.reserved), 3 * word + 16);
  // Everything the plug-in's own instance holds starts at zero.
  EXPECT_EQ(buffer.lockedData, nullptr);
  EXPECT_EQ(buffer.memory, nullptr);
  EXPECT_EQ(buffer.flags | buffer.hostField | buffer.streamId | buffer.size, 0u);
  // The host's declaration runs on for 16 bytes after `size`.
  const uint8_t zeros[16] = {};
  EXPECT_EQ(std::memcmp(storage + 3 * word + 16, zeros, 16), 0);
  buffer.~TransferBuffer();
}

TEST(TransferBuffer, AllocateGivesAZeroFilledBlockAndItsSize) {
  FakePlatform system{test::Backing::kInMemory};
  TransferBuffer buffer;
  TransferBuffer& host = buffer;  // the host calls through the table
  const platform::Handle block = host.Allocate(32768);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(buffer.memory, block);
  EXPECT_EQ(buffer.size, 32768u);
  uint32_t size = 0;
  EXPECT_EQ(host.GetSize(&size), 32768u);
  EXPECT_EQ(size, 32768u);

  auto* data = static_cast<uint8_t*>(host.Lock());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(buffer.lockedData, data);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 32768), std::vector<uint8_t>(32768, 0));
  EXPECT_EQ(system.LockedMovableBlocks(), 1);
  EXPECT_EQ(host.Unlock(), 0);
  EXPECT_EQ(buffer.lockedData, nullptr);
  EXPECT_EQ(system.LockedMovableBlocks(), 0);
}

TEST(TransferBuffer, SecondAllocateFreesTheFirstBlock) {
  FakePlatform system{test::Backing::kInMemory};
  TransferBuffer buffer;
  const platform::Handle first = buffer.Allocate(100);
  const platform::Handle second = buffer.Allocate(200);
  EXPECT_FALSE(system.IsLiveMovable(first));
  EXPECT_TRUE(system.IsLiveMovable(second));
  EXPECT_EQ(buffer.memory, second);
  EXPECT_EQ(buffer.size, 200u);
  EXPECT_EQ(buffer.BlockSize(), 200u);
  EXPECT_EQ(system.LiveMovableBlocks(), 1);
  // What the host delivers goes into `size`; the block stays as allocated.
  buffer.size = 7;
  EXPECT_EQ(buffer.BlockSize(), 200u);
  buffer.Allocate(50);
  EXPECT_EQ(buffer.BlockSize(), 50u);
}

TEST(TransferBuffer, AllocateWhileLockedUnlocksFirst) {
  FakePlatform system{test::Backing::kInMemory};
  TransferBuffer buffer;
  buffer.Allocate(100);
  ASSERT_NE(buffer.Lock(), nullptr);
  buffer.Allocate(50);
  EXPECT_EQ(buffer.lockedData, nullptr);
  EXPECT_EQ(system.LockedMovableBlocks(), 0);
  EXPECT_EQ(system.LiveMovableBlocks(), 1);
  EXPECT_EQ(system.MovableBytes(buffer.memory), std::vector<uint8_t>(50, 0));
}

TEST(TransferBuffer, FailedAllocationKeepsTheSizeAndLocksNothing) {
  FakePlatform system{test::Backing::kInMemory};
  TransferBuffer buffer;
  system.AddRule(test::FailAlways(test::Call::kAllocateMovable));
  EXPECT_EQ(buffer.Allocate(4096), nullptr);
  EXPECT_EQ(buffer.memory, nullptr);
  EXPECT_EQ(buffer.size, 4096u);
  EXPECT_EQ(buffer.BlockSize(), 0u) << "no block, nothing to read";
  EXPECT_EQ(buffer.Lock(), nullptr);
  EXPECT_EQ(buffer.lockedData, nullptr);
}

// The writer's own calls hand back the code of the call that failed; the host's slots leave it as the
// thread's last error, where the host reads it; with no block, no lock is tried and no code is made up.
TEST(TransferBuffer, TheWritersCallsReturnTheCodeOfTheFailedCall) {
  FakePlatform system{test::Backing::kInMemory};
  TransferBuffer buffer;
  const platform::CallResult noBlock = buffer.LockBlock();
  EXPECT_FALSE(noBlock);
  EXPECT_EQ(noBlock.code(), 0u);
  EXPECT_EQ(system.CallCount(test::Call::kLockMovable), 0u);
  system.AddRule(test::FaultRule{test::Call::kAllocateMovable, 1, false, 0x20007101, nullptr});
  system.AddRule(test::FaultRule{test::Call::kLockMovable, 1, false, 0x20007102, nullptr});
  const platform::CallResult allocated = buffer.AllocateBlock(64);
  EXPECT_FALSE(allocated);
  EXPECT_EQ(allocated.code(), 0x20007101u);
  ASSERT_NE(buffer.Allocate(64), nullptr);
  const platform::CallResult locked = buffer.LockBlock();
  EXPECT_FALSE(locked);
  EXPECT_EQ(locked.code(), 0x20007102u);
  EXPECT_EQ(buffer.lockedData, nullptr);
  EXPECT_EQ(system.LastError(), 0x20007102u) << "left for the host too";
  ASSERT_TRUE(buffer.LockBlock());
  EXPECT_NE(buffer.lockedData, nullptr);
  EXPECT_EQ(buffer.Unlock(), 0);
}

TEST(TransferBuffer, DestructionFreesTheBlockLockedOrNot) {
  FakePlatform system{test::Backing::kInMemory};
  {
    TransferBuffer unlocked;
    unlocked.Allocate(64);
    static_cast<uint8_t*>(unlocked.Lock())[0] = 7;
    unlocked.Unlock();
    TransferBuffer locked;
    locked.Allocate(64);
    ASSERT_NE(locked.Lock(), nullptr);
    EXPECT_EQ(system.LiveMovableBlocks(), 2);
  }
  EXPECT_EQ(system.LiveMovableBlocks(), 0);
}

// What the host gets back from the slots when there is nothing to act on: Release through a null object
// succeeds, and an Unlock without a block leaves nothing locked, as the system's unlock of a block it has
// let go of says.
TEST(TransferBuffer, SlotsWithoutAnObjectOrABlockAnswerAsTheSystemWould) {
  FakePlatform system{test::Backing::kInMemory};
  TransferBuffer buffer;
  auto* raw = reinterpret_cast<host::RawTransferBuffer*>(&buffer);
  EXPECT_EQ(reinterpret_cast<host::NoArgFn>(raw->table[host::kTransferRelease])(nullptr), 0);
  EXPECT_EQ(host::LockBlock(raw), nullptr);
  EXPECT_EQ(host::UnlockBlock(raw), 0);
  EXPECT_EQ(system.LockedMovableBlocks(), 0);
}

TEST(TransferBuffer, ReleaseFreesAHeapInstanceAndItsBlock) {
  FakePlatform system{test::Backing::kInMemory};
  auto* buffer = new TransferBuffer;
  buffer->Allocate(64);
  buffer->Lock();
  EXPECT_EQ(buffer->Release(), 0);  // the object itself is gone: a leak or double free shows under ASan
  EXPECT_EQ(system.LiveMovableBlocks(), 0);
}

TEST(PauseGate, CountsPausesAndLetsGoOnlyWhenAllAreUndone) {
  PauseGate gate;
  gate.Pause();
  gate.Pause();
  EXPECT_EQ(gate.Depth(), 2u);
  gate.Resume();
  EXPECT_EQ(gate.Depth(), 1u);
  gate.Resume();
  gate.Resume();  // one too many changes nothing
  EXPECT_EQ(gate.Depth(), 0u);
  gate.WaitWhilePaused();  // returns at once when nothing is outstanding
  gate.Pause();
  gate.Pause();
  gate.Pause();
  gate.ResumeAll();
  EXPECT_EQ(gate.Depth(), 0u);
  gate.WaitWhilePaused();
}

}  // namespace
}  // namespace ww

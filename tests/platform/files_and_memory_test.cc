// Files for writing and the two kinds of memory block, against the build's own backend.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/scoped_handle.h"
#include "support/call_results.h"
#include "support/temp_dir.h"

namespace ww::platform {
namespace {

// Runs the build's backend directly through Backend() and judges it by what ends up on disk or in
// memory. The file tests work in a folder of their own: they create a file there, write and move
// within it through the handle, close it, and only then read the bytes back. The position belongs
// to the open handle, so the order of seeks and writes decides the expected text. The failure
// tests check both the code returned with the call and the calling thread's last error. The block
// tests fill memory through one lock or block and look for the pattern, or for untouched zeros,
// through another.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// True only when the call succeeded and reported the whole text as written. The count starts at a
// value no text here has as its length, so a backend that left it unset would fail the comparison.
bool Write(Handle file, const std::string& text) {
  uint32_t written = 0xDEADu;
  const CallResult wrote = Backend().WriteFile(file, text.data(), static_cast<uint32_t>(text.size()), &written);
  return wrote.ok() && written == text.size();
}

uint32_t SizeOf(Handle file) {
  // Starts far from any size expected here, so a call that reports success without storing a size
  // shows up as a wrong number. The check below is an EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  uint32_t size = 0xDEADBEEFu;
  EXPECT_TRUE(Backend().GetFileSize(file, &size));
  return size;
}

TEST(Files, CreateWriteMeasureClose) {
  test::TempDir folder;
  // The plug-in's form of the path, '\' separators and all.
  Handle file = test::CreatedFile(Backend(), (folder.PluginPath() + "a.wav").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(SizeOf(file), 0u);
  ASSERT_TRUE(Write(file, "RIFF"));
  ASSERT_TRUE(Write(file, "-data-"));
  EXPECT_EQ(SizeOf(file), 10u);
  EXPECT_TRUE(Backend().CloseFile(file));
  EXPECT_EQ(folder.List(), std::vector<std::string>{"a.wav"});
  EXPECT_EQ(folder.Read("a.wav"), Bytes("RIFF-data-"));
}

TEST(Files, SeekToStartOverwritesWithoutCuttingTheRest) {
  test::TempDir folder;
  Handle file = test::CreatedFile(Backend(), (folder.PluginPath() + "a.wav").c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Write(file, "0123456789"));
  ASSERT_TRUE(Backend().SeekToStart(file));
  // The three bytes replace "012" and leave the position at 3, giving "abc3456789". The second
  // seek goes back to 0, so "A" replaces only the "a".
  ASSERT_TRUE(Write(file, "abc"));
  EXPECT_EQ(SizeOf(file), 10u);
  ASSERT_TRUE(Backend().SeekToStart(file));
  ASSERT_TRUE(Write(file, "A"));
  EXPECT_TRUE(Backend().CloseFile(file));
  EXPECT_EQ(folder.Read("a.wav"), Bytes("Abc3456789"));
}

TEST(Files, SeekToEndMakesTheNextWriteAppend) {
  test::TempDir folder;
  Handle file = test::CreatedFile(Backend(), (folder.PluginPath() + "a.wav").c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Write(file, "0123456789"));
  ASSERT_TRUE(Backend().SeekToStart(file));
  ASSERT_TRUE(Write(file, "ab"));
  // After "ab" the position is 2. Without this move "XY" would replace "23" and the size would
  // stay 10 instead of becoming 12.
  ASSERT_TRUE(Backend().SeekToEnd(file));
  ASSERT_TRUE(Write(file, "XY"));
  EXPECT_EQ(SizeOf(file), 12u);
  // Already at the end: it stays there.
  ASSERT_TRUE(Backend().SeekToEnd(file));
  ASSERT_TRUE(Write(file, "Z"));
  EXPECT_TRUE(Backend().CloseFile(file));
  EXPECT_EQ(folder.Read("a.wav"), Bytes("ab23456789XYZ"));
}

// A part cut back after a write that stopped inside a frame: the file ends there, wherever the position was,
// and the next write appends at the new end.
TEST(Files, TruncateEndsTheFileThereAndTheNextWriteAppends) {
  test::TempDir folder;
  Handle file = test::CreatedFile(Backend(), (folder.PluginPath() + "a.wav").c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(Write(file, "0123456789"));
  ASSERT_TRUE(Backend().SeekToStart(file));
  // The position is 0 here, before the cut. The cut to 6 must also move it to 6: if it stayed at
  // 0, the next write would give "ab2345" instead of "012345ab".
  ASSERT_TRUE(Backend().TruncateFile(file, 6));
  EXPECT_EQ(SizeOf(file), 6u);
  ASSERT_TRUE(Write(file, "ab"));
  // Past the end is no cut: the file would grow, which the writer never asks for.
  ASSERT_TRUE(Backend().TruncateFile(file, 8));
  // The file held 6 bytes plus the 2 of "ab", so the cut to 8 was a cut at its exact end and must
  // change nothing.
  EXPECT_EQ(SizeOf(file), 8u);
  EXPECT_TRUE(Backend().CloseFile(file));
  EXPECT_EQ(folder.Read("a.wav"), Bytes("012345ab"));
}

TEST(Files, ExistingFileIsTruncated) {
  test::TempDir folder;
  {
    // The stream lives in a block of its own so that it is flushed and closed before the backend
    // creates the same name.
    std::ofstream old(folder.NativePath("a.wav"), std::ios::binary);
    old << std::string(100, 'o');
  }
  Handle file = test::CreatedFile(Backend(), (folder.PluginPath() + "a.wav").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(SizeOf(file), 0u);
  ASSERT_TRUE(Write(file, "new"));
  EXPECT_TRUE(Backend().CloseFile(file));
  EXPECT_EQ(folder.Read("a.wav"), Bytes("new"));
}

TEST(Files, EmptyWriteSucceedsAndWritesNothing) {
  test::TempDir folder;
  Handle file = test::CreatedFile(Backend(), (folder.PluginPath() + "a.wav").c_str());
  ASSERT_NE(file, nullptr);
  // Starts nonzero, so the check for 0 proves that the call stored a count even though it had
  // nothing to write.
  uint32_t written = 77;
  const char byte = 'x';
  EXPECT_TRUE(Backend().WriteFile(file, &byte, 0, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(SizeOf(file), 0u);
  EXPECT_TRUE(Backend().CloseFile(file));
}

// One path at which creation must fail. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct RefusedCreationCase {
  const char* name;
  const char* inFolder;  // the path below the test's folder
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const RefusedCreationCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class FilesRefusedCreation : public ::testing::TestWithParam<RefusedCreationCase> {};

TEST_P(FilesRefusedCreation, FailsWhereNoFileCanBe) {
  const RefusedCreationCase& c = GetParam();
  test::TempDir folder;
  // The temporary stream closes at the end of the statement, leaving a plain file for the case
  // that uses it as a folder.
  std::ofstream(folder.NativePath("sub.marker")) << "x";
  // Any non-null value will do: the null check after the call then proves that the failure cleared
  // the handle, not that it was null from the start.
  Handle file = &file;
  const CallResult made = Backend().CreateFileForWriting((folder.PluginPath() + c.inFolder).c_str(), &file);
  EXPECT_FALSE(made);
  EXPECT_EQ(file, nullptr);
  if (file != nullptr) {
    EXPECT_TRUE(Backend().CloseFile(file));
  }
  // The system says why, with the call and as the thread's last error, in words that fit on one line after
  // ours.
  const uint32_t code = made.code();
  EXPECT_EQ(Backend().LastError(), code);
  EXPECT_NE(code, 0u);
  char text[512];
  const uint32_t length = Backend().DescribeError(code, text, sizeof text);
  ASSERT_GT(length, 0u) << "no text for error " << code;
  EXPECT_EQ(std::strlen(text), length);
  EXPECT_EQ(std::strpbrk(text, "\r\n"), nullptr) << text;
  // Reading the last character relies on the ASSERT above: a length of 0 would index before the
  // buffer.
  EXPECT_NE(text[length - 1], ' ') << text;
  // The refused creation must leave nothing behind, so only the marker made by the test may be
  // listed.
  EXPECT_EQ(folder.List(), std::vector<std::string>{"sub.marker"});
}

INSTANTIATE_TEST_SUITE_P(Paths, FilesRefusedCreation,
                         ::testing::Values(RefusedCreationCase{"MissingFolder", "missing\\a.wav"},
                                           RefusedCreationCase{"TheFolderItself", ""},
                                           RefusedCreationCase{"AFileUsedAsAFolder", "sub.marker\\a.wav"}),
                         [](const ::testing::TestParamInfo<RefusedCreationCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Files, ErrorTextIsCutToTheRoomGiven) {
  test::TempDir folder;
  ASSERT_EQ(test::CreatedFile(Backend(), (folder.PluginPath() + "missing\\a.wav").c_str()), nullptr);
  const uint32_t code = Backend().LastError();
  char whole[512];
  const uint32_t length = Backend().DescribeError(code, whole, sizeof whole);
  // The text must be longer than the 8-byte buffer below, or nothing would have to be cut.
  ASSERT_GT(length, 8u);
  char cut[8];
  std::memset(cut, 'x', sizeof cut);
  // Eight bytes of room hold seven characters and the terminator. The buffer was filled with 'x',
  // so the string comparison below also depends on the call writing that terminator.
  EXPECT_EQ(Backend().DescribeError(code, cut, sizeof cut), 7u);
  EXPECT_EQ(std::string(cut), std::string(whole, 7));
  char none = 'x';
  // With no room at all not even a terminator may be written, so the byte keeps its 'x'.
  EXPECT_EQ(Backend().DescribeError(code, &none, 0), 0u);
  EXPECT_EQ(none, 'x');
}

// As the system keeps it: a failure on another thread leaves this thread's error alone. (Between this
// thread's failure and its read, it makes no call at all: on Windows a call that succeeds may clear it.)
TEST(Files, EachThreadKeepsTheErrorOfItsOwnLastFailure) {
  test::TempDir folder;
  const std::string held = folder.PluginPath() + "held.wav";
  const std::string missing = folder.PluginPath() + "missing\\a.wav";
  // Keeps the file open for the whole test, so that the other thread's creation of the same name
  // is refused.
  ScopedFile holder(test::CreatedFile(Backend(), held.c_str()), Backend());
  ASSERT_TRUE(holder.IsSet());
  std::atomic<bool> go{false};
  std::atomic<bool> failedThere{false};
  uint32_t there = 0;
  // The two flags fix the order: this thread fails first, the other thread fails next, and only
  // then does this thread read its own error. The plain variable for the other thread's code is
  // written there before the flag is set and read here after the join.
  std::thread other([&] {
    while (!go.load()) {
    }
    if (test::CreatedFile(Backend(), held.c_str()) == nullptr) there = Backend().LastError();
    failedThere.store(true);
  });
  // The result is kept and asserted only after the join. An ASSERT here would leave the test while
  // the thread is still joinable, and destroying such a thread ends the program.
  const bool failedHere = test::CreatedFile(Backend(), missing.c_str()) == nullptr;
  go.store(true);
  // Spins on the flag instead of joining, because a join is itself a call that could change this
  // thread's last error before it is read.
  while (!failedThere.load()) {
  }
  const uint32_t here = Backend().LastError();
  other.join();
  ASSERT_TRUE(failedHere);
  EXPECT_NE(there, 0u) << "the held file was created a second time";
  EXPECT_NE(here, 0u);
  EXPECT_NE(there, here) << "a held file and a missing folder fail for different reasons";
}

// One call made with a null handle. All cases share one signature, so each lambda takes from the
// three pointers only what its call needs, and it captures nothing so that it converts to a plain
// function pointer.
struct CallOnNothingCase {
  const char* name;
  CallResult (*make)(uint32_t* written, uint32_t* size, const char* byte);
};

void PrintTo(const CallOnNothingCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class FilesCallOnNothing : public ::testing::TestWithParam<CallOnNothingCase> {};

// A call on nothing fails, and says why itself: never with the code an earlier failure left.
TEST_P(FilesCallOnNothing, FailsWithAReasonOfItsOwn) {
  uint32_t written = 0;
  uint32_t size = 0;
  const char byte = 'x';
  // An earlier failure's code (a missing folder), which the call may not report as its own.
  Handle none = nullptr;
  test::TempDir folder;
  const CallResult earlier = Backend().CreateFileForWriting((folder.PluginPath() + "missing\\a.wav").c_str(), &none);
  ASSERT_FALSE(earlier);
  const CallResult result = GetParam().make(&written, &size, &byte);
  EXPECT_FALSE(result);
  EXPECT_NE(result.code(), 0u);
  EXPECT_NE(result.code(), earlier.code()) << "reported the reason of the failure before it";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FilesCallOnNothing,
    ::testing::Values(
        CallOnNothingCase{"WriteFile",
                          [](uint32_t* w, uint32_t*, const char* b) { return Backend().WriteFile(nullptr, b, 1, w); }},
        CallOnNothingCase{"SeekToStart",
                          [](uint32_t*, uint32_t*, const char*) { return Backend().SeekToStart(nullptr); }},
        CallOnNothingCase{"SeekToEnd", [](uint32_t*, uint32_t*, const char*) { return Backend().SeekToEnd(nullptr); }},
        CallOnNothingCase{"GetFileSize",
                          [](uint32_t*, uint32_t* s, const char*) { return Backend().GetFileSize(nullptr, s); }},
        CallOnNothingCase{"TruncateFile",
                          [](uint32_t*, uint32_t*, const char*) { return Backend().TruncateFile(nullptr, 0); }},
        CallOnNothingCase{"CloseFile", [](uint32_t*, uint32_t*, const char*) { return Backend().CloseFile(nullptr); }},
        CallOnNothingCase{"LockMovable",
                          [](uint32_t*, uint32_t*, const char*) {
                            void* data = nullptr;
                            return Backend().LockMovable(nullptr, &data);
                          }}),
    [](const ::testing::TestParamInfo<CallOnNothingCase>& info) { return std::string(info.param.name); });

TEST(Files, AFileBeingWrittenIsNotSharedUntilItIsClosed) {
  test::TempDir folder;
  const std::string path = folder.PluginPath() + "a.wav";
  {
    ScopedFile file(test::CreatedFile(Backend(), path.c_str()), Backend());
    ASSERT_TRUE(file.IsSet());
    ASSERT_TRUE(Write(file.Get(), "first"));
    // Tried while the first handle is open. The write of "+more" afterwards shows that the first
    // handle still works and kept its position.
    Handle second = test::CreatedFile(Backend(), path.c_str());
    EXPECT_EQ(second, nullptr) << "a second creation while the first handle is open";
    if (second != nullptr) {
      EXPECT_TRUE(Backend().CloseFile(second));
    }
    ASSERT_TRUE(Write(file.Get(), "+more"));
  }
  EXPECT_EQ(folder.Read("a.wav"), Bytes("first+more")) << "the refused creation must not truncate";
  // Closed by its owner, the name can be created (and truncated) again.
  ScopedFile again(test::CreatedFile(Backend(), path.c_str()), Backend());
  ASSERT_TRUE(again.IsSet());
  // Closes the file explicitly so that the result of the close can be checked. The file is empty
  // afterwards because the second creation cut it and nothing was written.
  EXPECT_TRUE(again.Reset());
  EXPECT_TRUE(folder.Read("a.wav").empty());
}

bool AllZero(const void* memory, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(memory);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

class MovableBlockTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MovableBlockTest, ZeroFilledLockedThroughItsHandleAndKeptAcrossLocks) {
  const uint32_t size = GetParam();
  Handle block = test::MovableBlock(Backend(), size);
  ASSERT_NE(block, nullptr);
  auto* memory = static_cast<uint8_t*>(test::LockedBlock(Backend(), block));
  ASSERT_NE(memory, nullptr);
  EXPECT_NE(static_cast<void*>(memory), block) << "a movable block is reached through a lock, not its handle";
  EXPECT_TRUE(AllZero(memory, size));
  // The pattern starts at 1, so even the one-byte block differs from its zero fill. It wraps at
  // 256: byte 36 holds 253 and byte 37 holds 4.
  for (uint32_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(Backend().UnlockMovable(block), 0) << "unlocked after its only lock";

  auto* again = static_cast<uint8_t*>(test::LockedBlock(Backend(), block));
  ASSERT_NE(again, nullptr);
  // An ASSERT stops at the first wrong byte, where an EXPECT could report up to a million of them
  // for the largest size.
  for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(again[i], static_cast<uint8_t>(i * 7 + 1)) << i;
  EXPECT_EQ(Backend().UnlockMovable(block), 0);
  Backend().FreeMovable(block);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MovableBlockTest, ::testing::Values(1u, 46u, 4097u, 32768u, 1u << 20));

// Locks are counted: two locks need two unlocks, the first answering nonzero and the second 0. A
// further unlock must answer 0 again and not take the count below zero.
TEST(MovableBlocks, UnlockReportsWhetherTheBlockIsStillLocked) {
  Handle block = test::MovableBlock(Backend(), 64);
  ASSERT_NE(block, nullptr);
  void* first = test::LockedBlock(Backend(), block);
  void* second = test::LockedBlock(Backend(), block);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_NE(Backend().UnlockMovable(block), 0) << "one lock is still held";
  EXPECT_EQ(Backend().UnlockMovable(block), 0);
  EXPECT_EQ(Backend().UnlockMovable(block), 0) << "a block that is not locked stays unlocked";
  Backend().FreeMovable(block);
}

TEST(MovableBlocks, BlocksAreSeparate) {
  Handle a = test::MovableBlock(Backend(), 256);
  Handle b = test::MovableBlock(Backend(), 256);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  auto* pa = static_cast<uint8_t*>(test::LockedBlock(Backend(), a));
  auto* pb = static_cast<uint8_t*>(test::LockedBlock(Backend(), b));
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  // Fills the whole of one block while both are locked, so any overlap would show as a nonzero
  // byte in the other.
  std::memset(pa, 0xAA, 256);
  EXPECT_TRUE(AllZero(pb, 256));
  Backend().UnlockMovable(a);
  Backend().UnlockMovable(b);
  Backend().FreeMovable(a);
  Backend().FreeMovable(b);
}

// Creating an empty block succeeds and gives a handle that must still be freed, but locking it
// gives null. No lock was taken, so there is no unlock.
TEST(MovableBlocks, ABlockOfNoBytesCannotBeLocked) {
  Handle block = test::MovableBlock(Backend(), 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(test::LockedBlock(Backend(), block), nullptr);
  Backend().FreeMovable(block);
}

TEST(MovableBlocks, NoBlockLocksToNothing) {
  EXPECT_EQ(test::LockedBlock(Backend(), nullptr), nullptr);
  EXPECT_EQ(Backend().UnlockMovable(nullptr), 0);
}

// Fixed blocks are used through the returned address, with no lock. Both are alive at once, and
// the second is checked before and after the first is filled, so a failure tells a missing zero
// fill from an overlap.
TEST(FixedBlocks, ZeroFilledWritableAndSeparate) {
  for (uint32_t size : {1u, 12u, 4096u, 65536u}) {
    auto* a = static_cast<uint8_t*>(Backend().AllocateFixed(size));
    auto* b = static_cast<uint8_t*>(Backend().AllocateFixed(size));
    ASSERT_NE(a, nullptr) << size;
    ASSERT_NE(b, nullptr) << size;
    EXPECT_TRUE(AllZero(a, size)) << size;
    EXPECT_TRUE(AllZero(b, size)) << size;
    std::memset(a, 0x55, size);
    EXPECT_TRUE(AllZero(b, size)) << size;
    Backend().FreeFixed(a);
    Backend().FreeFixed(b);
  }
}

}  // namespace
}  // namespace ww::platform

// Named shared memory and events, and the current directory, against the build's own backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/platform.h"
#include "support/case_name.h"
#include "support/temp_dir.h"

namespace ww::platform {
namespace {

// Checks named memory, named events and the current directory by calling the backend directly and
// closing each handle by hand. Sharing is tested inside one process: the same name is opened
// twice, and a write through one view is looked for in the other. Because a name reaches beyond a
// single test, names come from UniqueName, so that leftovers or parallel runs do not mix.
constexpr uint32_t kBlockSize = 1317;

// A name no other run (or other test of this run) uses at the same time.
std::string UniqueName(const char* stem) {
  // Seeded once and then advanced on each call, so the same stem gives a new name each time. The
  // clock is mixed in because std::random_device may be deterministic on some systems.
  static std::mt19937 generator(static_cast<uint32_t>(std::random_device{}()) ^
                                static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return std::string("WaveWriterTest") + stem + std::to_string(generator());
}

bool AllZero(const void* memory, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(memory);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The first and last byte are written to show that the whole block is shared, and b[4] shows that
// writes travel the other way too. The text at 1056 takes 18 bytes with its null and ends well
// inside the 1317.
TEST(NamedMapping, TwoOpensOfOneNameShareZeroFilledMemory) {
  const std::string name = UniqueName("Shared");
  Handle first = Backend().CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(first, nullptr);
  auto* a = static_cast<uint8_t*>(Backend().MapView(first));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(AllZero(a, kBlockSize));

  Handle second = Backend().CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(second, nullptr);
  auto* b = static_cast<uint8_t*>(Backend().MapView(second));
  ASSERT_NE(b, nullptr);

  a[0] = 0x24;
  a[kBlockSize - 1] = 0x42;
  std::strcpy(reinterpret_cast<char*>(a) + 1056, "C:\\Music\\Song.mp3");
  EXPECT_EQ(b[0], 0x24);
  EXPECT_EQ(b[kBlockSize - 1], 0x42);
  EXPECT_STREQ(reinterpret_cast<char*>(b) + 1056, "C:\\Music\\Song.mp3");
  b[4] = 0x99;
  EXPECT_EQ(a[4], 0x99);

  Backend().UnmapView(a);
  Backend().CloseMapping(first);
  Backend().UnmapView(b);
  Backend().CloseMapping(second);
}

// The byte 7 is the witness: it must survive while `second` is open and be gone once the last
// handle is closed.
TEST(NamedMapping, LivesWhileAnyHandleIsOpenAndGoesWithTheLast) {
  const std::string name = UniqueName("Life");
  Handle first = Backend().CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(first, nullptr);
  auto* a = static_cast<uint8_t*>(Backend().MapView(first));
  ASSERT_NE(a, nullptr);
  a[100] = 7;
  Handle second = Backend().CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(second, nullptr);
  // From here no view exists, so only the open second handle can keep the memory alive.
  Backend().UnmapView(a);
  Backend().CloseMapping(first);

  // The second handle keeps the memory, and a third open still finds it.
  Handle third = Backend().CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(third, nullptr);
  auto* c = static_cast<uint8_t*>(Backend().MapView(third));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[100], 7);
  Backend().UnmapView(c);
  Backend().CloseMapping(third);
  Backend().CloseMapping(second);

  // With every handle gone, the name makes new, zeroed memory.
  Handle fresh = Backend().CreateNamedMapping(name.c_str(), kBlockSize);
  ASSERT_NE(fresh, nullptr);
  auto* d = static_cast<uint8_t*>(Backend().MapView(fresh));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(AllZero(d, kBlockSize));
  Backend().UnmapView(d);
  Backend().CloseMapping(fresh);
}

// Filling one block with 0xFF must leave the other at zero; both are mapped before the write.
TEST(NamedMapping, DifferentNamesAreDifferentMemory) {
  Handle first = Backend().CreateNamedMapping(UniqueName("One").c_str(), kBlockSize);
  Handle second = Backend().CreateNamedMapping(UniqueName("Two").c_str(), kBlockSize);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  auto* a = static_cast<uint8_t*>(Backend().MapView(first));
  auto* b = static_cast<uint8_t*>(Backend().MapView(second));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(a, 0xFF, kBlockSize);
  EXPECT_TRUE(AllZero(b, kBlockSize));
  Backend().UnmapView(a);
  Backend().UnmapView(b);
  Backend().CloseMapping(first);
  Backend().CloseMapping(second);
}

// A size of zero and a null handle both give null rather than a usable object.
TEST(NamedMapping, RefusesWhatCannotBeMapped) {
  EXPECT_EQ(Backend().CreateNamedMapping(UniqueName("Empty").c_str(), 0), nullptr) << "a mapping needs a size";
  EXPECT_EQ(Backend().MapView(nullptr), nullptr);
}

// Opening a name that exists must succeed just as creating it does, and closing one handle must
// not spoil the name for the others.
TEST(NamedEvent, CreatedThenOpenedByName) {
  const std::string name = UniqueName("Event");
  Handle first = Backend().CreateNamedEvent(name.c_str());
  ASSERT_NE(first, nullptr);
  Handle second = Backend().CreateNamedEvent(name.c_str());
  ASSERT_NE(second, nullptr);
  Handle other = Backend().CreateNamedEvent(UniqueName("OtherEvent").c_str());
  ASSERT_NE(other, nullptr);
  Backend().CloseEvent(first);
  // The name outlives the first handle: opening it again still works.
  Handle third = Backend().CreateNamedEvent(name.c_str());
  EXPECT_NE(third, nullptr);
  Backend().CloseEvent(third);
  Backend().CloseEvent(second);
  Backend().CloseEvent(other);
}

// Compares with the directory the standard library reports, turned into the plug-in's form, in
// which no forward slash may remain.
TEST(CurrentDirectory, IsTheProcesssDirectoryInThePluginsForm) {
  const std::string expected = test::ToPluginPath(std::filesystem::current_path().string());
  char buffer[4096];
  std::memset(buffer, '#', sizeof(buffer));
  const uint32_t length = Backend().GetCurrentDirectory(buffer, sizeof(buffer));
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(std::string(buffer).find('/'), std::string::npos);
  if (length > 3) {
    EXPECT_NE(buffer[length - 1], '\\') << "no trailing separator below a root";
  }
}

// A buffer that cannot take the directory and its terminator gets nothing, and the answer is the size needed.
struct DirectoryRoomCase {
  const char* name;
  bool byLength;  // the capacity is the directory's length plus `capacity`, not `capacity` alone
  uint32_t capacity;
  bool fits;           // answered with the length; otherwise with the size needed, the length and 1
  bool buffer = true;  // false: no buffer at all
};

void PrintTo(const DirectoryRoomCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class CurrentDirectoryRoom : public ::testing::TestWithParam<DirectoryRoomCase> {};

TEST_P(CurrentDirectoryRoom, TooSmallABufferGivesTheSizeNeeded) {
  const DirectoryRoomCase& c = GetParam();
  char full[4096];
  const uint32_t length = Backend().GetCurrentDirectory(full, sizeof(full));
  ASSERT_GT(length, 0u);
  char buffer[4096];
  const uint32_t capacity = c.byLength ? length + c.capacity : c.capacity;
  EXPECT_EQ(Backend().GetCurrentDirectory(c.buffer ? buffer : nullptr, capacity), c.fits ? length : length + 1)
      << capacity;
}

INSTANTIATE_TEST_SUITE_P(Capacities, CurrentDirectoryRoom,
                         ::testing::Values(DirectoryRoomCase{"no room for the terminator", true, 0, false},
                                           DirectoryRoomCase{"one byte", false, 1, false},
                                           DirectoryRoomCase{"no buffer", false, 0, false, false},
                                           DirectoryRoomCase{"exact fit", true, 1, true}),
                         test::NameOfCase());

}  // namespace
}  // namespace ww::platform

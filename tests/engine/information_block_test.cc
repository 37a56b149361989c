/*
 * Checks the link over which the plug-in reads the host's current source path from a named
 * shared-memory block. Most tests install a fake platform first, since the information object
 * reaches the system through it, and then play the host by writing straight into the mapping's
 * bytes. Open has to come before a read, and Close gives back the mapping, view and event, which
 * the fake counts. The last test runs the same exchange over real shared memory.
 */
#include "host/information_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/fake_platform.h"
#include "support/little_endian.h"

namespace ww {
namespace {

using test::FakePlatform;

using test::Le32;

// Copies the terminator too, with no bounds check: the path may have at most 260 characters,
// because the field is 261 bytes long and ends where the 1317-byte mapping ends (1056 + 261).
void PutPath(uint8_t* block, const std::string& path) {
  std::memcpy(block + kCurrentPathOffset, path.c_str(), path.size() + 1);
}

TEST(InformationBlock, WithNoHostTheBlockIsCreatedAndReadsEmpty) {
  FakePlatform system{test::Backing::kInMemory};
  ASSERT_FALSE(system.MappingExists("CorvaneInformation"));
  InformationInterface information;
  ASSERT_TRUE(information.Open());
  EXPECT_TRUE(system.MappingExists("CorvaneInformation"));
  EXPECT_EQ(system.OpenMappings(), 1);
  EXPECT_EQ(system.OpenViews(), 1);
  EXPECT_EQ(system.OpenEvents(), 1);
  const uint8_t* shared = system.MappingBytes("CorvaneInformation");
  EXPECT_EQ(Le32(shared), 1316u);
  char path[261];
  // Filled with non-zero bytes, so the empty string below can only come from a terminator that
  // ReadSourcePath wrote.
  std::memset(path, 'z', sizeof path);
  ASSERT_TRUE(information.ReadSourcePath(path));
  EXPECT_STREQ(path, "");
  information.Close();
  EXPECT_FALSE(information.IsOpen());
  EXPECT_EQ(system.OpenMappings() + system.OpenViews() + system.OpenEvents(), 0);
  // The plug-in held the only handle, so the name goes with it; where the host holds one too, the
  // block outlives Close.
  EXPECT_FALSE(system.MappingExists("CorvaneInformation"));
}

struct PathCase {
  const char* name;
  std::string stored;  // what the host leaves at offset 1056 (at most 261 bytes; no terminator when 261)
  std::string read;
  uint32_t codePage = 1252;
};

// GoogleTest finds this by overload and shows the case's name in its messages instead of the
// structure's raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class InformationPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(InformationPathTest, CopiesTheHostsPathAndNeverMoreThan261Bytes) {
  const PathCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  system.UseCodePage(c.codePage);
  // The mapping exists before Open, so the plug-in joins the host's block instead of making a
  // fresh one.
  system.CreateMappingAsHost("CorvaneInformation", 1317);
  uint8_t* shared = system.MappingBytes("CorvaneInformation");
  // The host's own fields, which the plug-in must leave alone.
  for (uint32_t i = 4; i < kCurrentPathOffset; ++i) shared[i] = static_cast<uint8_t>(i * 31);
  // Whatever size the block declared before is replaced in all four bytes, the upper ones (zero for 1316)
  // included.
  std::memset(shared, 0xFF, 4);
  std::memcpy(shared + kCurrentPathOffset, c.stored.data(), c.stored.size());
  // A stored path of 261 bytes fills the field, and its terminator would land at offset 1317, one
  // past the mapping; that case stays unterminated on purpose.
  if (c.stored.size() < kCurrentPathSize) shared[kCurrentPathOffset + c.stored.size()] = 0;

  InformationInterface information;
  ASSERT_TRUE(information.Open());
  char destination[400];
  // The buffer is larger than the path field, and the fill marks bytes 261 to 399, where the loop
  // below would find any write beyond the field.
  std::memset(destination, 0x5A, sizeof destination);
  ASSERT_TRUE(information.ReadSourcePath(destination));
  EXPECT_EQ(std::string(destination), c.read);
  for (size_t i = kCurrentPathSize; i < sizeof destination; ++i) {
    ASSERT_EQ(destination[i], 0x5A) << "wrote past 261 bytes at " << i;
  }
  EXPECT_EQ(Le32(shared), 1316u);
  // The pattern is recomputed from the index, so no copy of the host's fields is needed. The loop
  // starts at 4 because Open rewrites the size in bytes 0 to 3.
  for (uint32_t i = 4; i < kCurrentPathOffset; ++i) ASSERT_EQ(shared[i], static_cast<uint8_t>(i * 31)) << i;
  information.Close();
  EXPECT_TRUE(system.MappingExists("CorvaneInformation"));  // the host still holds it
}

INSTANTIATE_TEST_SUITE_P(
    Paths, InformationPathTest,
    ::testing::Values(PathCase{"Short", "C:\\Music\\Song.mp3", "C:\\Music\\Song.mp3"},
                      PathCase{"Exactly260", "C:\\" + std::string(257, 'p'), "C:\\" + std::string(257, 'p')},
                      PathCase{"Unterminated", std::string(261, 'u'), std::string(260, 'u')},
                      // The cut at 260 bytes never keeps half of a double-byte character ("\x83\x5c" is one
                      // in code page 932, two in 1252).
                      PathCase{"UnterminatedCutBeforeACharacter", std::string(259, 'u') + "\x83\x5c",
                               std::string(259, 'u'), 932},
                      PathCase{"UnterminatedCutAfterACharacter", std::string(258, 'u') + "\x83\x5c" "v",
                               std::string(258, 'u') + "\x83\x5c", 932},
                      PathCase{"UnterminatedSingleByteCut", std::string(259, 'u') + "\x83\x5c",
                               std::string(259, 'u') + "\x83", 1252},
                      PathCase{"Exactly260EndingInACharacter", std::string(258, 'p') + "\x83\x5c",
                               std::string(258, 'p') + "\x83\x5c", 932},
                      PathCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(InformationBlock, ReadAfterCloseFailsAndLeavesTheDestination) {
  FakePlatform system{test::Backing::kInMemory};
  InformationInterface information;
  char destination[261] = "untouched";
  EXPECT_FALSE(information.ReadSourcePath(destination));  // never opened
  ASSERT_TRUE(information.Open());
  // A read that still reached the block after Close would return this path instead of "untouched".
  PutPath(system.MappingBytes("CorvaneInformation"), "C:\\a.mp3");
  information.Close();
  ASSERT_FALSE(information.IsOpen());
  EXPECT_FALSE(information.ReadSourcePath(destination));
  EXPECT_STREQ(destination, "untouched");
  EXPECT_FALSE(information.IsOpen());
  information.Close();  // closing twice is harmless
  EXPECT_FALSE(information.IsOpen());
}

TEST(InformationBlock, SecondOpenClosesTheFirstBlockFirst) {
  FakePlatform system{test::Backing::kInMemory};
  InformationInterface information;
  ASSERT_TRUE(information.Open());
  PutPath(system.MappingBytes("CorvaneInformation"), "C:\\a.mp3");
  ASSERT_TRUE(information.Open());
  // Nobody else held the first block: it went before the second was made, with the path it held.
  EXPECT_EQ(system.MappingBytes("CorvaneInformation")[kCurrentPathOffset], 0);
  EXPECT_EQ(system.OpenMappings(), 1);
  EXPECT_EQ(system.OpenViews(), 1);
  EXPECT_EQ(system.OpenEvents(), 1);
  // The address is asked for again, because the bytes written to earlier went with the first
  // block.
  PutPath(system.MappingBytes("CorvaneInformation"), "C:\\b.mp3");
  char destination[261];
  ASSERT_TRUE(information.ReadSourcePath(destination));
  EXPECT_STREQ(destination, "C:\\b.mp3");
  information.Close();
  EXPECT_EQ(system.OpenMappings() + system.OpenViews() + system.OpenEvents(), 0);
}

struct OpenFailureCase {
  const char* name;
  test::Call fails;
  bool opens;
  bool openBefore;  // a second Initialize without Shutdown: the first block is still held when it fails
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class InformationBlockFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(InformationBlockFailure, LeavesNothingHeld) {
  const OpenFailureCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  InformationInterface information;
  if (c.openBefore) {
    ASSERT_TRUE(information.Open());
  }
  // The rule comes after the optional first Open, so that one succeeds and the failure strikes the
  // Open under test.
  system.AddRule(test::FailAlways(c.fails));
  EXPECT_EQ(information.Open(), c.opens);
  EXPECT_EQ(information.IsOpen(), c.opens);
  // Holds in each case: either the event itself could not be made, or Open failed and must have
  // let go of everything.
  EXPECT_EQ(system.OpenEvents(), 0);
  // Counted before Close, so a failed Open has to clean up by itself, including a block held from
  // an earlier Open.
  if (!c.opens) {
    EXPECT_EQ(system.OpenMappings(), 0);
    EXPECT_EQ(system.OpenViews(), 0);
  }
  information.Close();
  EXPECT_EQ(system.OpenMappings() + system.OpenViews() + system.OpenEvents(), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, InformationBlockFailure,
                         ::testing::Values(OpenFailureCase{"mapping", test::Call::kCreateNamedMapping, false, false},
                                           OpenFailureCase{"view", test::Call::kMapView, false, false},
                                           // The event is not needed: no failure.
                                           OpenFailureCase{"event", test::Call::kCreateNamedEvent, true, false},
                                           OpenFailureCase{"mapping of a second open", test::Call::kCreateNamedMapping,
                                                           false, true},
                                           OpenFailureCase{"view of a second open", test::Call::kMapView, false, true}),
                         test::NameOfCase());

// The same link over the system's own shared memory, with a second handle playing the host.
TEST(InformationBlockOnThisSystem, OpensDeclaresAndReadsWhatTheHostWrites) {
  platform::Platform& os = platform::Current();
  InformationInterface information;
  ASSERT_TRUE(information.Open());
  // Same name and size as the plug-in's mapping, so this is a second handle to one block; the 1316
  // read through it below proves that.
  platform::Handle hostMapping = os.CreateNamedMapping("CorvaneInformation", 1317);
  ASSERT_NE(hostMapping, nullptr);
  auto* hostView = static_cast<uint8_t*>(os.MapView(hostMapping));
  ASSERT_NE(hostView, nullptr);
  EXPECT_EQ(Le32(hostView), 1316u);
  // The longest path that fits: 3 + 257 = 260 characters, whose terminator lands at offset 1316,
  // the last byte of the mapping.
  const std::string path = "C:\\" + std::string(257, 'r');
  PutPath(hostView, path);
  char destination[261];
  ASSERT_TRUE(information.ReadSourcePath(destination));
  EXPECT_EQ(std::string(destination), path);
  // The host's side lets go first, so the plug-in's Close releases the last hold on the block.
  os.UnmapView(hostView);
  os.CloseMapping(hostMapping);
  information.Close();
  EXPECT_FALSE(information.IsOpen());
  EXPECT_FALSE(information.ReadSourcePath(destination));
}

}  // namespace
}  // namespace ww

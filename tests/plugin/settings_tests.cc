// The folder picker and the settings page the host draws: the records it reads in place, the page events
// and the service calls they make.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/status.h"
#include "plugin_fixture.h"
#include "settings_ui/folder_picker.h"
#include "settings_ui/settings_page.h"
#include "support/little_endian.h"

namespace ww::test {
namespace {

// --- the folder picker ------------------------------------------------------------------------------------

struct PickCase {
  const char* name;
  bool choose;
  // May hold bytes past an embedded zero, which is why it is a std::string and not a C string.
  std::string chosen;  // what the browser reports
  bool chosenResult;
  // Equals kBefore in each case where chosenResult is false: a pick that fails must leave the
  // earlier directory alone.
  std::string expectedDirectory;
  // Decides whether a final 5C byte is a separator or the second half of a double-byte character;
  // the cases that depend on that set it themselves.
  uint32_t codePage = 1252;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }

const std::string kBefore = "Q:\\Before\\";

class FolderPickerTest : public PluginTest, public ::testing::WithParamInterface<PickCase> {};

// Sets a known directory first, runs the picker once with a scripted answer, then checks both the
// stored directory and what the browser was asked. Since each case starts from kBefore, a
// directory that was wrongly cleared or half written shows up as well as a wrong choice.
TEST_P(FolderPickerTest, StoresTheChosenFolderEndingInASeparator) {
  const PickCase& c = GetParam();
  // An arbitrary non-null value that the test only compares, to show that the picker hands on the
  // owner window it was given.
  void* const owner = reinterpret_cast<void*>(0x9090);
  platform.UseCodePage(c.codePage);
  Create();
  Inside().Folder().SetOwnerWindow(owner);
  writer->SetTargetDirectory(kBefore.c_str());
  if (c.choose) {
    platform.ChooseFolder(c.chosen);
  } else {
    platform.CancelFolder();
  }

  EXPECT_EQ(BrowseForTargetDirectory(Inside().Folder()), c.chosenResult);
  EXPECT_EQ(std::string(Inside().TargetDirectory()), c.expectedDirectory);
  const std::vector<BrowseRequest> browses = platform.Browses();
  // Stops the test here if no browse was recorded, because the next lines index the first element.
  ASSERT_EQ(browses.size(), 1u);
  EXPECT_EQ(browses[0].owner, owner);
  EXPECT_EQ(browses[0].title, "Browse for Disk Writer folder");
  EXPECT_EQ(browses[0].capacity, kPathCapacity);
  // Holds for the failing cases too: a folder that does not fit is turned down without a message
  // box.
  EXPECT_TRUE(platform.Boxes().empty());
}

// With the separator and the terminating zero this comes to exactly kPathCapacity bytes:
// (kPathCapacity - 2) + 1 + 1.
const std::string kLongest(kPathCapacity - 2, 'x');    // room left for the separator and the zero
const std::string kTooLong(kPathCapacity - 1, 'x');    // fills the buffer: no room for a separator
// 表 in code page 932 is 95 5C: its second byte is a backslash that ends no folder.
const std::string kHyo = "\x95\x5c";

// The lengths and code pages work together here. In the last case kLongest.substr(1) has
// kPathCapacity - 3 bytes and kHyo adds 2, giving kPathCapacity - 1: the text ends in 5C, but
// under 932 that byte is half a character, so a separator is still needed and does not fit. Under
// 1252 the same final 5C already is the separator and nothing is added. The explicit 12 in the
// terminator case counts 7 bytes of path, the zero and 4 bytes after it; without it the string
// would stop at the zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderPickerTest,
    ::testing::Values(PickCase{"Folder", true, "C:\\Temp", true, "C:\\Temp\\"},
                      PickCase{"DriveRoot", true, "D:\\", true, "D:\\"},
                      PickCase{"EndsInSeparator", true, "E:\\Rec\\", true, "E:\\Rec\\"},
                      // The browser may use its whole buffer: what it leaves after its terminator is no part
                      // of the folder.
                      PickCase{"BytesAfterTheBrowsersTerminator", true, std::string("C:\\Temp\0junk", 12), true,
                               "C:\\Temp\\"},
                      PickCase{"Cancelled", false, "", false, kBefore},
                      PickCase{"NoPath", true, "", false, kBefore},
                      PickCase{"LongestThatFits", true, kLongest, true, kLongest + "\\"},
                      PickCase{"NoRoomForTheSeparator", true, kTooLong, false, kBefore},
                      PickCase{"FullLengthWithSeparator", true, kLongest + "\\", true, kLongest + "\\"},
                      PickCase{"DoubleByteEnd", true, "C:\\" + kHyo, true, "C:\\" + kHyo + "\\", 932},
                      PickCase{"DoubleByteEndWithSeparator", true, "C:\\" + kHyo + "\\", true, "C:\\" + kHyo + "\\", 932},
                      PickCase{"SameBytesSingleByte", true, "C:\\" + kHyo, true, "C:\\" + kHyo, 1252},
                      PickCase{"DoubleByteEndWithNoRoomForTheSeparator", true, kLongest.substr(1) + kHyo, false,
                               kBefore, 932}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

// --- the settings page ------------------------------------------------------------------------------------

struct ServiceCall {
  uintptr_t context;
  uint32_t code;
  uint32_t id;
  // A plain number or an address, depending on the code; it is kept as an integer so that both can
  // be compared.
  uintptr_t value;
  std::string text;  // for kServiceSetText: the text at `value` at the time of the call
};

// The host's service function is a plain function: it records into this.
std::vector<ServiceCall> serviceCalls;
// RecordingService returns this for kServiceQuery alone, so finding it as the value of a later
// call shows that the page passed the query's answer on.
constexpr int32_t kQueryAnswer = 0x5A17;

// Stands in for the host. It copies the text during the call, since the address may hold other
// text, or be gone, by the time a test looks at the record.
int32_t RecordingService(uintptr_t context, uint32_t code, uint32_t id, uintptr_t value) {
  ServiceCall call{context, code, id, value, std::string()};
  // The zero check matters: building a std::string from a null pointer is undefined.
  if (code == kServiceSetText && value != 0) call.text = reinterpret_cast<const char*>(value);
  serviceCalls.push_back(call);
  return code == kServiceQuery ? kQueryAnswer : 0;
}

constexpr uintptr_t kContext = 0xC0DE;

// Builds pages through the writer and plays the host's part towards PageCallback. A test that
// builds a page must also send kPageEventDiscard with it, because that event is what frees the
// page's blocks.
class SettingsPageTest : public PluginTest {
 protected:
  // The call list is a namespace-scope variable and outlives each fixture object, so calls from an
  // earlier test would otherwise be counted in the next one.
  SettingsPageTest() { serviceCalls.clear(); }

  // Asks for a page with the request's other fields filled in, and checks that hostField comes
  // back unchanged. Failures are recorded without ending the test, so callers assert that the
  // returned pointer is not null before using it.
  ConfigPage* BuildPage(void* owner) {
    ConfigRequest request;
    request.hostField = 0x11223344u;
    request.page = reinterpret_cast<ConfigPage*>(static_cast<uintptr_t>(0xDEAD));
    request.ownerWindow = owner;
    EXPECT_EQ(writer->GetConfigPage(&request), 0);
    EXPECT_EQ(request.hostField, 0x11223344u);
    return request.page;
  }

  // Passes all ones as the reserved argument, so the expected results cannot depend on its being
  // zero.
  int32_t Send(uint32_t event, uintptr_t param) {
    return PageCallback(kContext, event, param, /*reserved=*/0xFFFFFFFFu, RecordingService);
  }
};

// Lays out one record the way the host reads it: each field in order, little-endian, on its natural
// alignment (32-bit fields, and pointers of this build's size).
class RecordImage {
 public:
  void U32(uint32_t value) {
    Align(4);
    AppendLe32(bytes_, value);
  }
  // Writes as many bytes as a pointer has in this build, lowest first. The value is widened to 64
  // bits so that the shifts, up to 56 for an 8-byte pointer, stay within the type.
  void Pointer(const void* pointer) {
    Align(sizeof(void*));
    const uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    for (size_t i = 0; i < sizeof(void*); ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  // Pads the end as the compiler pads a struct, so that the image's size can be compared with
  // sizeof and records can follow one another as in an array.
  void End() { Align(sizeof(void*) > 4 ? sizeof(void*) : 4); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  // Pads with zeros, so a byte-for-byte comparison also requires the padding inside the real
  // records to be zero.
  void Align(size_t to) {
    while (bytes_.size() % to != 0) bytes_.push_back(0);
  }
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> BytesOf(const void* memory, size_t size) {
  const uint8_t* begin = static_cast<const uint8_t*>(memory);
  return std::vector<uint8_t>(begin, begin + size);
}

// Rebuilds the page record and the control array byte by byte from the expected values and
// compares whole memory blocks, so a moved, resized or reordered field fails even if its value is
// right.
TEST_F(SettingsPageTest, PageAndControlsHoldExactlyTheValuesTheHostReads) {
  void* const owner = reinterpret_cast<void*>(0x6161);
  Create();
  ConfigPage* page = BuildPage(owner);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(AttachedPageFolder(), &Inside().Folder());
  EXPECT_EQ(Inside().Folder().OwnerWindow(), owner);
  // One block for the page and one for its controls.
  ASSERT_EQ(platform.OpenFixedBlocks(), 2);

  ASSERT_NE(page->controls, nullptr);
  // With 8-byte pointers the image is 8 + 4 + 4 of padding + 8 = 24 bytes; with 4-byte pointers it
  // is 12.
  RecordImage pageImage;
  pageImage.Pointer(page->controls);
  pageImage.U32(3);
  pageImage.Pointer(reinterpret_cast<const void*>(&PageCallback));
  pageImage.End();
  // The sizes must agree before the bytes are compared: a mismatch here means the layout itself
  // differs, not a value.
  ASSERT_EQ(pageImage.Bytes().size(), sizeof(ConfigPage));
  EXPECT_EQ(BytesOf(page, sizeof(ConfigPage)), pageImage.Bytes());

  struct Expected {
    int32_t a, b;
    uint32_t top;
    const char* text;
    uint32_t kind, id;
  };
  const Expected expected[3] = {{-300, 100, 25, ".WAV Writer Plugin 1.0", 0x1003, 0},
                                {-450, 200, 65, "Select output directory:", 0x1003, 3},
                                {-600, 300, 80, "", 0x1007, 4}};
  // One image runs over all three controls, as they lie in one array. With 8-byte pointers a
  // control takes 24 bytes up to the text pointer, 8 for the pointer and 16 after it, 48 in all;
  // with 4-byte pointers it takes 44.
  RecordImage controlsImage;
  for (int i = 0; i < 3; ++i) {
    const ConfigControl& control = page->controls[i];
    ASSERT_NE(control.text, nullptr) << i;
    EXPECT_STREQ(control.text, expected[i].text) << i;
    // Negative coordinates are stored in two's complement: -300 becomes 0xFFFFFED4.
    controlsImage.U32(static_cast<uint32_t>(expected[i].a));
    controlsImage.U32(static_cast<uint32_t>(expected[i].b));
    controlsImage.U32(20);
    controlsImage.U32(expected[i].top);
    controlsImage.U32(200);
    controlsImage.U32(15);
    // The text's address cannot be known beforehand, so the image takes it from the control
    // itself; the text it points to was compared above.
    controlsImage.Pointer(control.text);
    controlsImage.U32(0);
    controlsImage.U32(expected[i].kind);
    controlsImage.U32(0);
    controlsImage.U32(expected[i].id);
    controlsImage.End();
  }
  ASSERT_EQ(controlsImage.Bytes().size(), 3 * sizeof(ConfigControl));
  EXPECT_EQ(BytesOf(page->controls, 3 * sizeof(ConfigControl)), controlsImage.Bytes());

  EXPECT_EQ(Send(kPageEventDiscard, reinterpret_cast<uintptr_t>(page)), 0);
}

TEST_F(SettingsPageTest, ShowingThePageMakesTheFourServiceCallsInOrder) {
  Create();
  writer->SetTargetDirectory("G:\\Shown\\");
  ConfigPage* page = BuildPage(nullptr);
  ASSERT_NE(page, nullptr);

  EXPECT_EQ(Send(kPageEventShow, 0), 0);
  ASSERT_EQ(serviceCalls.size(), 4u);
  for (const ServiceCall& call : serviceCalls) EXPECT_EQ(call.context, kContext);
  EXPECT_EQ(serviceCalls[0].code, 0x10117u);
  EXPECT_EQ(serviceCalls[0].id, 0u);
  EXPECT_EQ(serviceCalls[0].value, 12u);
  EXPECT_EQ(serviceCalls[1].code, 0x1011cu);
  EXPECT_EQ(serviceCalls[1].id, 0u);
  EXPECT_EQ(serviceCalls[1].value, 0u);
  EXPECT_EQ(serviceCalls[2].code, 0x1010du);
  EXPECT_EQ(serviceCalls[2].id, 0u);
  // The third call carries the answer to the query made before it, which is why the order of the
  // calls matters.
  EXPECT_EQ(serviceCalls[2].value, static_cast<uintptr_t>(kQueryAnswer));
  EXPECT_EQ(serviceCalls[3].code, 0x1010eu);
  EXPECT_EQ(serviceCalls[3].id, 4u);
  // The host is given the address of the plug-in's own directory buffer, not of a copy.
  EXPECT_EQ(serviceCalls[3].value, reinterpret_cast<uintptr_t>(Inside().TargetDirectory()));
  EXPECT_EQ(serviceCalls[3].text, "G:\\Shown\\");

  Send(kPageEventDiscard, reinterpret_cast<uintptr_t>(page));
}

struct FieldCase {
  const char* name;
  bool choose;
  std::string expectedDirectory;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class DirectoryFieldTest : public SettingsPageTest, public ::testing::WithParamInterface<FieldCase> {};

// Follows one choice from the click to the settings file: the picker runs, the field is refreshed
// once even after a cancel, and the file changes when the object is destroyed.
TEST_P(DirectoryFieldTest, ActivatingTheFieldRunsThePickerAndAlwaysRefreshesIt) {
  const FieldCase& c = GetParam();
  void* const owner = reinterpret_cast<void*>(0x2525);
  // Must come before Create, which reads the stored directory; the assertion after it confirms
  // that the value was loaded.
  platform::Backend().WriteProfileString(kIniSection, kIniKey, "H:\\Old\\", IniPath().c_str());
  Create();
  ASSERT_EQ(std::string(Inside().TargetDirectory()), "H:\\Old\\");
  ConfigPage* page = BuildPage(owner);
  ASSERT_NE(page, nullptr);
  if (c.choose) {
    platform.ChooseFolder("H:\\New");
  } else {
    platform.CancelFolder();
  }

  EXPECT_EQ(Send(kPageEventCommand, kDirectoryControlId), 0);
  const std::vector<BrowseRequest> browses = platform.Browses();
  ASSERT_EQ(browses.size(), 1u);
  EXPECT_EQ(browses[0].owner, owner);  // owned by the settings dialog
  ASSERT_EQ(serviceCalls.size(), 1u);
  EXPECT_EQ(serviceCalls[0].code, 0x1010eu);
  EXPECT_EQ(serviceCalls[0].id, 4u);
  EXPECT_EQ(serviceCalls[0].value, reinterpret_cast<uintptr_t>(Inside().TargetDirectory()));
  EXPECT_EQ(serviceCalls[0].text, c.expectedDirectory);

  // The choice reaches the settings file only when the object goes.
  EXPECT_EQ(IniValue(), "H:\\Old\\");
  Send(kPageEventDiscard, reinterpret_cast<uintptr_t>(page));
  Destroy();
  EXPECT_EQ(IniValue(), c.expectedDirectory);
}

// The folder is chosen without a final separator and expected with one, so the picker's completion
// of the path is covered on this route too.
INSTANTIATE_TEST_SUITE_P(Cases, DirectoryFieldTest,
                         ::testing::Values(FieldCase{"Chosen", true, "H:\\New\\"},
                                           FieldCase{"Cancelled", false, "H:\\Old\\"}),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// The pairs cover a command from a control other than the directory field, and the field's own id,
// 4, under a different event. Neither may reach the service, the picker, the directory or the
// page's memory.
TEST_F(SettingsPageTest, OtherEventsAndOtherControlsDoNothing) {
  Create();
  writer->SetTargetDirectory("J:\\Same\\");
  ConfigPage* page = BuildPage(nullptr);
  ASSERT_NE(page, nullptr);
  const struct {
    uint32_t event;
    uintptr_t param;
  } ignored[] = {{kPageEventCommand, 3}, {kPageEventCommand, 0}, {0x101, 4}, {0x102, 0}, {0, 0}};
  for (const auto& e : ignored) EXPECT_EQ(Send(e.event, e.param), 0);
  EXPECT_TRUE(serviceCalls.empty());
  EXPECT_TRUE(platform.Browses().empty());
  EXPECT_EQ(std::string(Inside().TargetDirectory()), "J:\\Same\\");
  EXPECT_EQ(platform.OpenFixedBlocks(), 2);
  Send(kPageEventDiscard, reinterpret_cast<uintptr_t>(page));
}

// A host may send the page's events without their service function or without the page: nothing is called
// through a null pointer, and nothing is freed that was not handed over.
TEST_F(SettingsPageTest, EventsWithoutTheirArgumentsTouchNothing) {
  Create();
  writer->SetTargetDirectory("J:\\Same\\");
  ConfigPage* page = BuildPage(nullptr);
  ASSERT_NE(page, nullptr);
  // Called directly and not through Send, which would supply RecordingService.
  EXPECT_EQ(PageCallback(kContext, kPageEventShow, 0, 0, nullptr), 0);
  EXPECT_EQ(Send(kPageEventDiscard, 0), 0);
  EXPECT_EQ(platform.FixedFrees(), 0);
  EXPECT_EQ(platform.OpenFixedBlocks(), 2);
  // The field's click still runs the picker; there is only nothing to show its answer through.
  platform.CancelFolder();
  EXPECT_EQ(PageCallback(kContext, kPageEventCommand, kDirectoryControlId, 0, nullptr), 0);
  EXPECT_EQ(platform.Browses().size(), 1u);
  EXPECT_EQ(std::string(Inside().TargetDirectory()), "J:\\Same\\");
  EXPECT_TRUE(serviceCalls.empty());
  Send(kPageEventDiscard, reinterpret_cast<uintptr_t>(page));
  EXPECT_EQ(platform.OpenFixedBlocks(), 0);
}

// Two pages are built from one plug-in, and one is discarded before and one after Destroy. Each
// discard must free just its own two blocks, so the page's memory cannot depend on the plug-in
// still being there.
TEST_F(SettingsPageTest, DiscardingThePageFreesBothBlocksEvenAfterItsPluginIsGone) {
  Create();
  ConfigPage* first = BuildPage(nullptr);
  ConfigPage* second = BuildPage(nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(platform.OpenFixedBlocks(), 4);

  EXPECT_EQ(Send(kPageEventDiscard, reinterpret_cast<uintptr_t>(first)), 0);
  EXPECT_EQ(platform.FixedFrees(), 2);
  EXPECT_EQ(platform.OpenFixedBlocks(), 2);

  Destroy();
  // Destroying the plug-in must detach its folder; otherwise the next command would reach into a
  // destroyed object.
  ASSERT_EQ(AttachedPageFolder(), nullptr);
  // With no plug-in the page's events touch nothing; the field shows an empty text.
  EXPECT_EQ(Send(kPageEventCommand, kDirectoryControlId), 0);
  EXPECT_TRUE(platform.Browses().empty());
  ASSERT_EQ(serviceCalls.size(), 1u);
  EXPECT_EQ(serviceCalls[0].code, 0x1010eu);
  EXPECT_EQ(serviceCalls[0].text, "");
  EXPECT_EQ(Send(kPageEventShow, 0), 0);
  EXPECT_EQ(Send(kPageEventDiscard, reinterpret_cast<uintptr_t>(second)), 0);
  EXPECT_EQ(platform.FixedFrees(), 4);
  EXPECT_EQ(platform.OpenFixedBlocks(), 0);
}

// The host sends its own numbers, not this library's names for them: each row is the number the player
// sends, so that a name that drifted from it, or one event's handling running on into the next, shows.
struct HostEventCase {
  const char* name;
  uint32_t event;
  uintptr_t param;  // kPageParam: the page's own address
  size_t serviceCalls;
  size_t browses;
  int frees;
};

constexpr uintptr_t kPageParam = ~uintptr_t{0};

void PrintTo(const HostEventCase& c, std::ostream* os) { *os << c.name; }

class HostEventTest : public SettingsPageTest, public ::testing::WithParamInterface<HostEventCase> {};

TEST_P(HostEventTest, EachOfTheHostsEventNumbersDoesItsOwnWorkOnly) {
  const HostEventCase& c = GetParam();
  Create();
  writer->SetTargetDirectory("K:\\Kept\\");
  ConfigPage* page = BuildPage(nullptr);
  ASSERT_NE(page, nullptr);
  platform.CancelFolder();

  EXPECT_EQ(Send(c.event, c.param == kPageParam ? reinterpret_cast<uintptr_t>(page) : c.param), 0);
  EXPECT_EQ(serviceCalls.size(), c.serviceCalls);
  EXPECT_EQ(platform.Browses().size(), c.browses);
  EXPECT_EQ(platform.FixedFrees(), c.frees);
  EXPECT_EQ(std::string(Inside().TargetDirectory()), "K:\\Kept\\");
  if (c.frees == 0) Send(0x104, reinterpret_cast<uintptr_t>(page));
  EXPECT_EQ(platform.OpenFixedBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, HostEventTest,
    ::testing::Values(HostEventCase{"Show", 0x103, 0, 4, 0, 0},
                      // The field's id as the show event's param: the page is shown, no browser comes up.
                      HostEventCase{"ShowWithTheFieldsId", 0x103, 4, 4, 0, 0},
                      HostEventCase{"FieldClicked", 0x100, 4, 1, 1, 0},
                      HostEventCase{"Discard", 0x104, kPageParam, 0, 0, 2},
                      HostEventCase{"BelowCommandWithThePage", 0xFF, kPageParam, 0, 0, 0},
                      HostEventCase{"AboveDiscardWithThePage", 0x105, kPageParam, 0, 0, 0},
                      HostEventCase{"BelowShowWithTheFieldsId", 0x102, 4, 0, 0, 0}),
    [](const ::testing::TestParamInfo<HostEventCase>& info) { return std::string(info.param.name); });

struct NoMemoryCase {
  const char* name;
  // How many fixed allocations succeed before the failures start.
  uint32_t blocksGranted;
};

void PrintTo(const NoMemoryCase& c, std::ostream* os) { *os << c.name; }

class PageWithoutMemoryTest : public SettingsPageTest, public ::testing::WithParamInterface<NoMemoryCase> {};

// Makes each of the page's two allocations fail in turn. When the second fails, the first block
// has already been granted and must be given back, which the count of open blocks shows.
TEST_P(PageWithoutMemoryTest, FailsWithNoPageAndNothingHeld) {
  Create();
  // Taken before the attempt, because a failed build must not change which folder the page events
  // act on.
  TargetFolder* const before = AttachedPageFolder();
  // The rule names the first call to fail: 0 granted fails from call 1, so there is no page; 1
  // granted fails from call 2, so the page is allocated but not its controls.
  platform.AddRule(FailFrom(Call::kAllocateFixed, GetParam().blocksGranted + 1));
  ConfigRequest request;
  request.hostField = 0;
  // A non-null start value, so that the null found afterwards must have been written by
  // GetConfigPage.
  request.page = reinterpret_cast<ConfigPage*>(static_cast<uintptr_t>(0xDEAD));
  request.ownerWindow = reinterpret_cast<void*>(0x77);
  EXPECT_EQ(writer->GetConfigPage(&request), OUTPUT_FAILED);
  EXPECT_EQ(request.page, nullptr);
  EXPECT_EQ(platform.OpenFixedBlocks(), 0);
  EXPECT_EQ(AttachedPageFolder(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageWithoutMemoryTest,
                         ::testing::Values(NoMemoryCase{"NoPage", 0}, NoMemoryCase{"NoControls", 1}),
                         [](const ::testing::TestParamInfo<NoMemoryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ww::test

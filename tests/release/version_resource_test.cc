// What a user sees on the Details tab of WaveWriter.dll's properties, read back from the built file with the
// system's own reader and held against the build's version number and the plug-in's copyright line.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "host/plugin_info.h"
#include "version_reader.h"

namespace ww::release {
namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BDu;  // marks a valid fixed part
constexpr uint32_t kFileTypeDll = 2;
constexpr uint16_t kUsEnglish = 0x0409;
constexpr uint16_t kWindowsAnsi = 1252;

constexpr uint32_t kVersionMs = (uint32_t{WW_VERSION_MAJOR} << 16) | WW_VERSION_MINOR;
constexpr uint32_t kVersionLs = (uint32_t{WW_VERSION_PATCH} << 16) | WW_VERSION_TWEAK;

// Each test gets its own freshly loaded resource. A skip or a failed ASSERT in SetUp keeps the
// test body from running, so the bodies can rely on a successful Load.
class VersionResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Load, which always fails where there is no support and would turn the skip
    // into a failure.
    if (!VersionResource::Supported()) {
      GTEST_SKIP() << "only the Windows build makes a DLL with a version resource; this build's library is "
                      "WaveWriter.so";
    }
    path_ = PluginLibraryPath();
    std::string why;
    ASSERT_TRUE(resource_.Load(path_, &why)) << why;
  }

  std::string path_;
  VersionResource resource_;
};

TEST_F(VersionResourceTest, FixedNumbersAreTheProjectVersion) {
  const FixedVersion& fixed = resource_.Fixed();
  EXPECT_EQ(fixed.signature, kFixedSignature);
  // Hex shows the two 16-bit halves apart, where the decimal value in gtest's own message hides
  // them.
  EXPECT_EQ(fixed.fileVersionMs, kVersionMs) << std::hex << fixed.fileVersionMs;
  EXPECT_EQ(fixed.fileVersionLs, kVersionLs) << std::hex << fixed.fileVersionLs;
  EXPECT_EQ(fixed.productVersionMs, kVersionMs) << std::hex << fixed.productVersionMs;
  EXPECT_EQ(fixed.productVersionLs, kVersionLs) << std::hex << fixed.productVersionLs;
  EXPECT_EQ(fixed.fileType, kFileTypeDll);
}

TEST_F(VersionResourceTest, TextsAreInOneUsEnglishAnsiBlock) {
  // Fatal, because the next lines index element 0.
  ASSERT_EQ(resource_.Translations().size(), 1u);
  EXPECT_EQ(resource_.Translations()[0].language, kUsEnglish);
  EXPECT_EQ(resource_.Translations()[0].codePage, kWindowsAnsi);
}

struct TextCase {
  const char* name;
  std::string expected;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name << " = \"" << c.expected << '"'; }
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class VersionTextTest : public VersionResourceTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(VersionTextTest, ShowsTheExpectedText) {
  std::string text;
  ASSERT_TRUE(resource_.Text(GetParam().name, &text)) << path_ << " has no " << GetParam().name;
  EXPECT_EQ(text, GetParam().expected);
}

// The entry name becomes the end of the test's name, so it must be unique here and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Details, VersionTextTest,
    ::testing::Values(TextCase{"FileVersion", WW_PROJECT_VERSION}, TextCase{"ProductVersion", WW_PROJECT_VERSION},
                      TextCase{"ProductName", "WaveWriter"}, TextCase{"FileDescription", WW_FILE_DESCRIPTION},
                      TextCase{"CompanyName", kPluginCopyright}, TextCase{"LegalCopyright", kPluginCopyright},
                      TextCase{"OriginalFilename", "WaveWriter.dll"}, TextCase{"InternalName", "WaveWriter"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The reader must not find what is not there, or every check above could pass on a file without a resource.
struct MissingCase {
  const char* name;
  // A function rather than a string, so the path is worked out when the test runs, after its
  // platform check, and not while the cases are being registered.
  std::string (*path)();
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// Not built on VersionResourceTest, whose SetUp demands a successful Load.
class VersionReaderTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(VersionReaderTest, FindsNothingInFilesWithoutAResource) {
  if (!VersionResource::Supported()) GTEST_SKIP() << "no version resources on this platform";
  const std::string path = GetParam().path();
  VersionResource resource;
  std::string why;
  EXPECT_FALSE(resource.Load(path, &why));
  EXPECT_NE(why.find(path), std::string::npos) << why;
  std::string text;
  // A failed Load must leave no text to be found either.
  EXPECT_FALSE(resource.Text("ProductName", &text));
}

// One file that exists but carries no resource, and one path with nothing behind it: Load has to
// refuse both.
INSTANTIATE_TEST_SUITE_P(
    Files, VersionReaderTest,
    ::testing::Values(MissingCase{"ThisTestProgram", [] { return OwnProgramPath(); }},
                      MissingCase{"AMissingFile", [] { return PluginLibraryPath() + ".missing"; }}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ww::release

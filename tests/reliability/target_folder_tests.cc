// Target folders as users write them by hand into the settings file: with '/' separators, with '.' or '..'
// parts, or relative to the current directory (a portable player beside its files). Each is the folder the
// system makes of it at the open, at any length of the file's path, and the settings file keeps it exactly
// as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/writer_thread.h"
#include "host/status.h"
#include "plugin/wave_writer.h"
#include "reliability/plugin_harness.h"

namespace ww::test {
namespace {

constexpr uint32_t kA = 0x0A;

// Where the process stands while the case records: the harness's folder, or its recording folder.
enum class StandIn { kHarness, kRecordings };

struct FolderForm {
  const char* name;
  // The folder as written, from the harness's folder in the plug-in's form ("...\").
  std::string (*written)(const std::string& harness);
  StandIn cwd;
  // A folder of 150 characters beside the recordings, made first, that the written form passes through.
  bool throughLongFolder = false;
};

const std::string kLongFolder(150, 'f');

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

const FolderForm kForms[] = {
    {"Slashes", [](const std::string& h) { return Slashed(h) + "rec/"; }, StandIn::kHarness},
    {"SlashesWithoutTheLast", [](const std::string& h) { return Slashed(h) + "rec"; }, StandIn::kHarness},
    {"Relative", [](const std::string&) { return std::string("rec\\"); }, StandIn::kHarness},
    {"RelativeWithSlashes", [](const std::string&) { return std::string("./rec/"); }, StandIn::kHarness},
    {"DotPart", [](const std::string& h) { return h + ".\\rec\\"; }, StandIn::kHarness},
    {"DotDotPart", [](const std::string& h) { return h + "rec\\..\\rec\\"; }, StandIn::kHarness},
    {"RelativeToTheParent", [](const std::string&) { return std::string("..\\rec\\"); }, StandIn::kRecordings},
    // Relative, and past 259 characters as written.
    {"RelativeThroughALongFolder", [](const std::string&) { return kLongFolder + "\\..\\rec\\"; },
     StandIn::kHarness, true},
};

struct FolderCase {
  FolderForm form;
  // The recording's base name: short, or long enough that the file's path passes 259 characters.
  size_t nameLength;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.form.name << ", name of " << c.nameLength; }

std::vector<FolderCase> FolderCases() {
  std::vector<FolderCase> cases;
  for (const FolderForm& form : kForms) {
    cases.push_back(FolderCase{form, 8});
    cases.push_back(FolderCase{form, 240});
  }
  return cases;
}

// The process's current directory, put back when the case ends.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& native) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(native);
  }
  ~CurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(before_, ignored);
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path before_;
};

class TargetFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(TargetFolders, RecordIntoTheFolderTheSystemMakesOfThemAtAnyLength) {
  const FolderCase& c = GetParam();
  PluginHarness host;
  host.System().AnswerEveryBox(platform::kIdOk);
  if (c.form.throughLongFolder) std::filesystem::create_directory(host.Dir().NativePath(kLongFolder));
  const std::string written = c.form.written(host.Dir().PluginPath());
  host.Plugin().SetTargetDirectory(written.c_str());
  const std::string name(c.nameLength, 'n');
  const std::string file = host.Dir().PluginPath() + "rec\\" + name + ".wav";
  if (c.nameLength > 100) {
    ASSERT_GT(file.size(), 259u) << "the case is to pass what CreateFileA takes";
  }
  {
    CurrentDirectory standing(c.form.cwd == StandIn::kHarness ? host.Dir().NativePath("")
                                                              : host.Dir().NativePath("rec"));
    host.Publish("C:\\Music\\" + name + ".mp3");
    ASSERT_EQ(host.Open({44100, 2, 16}, 1), OUTPUT_OK);
    host.Deliver(kA, 4000);
    ASSERT_EQ(host.FinishRun(), OUTPUT_OK);
  }
  EXPECT_TRUE(host.System().Boxes().size() == 1 && host.System().DebugLines().empty())
      << "only the warning: " << ::testing::PrintToString(host.System().DebugLines());
  ASSERT_EQ(host.Recordings(), std::vector<std::string>{name + ".wav"});
  const RecordedWav recorded = ParseRecording(host.ReadRecording(name + ".wav"));
  EXPECT_TRUE(recorded.valid) << recorded.problem;
  EXPECT_EQ(recorded.data, host.Delivered(kA));

  // The object writes its folder back when it goes: as the user wrote it, not as the system made it.
  host.Release();
  char kept[2048] = "";
  const std::string ini = host.Dir().PluginPath() + kIniFileName;
  platform::Backend().ReadProfileString(kIniSection, kIniKey, "", kept, sizeof kept, ini.c_str());
  EXPECT_EQ(std::string(kept), written);
}

INSTANTIATE_TEST_SUITE_P(Forms, TargetFolders, ::testing::ValuesIn(FolderCases()),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.form.name) +
                                  (info.param.nameLength > 100 ? "_PastMaxPath" : "_Short");
                         });

}  // namespace
}  // namespace ww::test

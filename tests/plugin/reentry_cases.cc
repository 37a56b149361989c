#include "reentry_cases.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "host/status.h"
#include "settings_ui/settings_page.h"

namespace ww::test {
namespace {

const ReentryCall kRelease{"Release", [](WaveWriter& w, ScriptedSource&) { return w.Release(); }, true};
const ReentryCall kDelete{"SlotZeroDelete",
                          [](WaveWriter& w, ScriptedSource&) { return w.DeletingDestructor(1) != nullptr ? 0 : -1; },
                          true};
// The host lets the object go, and the settings dialog, still up, delivers the page's folder button before
// the dialog the release came in has ended.
const ReentryCall kReleaseThenBrowse{"ReleaseThenBrowse",
                                     [](WaveWriter& w, ScriptedSource&) {
                                       const int32_t released = w.Release();
                                       PageCallback(0, kPageEventCommand, kDirectoryControlId, 0, nullptr);
                                       return released;
                                     },
                                     true};
const ReentryCall kInitialize{"Initialize",
                              [](WaveWriter& w, ScriptedSource& s) { return w.Initialize(nullptr, &s); }, false};
const ReentryCall kShutdown{"Shutdown", [](WaveWriter& w, ScriptedSource&) { return w.Shutdown(); }, false};
const ReentryCall kClose{"Close", [](WaveWriter& w, ScriptedSource&) { return w.Close(1); }, false};
const ReentryCall kOpen{"Open",
                        [](WaveWriter& w, ScriptedSource&) {
                          Format format;
                          return w.Open(9, &format.sampleRate, &format.channels, &format.bitsPerSample);
                        },
                        false};

}  // namespace

void PrintTo(const ReentryCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReentryCase> AllReentryCases() {
  std::vector<ReentryCase> cases;
  const std::pair<const char*, Dialog> dialogs[] = {
      {"Warning", Dialog::kWarning}, {"OpenBrowser", Dialog::kOpenBrowser}, {"PageBrowser", Dialog::kPageBrowser}};
  for (const auto& [dialogName, dialog] : dialogs) {
    for (const ReentryCall& call : {kRelease, kDelete, kReleaseThenBrowse, kInitialize, kShutdown, kClose, kOpen}) {
      cases.push_back(ReentryCase{std::string(dialogName) + "_" + call.name, dialog, call});
    }
  }
  return cases;
}

::testing::AssertionResult ReentryTest::SameFolder(const std::string& got, const std::string& wanted) {
#if defined(_WIN32)
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  if (lower(got) == lower(wanted)) return ::testing::AssertionSuccess();
#else
  if (got == wanted) return ::testing::AssertionSuccess();
#endif
  return ::testing::AssertionFailure() << "the folder is \"" << got << "\", not \"" << wanted << "\"";
}

void ReentryTest::Prepare() {
  Create();
  ASSERT_EQ(writer->Initialize(nullptr, &source), OUTPUT_OK);
  if (GetParam().dialog != Dialog::kOpenBrowser) writer->SetTargetDirectory(recordings.PluginPath().c_str());
  Publish("C:\\Music\\inside.mp3");
}

void ReentryTest::CallInner(WaveWriter& object, InnerCall* inner) {
  inner->made = true;
  inner->dialogsAsked = platform.DialogOrder();
  inner->result = GetParam().inner.call(object, source);
}

void ReentryTest::CallOuterAndCheck(const InnerCall& inner) {
  const ReentryCase& c = GetParam();
  const uint32_t writesBefore = platform.CallCount(Call::kWriteProfileString);
  int32_t outer = -1;
  // The settings dialog is up all along: its page may send its events from inside any of the dialogs.
  ConfigRequest request;
  ASSERT_EQ(writer->GetConfigPage(&request), OUTPUT_OK);
  if (c.dialog == Dialog::kPageBrowser) {
    outer = PageCallback(0, kPageEventCommand, kDirectoryControlId, 0, nullptr);
  } else {
    outer = OpenStream(1);
  }
  // The page outlives its object; the host still discards it.
  if (c.inner.destroys) {
    EXPECT_EQ(AttachedPageFolder(), nullptr);
  }
  PageCallback(0, kPageEventDiscard, reinterpret_cast<uintptr_t>(request.page), 0, nullptr);

  ASSERT_TRUE(inner.made) << "the host's call never came";
  // The browser of Open comes after its warning.
  const std::vector<std::string> asked = c.dialog == Dialog::kWarning       ? std::vector<std::string>{"box"}
                                         : c.dialog == Dialog::kOpenBrowser ? std::vector<std::string>{"box", "browse"}
                                                                            : std::vector<std::string>{"browse"};
  EXPECT_EQ(inner.dialogsAsked, asked) << "the host's call came inside another dialog";
  // An object whose release waits for the outer call shows nothing more: no browser for the page's button.
  EXPECT_EQ(platform.DialogOrder(), asked) << "a dialog came after the host's call";
  if (c.inner.destroys) {
    writer = nullptr;  // gone: the fixture must not release it again
    EXPECT_EQ(inner.result, OUTPUT_OK) << "the host's " << c.inner.name << " is taken, to be done later";
    // Destroyed once the outer call returned: it saved its setting then, and started nothing.
    EXPECT_EQ(platform.CallCount(Call::kWriteProfileString), writesBefore + 1);
    EXPECT_EQ(platform.CallCount(Call::kStartThread), 0u);
    if (c.dialog != Dialog::kPageBrowser) {
      EXPECT_EQ(outer, OUTPUT_FAILED);
    }
    EXPECT_TRUE(recordings.List().empty());
    return;
  }
  EXPECT_EQ(inner.result, OUTPUT_FAILED) << c.inner.name << " inside the dialog is refused";
  EXPECT_EQ(platform.CallCount(Call::kWriteProfileString), writesBefore);
  if (c.dialog == Dialog::kPageBrowser) {
    EXPECT_TRUE(SameFolder(Inside().TargetDirectory(), recordings.PluginPath()));
    return;
  }
  // The outer Open goes on as if nothing had come: the run starts and records.
  ASSERT_EQ(outer, OUTPUT_OK);
  EXPECT_EQ(Active(), 1);
  const std::vector<uint8_t> audio = PatternBytes(1, 0, 600);
  source.PushAudio(1, audio);
  ASSERT_TRUE(source.WaitUntilIdle());
  ASSERT_EQ(writer->Close(1), OUTPUT_OK);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("inside.wav"), Format(), audio));
}

}  // namespace ww::test

// The plug-in as the player sees it: the library loaded by path from this program's folder, the export, and
// then nothing but the operation table, each slot called by its index with the player's calling convention.
// Nothing here includes the plug-in's own declarations; every record is read by offset.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/dialog_user.h"
#include "hostlib/plugin_library.h"
#include "hostlib/raw_abi.h"
#include "hostlib/raw_data_source.h"
#include "hostlib/shared_information.h"
#include "hostlib/working_directory.h"
#include "support/recorded_wav.h"
#include "support/temp_dir.h"

namespace {

using host::SlotOf;
using host::DialogUser;
using host::SeenDialog;

// Upper limit handed to each wait of the recording test. The waits are asserted, so a plug-in that
// never reaches the awaited state fails the test instead of hanging it.
constexpr int kWaitMs = 20000;
constexpr char kWarningCaption[] = "Corvane WAV Writer warning";
constexpr char kWarningText[] =
    "You are about to write to disk!\nIf you actually wanted to HEAR the sound\nGo to settings->Audio and set it "
    "to\nWindows Audio Output";

// Typed calls through a slot index, exactly what a player compiled elsewhere does.
int32_t CallNoArg(void* object, uint32_t slot) { return reinterpret_cast<host::NoArgFn>(SlotOf(object, slot))(object); }
// One helper serves both kinds of slot that take an address: those that fill a record and, through
// Query, those that store a 32-bit result.
int32_t CallPointer(void* object, uint32_t slot, void* argument) {
  return reinterpret_cast<host::PointerArgFn>(SlotOf(object, slot))(object, argument);
}
int32_t CallValue(void* object, uint32_t slot, uint32_t value) {
  return reinterpret_cast<host::ValueArgFn>(SlotOf(object, slot))(object, value);
}
int32_t CallInitialize(void* object, void* source) {
  return reinterpret_cast<host::InitializeFn>(SlotOf(object, host::kSlotInitialize))(object, nullptr, source);
}
// The operation takes rate, channels and bits by address. They point at this function's own
// parameters, so they are valid only during the call, and whatever the plug-in stored there would
// not reach the test.
int32_t CallOpen(void* object, uint32_t tag, uint32_t rate, uint16_t channels, uint16_t bits) {
  return reinterpret_cast<host::OpenFn>(SlotOf(object, host::kSlotOpen))(object, tag, &rate, &channels, &bits);
}
// Stores a sentinel, calls the slot, returns what it left in the 32-bit result.
uint32_t Query(void* object, uint32_t slot, int32_t* status) {
  // The sentinel is non-zero because many checks expect 0: a slot that returned success without
  // storing anything would otherwise pass.
  uint32_t value = 0xA5A5A5A5u;
  *status = CallPointer(object, slot, &value);
  return value;
}

// The file a finished recording must be: the 46-byte header with the final sizes, then the audio unchanged.
std::vector<uint8_t> ExpectedWav(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<uint8_t>& audio) {
  // Bits are rounded up to whole bytes per sample. For 2 channels of 16 bits, (16 + 7) / 8 is 2,
  // so a frame is 4 bytes and 44100 Hz gives 176400 bytes a second.
  const uint32_t align = channels * ((bits + 7u) / 8u);
  // The first size counts the file without its leading 8 bytes: 46 - 8 = 38, plus the audio. With
  // 1764 bytes of audio it is 1802, while the last argument is the audio size alone.
  std::vector<uint8_t> file = ww::test::ExpectedHeader(static_cast<uint32_t>(38 + audio.size()), channels, rate,
                                                       align * rate, static_cast<uint16_t>(align), bits,
                                                       static_cast<uint32_t>(audio.size()));
  file.insert(file.end(), audio.begin(), audio.end());
  return file;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // Without the last term the bytes would repeat every 256, as 7 * 256 wraps to 0, and a lost or
  // doubled block of that size could go unnoticed. With seed 1, byte 0 is 1 but byte 256 is 2.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

// Fixture with two lifetimes: the library is loaded once per suite, while the folder, the scripted
// user and the plug-in object belong to one test. SlotTable derives from it and is a suite of its
// own, so the static part is set up again for it.
class HostView : public ::testing::Test {
 protected:
  // A failed load is only recorded here. SetUp asserts on it, so each test reports the loader's
  // message.
  static void SetUpTestSuite() {
    library_ = new host::PluginLibrary;
    loaded_ = library_->Load(host::DefaultPluginPath(), &loadError_);
  }
  static void TearDownTestSuite() {
    delete library_;
    library_ = nullptr;
  }

  // The steps depend on each other: the export and the dialog hook are looked up in the loaded
  // library, and the directory must be entered before a test creates an object. When an assertion
  // here fails, the test body is skipped but TearDown still runs, which is why it copes with
  // members that were not set.
  void SetUp() override {
    ASSERT_TRUE(loaded_) << loadError_;
    create_ = reinterpret_cast<host::CreateOutputInterfaceFn>(library_->Symbol("CreateOutputInterface"));
    ASSERT_NE(create_, nullptr) << "no export CreateOutputInterface";
    // The plug-in keeps its settings file in the current directory at its creation.
    cwd_ = std::make_unique<host::ScopedWorkingDirectory>(temp_.NativePath(""));
    ASSERT_TRUE(cwd_->Entered());
    // Every test plays the user, so that an unexpected dialog is answered (and seen) instead of waiting.
    user_ = std::make_unique<DialogUser>(Installer());
  }

  // The object goes first, while the user can still answer a dialog and the current directory is
  // still the test's folder, since its destructor writes the settings file there. The directory is
  // left before temp_ is destroyed with the fixture.
  void TearDown() override {
    if (object_ != nullptr) CallNoArg(object_, host::kSlotRelease);
    user_.reset();
    cwd_.reset();
  }

  static DialogUser::HookInstaller Installer() {
    // Natively the library's own UI hook; on Windows the scripted user watches the real windows instead.
    return reinterpret_cast<DialogUser::HookInstaller>(library_->Symbol("WaveWriterSetUiHook"));
  }

  // Uses EXPECT because gtest's ASSERT needs a function returning void, so callers must check the
  // result for null themselves. The fixture remembers one object for TearDown; a second call
  // without a release in between would lose the first. A settings file meant to be read has to be
  // written before this call.
  void* Create() {
    void* object = nullptr;
    EXPECT_EQ(create_(&object), host::kOk);
    EXPECT_NE(object, nullptr);
    object_ = object;
    return object;
  }
  // The object is gone (released or destroyed by the test itself).
  void Forget() { object_ = nullptr; }

  // Call before Create, as the directory is read at construction. Binary mode keeps each "\r\n" as
  // written; text mode on Windows would turn it into "\r\r\n". A failed assertion leaves only this
  // helper, not the calling test.
  void WriteIni(const std::string& targetDirectory) {
    FILE* file = std::fopen(temp_.NativePath("WaveWriter.ini").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string text = "[WaveWriterOutput]\r\nTargetDirectory=" + targetDirectory + "\r\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  std::string IniText() const {
    const std::vector<uint8_t> bytes = temp_.Read("WaveWriter.ini");
    return std::string(bytes.begin(), bytes.end());
  }
  // True when the settings file holds exactly `value` as the target directory.
  bool IniHolds(const std::string& value) const {
    const std::string text = IniText();
    const std::string line = "TargetDirectory=" + value;
    const size_t at = text.find(line);
    // The character after the value must end the line or the text, so "C:\Kept\" is not found in
    // "C:\Kept\More". For an empty value this means that nothing may follow the equals sign.
    return text.find("[WaveWriterOutput]") != std::string::npos && at != std::string::npos &&
           (at + line.size() == text.size() || text[at + line.size()] == '\r' || text[at + line.size()] == '\n');
  }

  static host::PluginLibrary* library_;
  static bool loaded_;
  static std::string loadError_;
  host::CreateOutputInterfaceFn create_ = nullptr;
  // Declared before cwd_, so that it is destroyed after it even if TearDown did not reset the
  // directory.
  ww::test::TempDir temp_;
  std::unique_ptr<host::ScopedWorkingDirectory> cwd_;
  std::unique_ptr<DialogUser> user_;
  // Non-null means that TearDown still owes a Release. A test that destroys the object itself must
  // call Forget, or it would be released twice.
  void* object_ = nullptr;
};

host::PluginLibrary* HostView::library_ = nullptr;
bool HostView::loaded_ = false;
std::string HostView::loadError_;

// What one slot must do when reached through its index on a fresh object, before any recording.
struct SlotCase {
  // Also forms the name of the generated test, which gtest requires to be unique, so a slot can
  // have only one row in the table.
  uint32_t slot;
  const char* job;
  // Takes the base fixture because SlotTable is declared later and itself needs this type as its
  // parameter.
  std::function<void(HostView&, void* object)> check;
};

// Republishes protected members of the fixture, since the checks are lambdas outside the class and
// could not reach them otherwise.
class SlotTable : public HostView, public ::testing::WithParamInterface<SlotCase> {
 public:
  using HostView::Forget;
  using HostView::IniHolds;
  using HostView::IniText;
  using HostView::temp_;
  using HostView::user_;
};

// Stands in for the host's service callback: the context is the address of an int that counts the
// calls.
int32_t PageService(uintptr_t context, uint32_t, uint32_t, uintptr_t) {
  ++*reinterpret_cast<int*>(context);
  return 0;
}

const SlotCase kSlotCases[] = {
    {host::kSlotRelease, "Release destroys the object, whose destructor writes the settings file",
     [](HostView& test, void* object) {
       // The downcast holds because the checks are run only by the SlotTable test, which passes
       // itself.
       auto& t = static_cast<SlotTable&>(test);
       // Shows that the file found afterwards comes from Release. None was there to read at
       // creation, hence the empty directory expected below.
       ASSERT_FALSE(t.temp_.Exists("WaveWriter.ini"));
       EXPECT_EQ(CallNoArg(object, host::kSlotRelease), host::kOk);
       t.Forget();
       EXPECT_TRUE(t.IniHolds("")) << t.IniText();
     }},
    {host::kSlotInitialize, "Initialize returns 0 and creates the information block with its declared size",
     [](HostView&, void* object) {
       host::RawDataSource source;
       ASSERT_EQ(CallInitialize(object, source.Object()), host::kOk);
       host::SharedInformation block;
       ASSERT_TRUE(block.Open());
       EXPECT_EQ(block.DeclaredSize(), 1316u);
       // Shutdown has to come before the lambda ends: source is a local, while the object lives on
       // until TearDown.
       EXPECT_EQ(CallNoArg(object, host::kSlotShutdown), host::kOk);
     }},
    {host::kSlotShutdown, "Shutdown closes the information block (opened again, it is a new, empty one)",
     [](HostView&, void* object) {
       host::RawDataSource source;
       ASSERT_EQ(CallInitialize(object, source.Object()), host::kOk);
       EXPECT_EQ(CallNoArg(object, host::kSlotShutdown), host::kOk);
       host::SharedInformation block;
       ASSERT_TRUE(block.Open());
       // Had the plug-in kept the block open, the 1316 stored by Initialize would still be here.
       EXPECT_EQ(block.DeclaredSize(), 0u);
     }},
    {host::kSlotGetInfo, "GetInfo fills the PluginInfo",
     [](HostView&, void* object) {
       host::RawPluginInfo info{};
       ASSERT_EQ(CallPointer(object, host::kSlotGetInfo, &info), host::kOk);
       ASSERT_NE(info.name, nullptr);
       EXPECT_STREQ(info.name, ".WAV Writer Plugin V1.4");
       EXPECT_EQ(info.trailer, 1);
     }},
    {host::kSlotGetConfigPage, "GetConfigPage returns a page of 3 controls, the last the directory field",
     [](HostView&, void* object) {
       host::RawConfigRequest request{};
       ASSERT_EQ(CallPointer(object, host::kSlotGetConfigPage, &request), host::kOk);
       ASSERT_NE(request.page, nullptr);
       // Asserted, not merely expected, because the checks below index the controls up to 2.
       ASSERT_EQ(request.page->controlCount, 3u);
       ASSERT_NE(request.page->controls, nullptr);
       ASSERT_NE(request.page->callback, nullptr);
       EXPECT_EQ(request.page->controls[2].kind, host::kControlField);
       EXPECT_EQ(request.page->controls[2].id, 4u);
       EXPECT_STREQ(request.page->controls[1].text, "Select output directory:");
       // The controls are read before this point, as the page must not be touched once the closing
       // event has freed it.
       int serviceCalls = 0;
       // The page goes back to the plug-in, which frees it; that asks nothing of the host.
       EXPECT_EQ(request.page->callback(reinterpret_cast<uintptr_t>(&serviceCalls), host::kPageEventClosing,
                                        reinterpret_cast<uintptr_t>(request.page), 0, &PageService),
                 0);
       EXPECT_EQ(serviceCalls, 0);
     }},
    {host::kSlotOpen, "Open without Initialize returns 1001 and starts no recording",
     [](HostView&, void* object) {
       EXPECT_EQ(CallOpen(object, 1, 44100, 2, 16), host::kFailed);
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotIsActive, &status), 0u);
     }},
    {host::kSlotClose, "Close with no recording returns 0 at once and changes nothing",
     [](HostView&, void* object) {
       // Both values are tried because 0 waits for the end of the data during a recording; here
       // neither may wait.
       EXPECT_EQ(CallValue(object, host::kSlotClose, 1), host::kOk);
       EXPECT_EQ(CallValue(object, host::kSlotClose, 0), host::kOk);
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotIsActive, &status), 0u);
     }},
    {host::kSlotPause, "Pause with no recording returns 0", [](HostView&, void* object) {
       EXPECT_EQ(CallNoArg(object, host::kSlotPause), host::kOk);
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotIsActive, &status), 0u);
     }},
    {host::kSlotResume, "Resume with no recording returns 0", [](HostView&, void* object) {
       EXPECT_EQ(CallNoArg(object, host::kSlotResume), host::kOk);
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotIsActive, &status), 0u);
     }},
    {host::kSlotNoOperation, "NoOperation returns 0", [](HostView&, void* object) {
       EXPECT_EQ(CallNoArg(object, host::kSlotNoOperation), host::kOk);
     }},
    {host::kSlotGetPosition, "GetPosition stores 0 before any recording", [](HostView&, void* object) {
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotGetPosition, &status), 0u);
       EXPECT_EQ(status, host::kOk);
     }},
    {host::kSlotGetBytesWritten, "GetBytesWritten stores 0 before any recording", [](HostView&, void* object) {
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotGetBytesWritten, &status), 0u);
       EXPECT_EQ(status, host::kOk);
     }},
    {host::kSlotAcceptValue, "AcceptValue returns 0 and changes nothing", [](HostView&, void* object) {
       // A non-zero value, so that the 0 read back shows it was not kept for QueryValue.
       EXPECT_EQ(CallValue(object, host::kSlotAcceptValue, 0x12345678u), host::kOk);
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotQueryValue, &status), 0u);
     }},
    {host::kSlotQueryValue, "QueryValue stores 0", [](HostView&, void* object) {
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotQueryValue, &status), 0u);
       EXPECT_EQ(status, host::kOk);
     }},
    {host::kSlotIsActive, "IsActive stores 0 with no recording", [](HostView&, void* object) {
       int32_t status = -1;
       EXPECT_EQ(Query(object, host::kSlotIsActive, &status), 0u);
       EXPECT_EQ(status, host::kOk);
     }},
};

TEST_P(SlotTable, EachSlotDoesItsOwnJob) {
  const SlotCase& c = GetParam();
  SCOPED_TRACE(c.job);
  void* object = Create();
  ASSERT_NE(object, nullptr);
  // A failed assertion inside the check returns only from the lambda, so the dialogs are still
  // examined afterwards.
  c.check(*this, object);
  // No slot of these shows a dialog, except that Open without Initialize may ask and be refused.
  for (const SeenDialog& seen : user_->Seen()) {
    EXPECT_EQ(c.slot, static_cast<uint32_t>(host::kSlotOpen)) << "unexpected dialog \"" << seen.caption << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, SlotTable, ::testing::ValuesIn(kSlotCases),
                         [](const ::testing::TestParamInfo<SlotCase>& info) {
                           return "Slot" + std::to_string(info.param.slot);
                         });

TEST_F(HostView, SlotZeroWithFlagOneDestroysAndFreesAndReturnsTheObject) {
  // A non-empty directory tells writing back what was read apart from writing the empty default.
  WriteIni("C:\\Kept\\");
  void* object = Create();
  ASSERT_NE(object, nullptr);
  auto destroy = reinterpret_cast<host::DeletingDestructorFn>(SlotOf(object, host::kSlotDestructor));
  // The returned pointer is compared as an address only; the object behind it is already freed.
  EXPECT_EQ(destroy(object, 1), object);
  Forget();
  // The destructor ran: it wrote back the directory it read at construction.
  EXPECT_TRUE(IniHolds("C:\\Kept\\")) << IniText();
}

// A host may hand the export no place for the object, and call Release through a null object: both fail or
// do nothing, and the object the host does hold is untouched.
TEST_F(HostView, ExportAndReleaseTakeANullArgument) {
  EXPECT_EQ(create_(nullptr), host::kFailed);
  void* object = Create();
  ASSERT_NE(object, nullptr);
  // The function is taken from the live object's table, since a null object has no table to look
  // it up in.
  EXPECT_EQ(reinterpret_cast<host::NoArgFn>(SlotOf(object, host::kSlotRelease))(nullptr), host::kOk);
  int32_t status = -1;
  EXPECT_EQ(Query(object, host::kSlotIsActive, &status), 0u);
  EXPECT_EQ(status, host::kOk);
}

TEST_F(HostView, PluginInfoBytesAreThePlayersRecord) {
  void* object = Create();
  ASSERT_NE(object, nullptr);
  uint8_t record[sizeof(host::RawPluginInfo)];
  // Fills the record so that a trailer left unwritten cannot pass for the expected one.
  std::memset(record, 0xCC, sizeof record);
  ASSERT_EQ(CallPointer(object, host::kSlotGetInfo, record), host::kOk);

  const uint8_t guid[16] = {0x02, 0xED, 0xCC, 0x07, 0x11, 0xC6, 0xED, 0x47,
                            0xAB, 0xC5, 0x45, 0x0D, 0xCD, 0x3B, 0x47, 0x8F};
  EXPECT_EQ(std::memcmp(record + offsetof(host::RawPluginInfo, id), guid, sizeof guid), 0);
  const uint8_t trailer[4] = {1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(record + offsetof(host::RawPluginInfo, trailer), trailer, sizeof trailer), 0);

  const char* name = nullptr;
  const char* copyright = nullptr;
  // The pointers are copied out bytewise because the record is a plain byte array with no
  // alignment promised for them.
  std::memcpy(&name, record + offsetof(host::RawPluginInfo, name), sizeof name);
  std::memcpy(&copyright, record + offsetof(host::RawPluginInfo, copyright), sizeof copyright);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(copyright, nullptr);
  EXPECT_STREQ(name, ".WAV Writer Plugin V1.4");
  EXPECT_GT(std::strlen(copyright), 0u);

  // The texts are the library's, not the object's: they stay valid after the object has gone.
  EXPECT_EQ(CallNoArg(object, host::kSlotRelease), host::kOk);
  Forget();
  EXPECT_STREQ(name, ".WAV Writer Plugin V1.4");
}

// A short recording of two gapless streams through raw slots, checked byte for byte.
TEST_F(HostView, RecordsTwoStreamsThroughRawSlots) {
  WriteIni(temp_.PluginPath());
  // The answer is set before Open, which brings up the warning. With answer 1 the recording goes
  // ahead, as the IsActive check shows.
  user_->AnswerMessageBox(1);
  void* object = Create();
  ASSERT_NE(object, nullptr);

  host::RawDataSource source;
  ASSERT_EQ(CallInitialize(object, source.Object()), host::kOk);
  host::SharedInformation block;
  ASSERT_TRUE(block.Open());
  // The published path names the output: Song.mp3 becomes Song.wav in the target directory. It
  // therefore has to be published before Open.
  block.Publish("C:\\Music\\Song.mp3");
  ASSERT_EQ(CallOpen(object, 1, 44100, 2, 16), host::kOk);
  ASSERT_TRUE(user_->WaitForDialogs(1, kWaitMs));
  int32_t status = -1;
  EXPECT_EQ(Query(object, host::kSlotIsActive, &status), 1u);
  EXPECT_EQ(Query(object, host::kSlotQueryValue, &status), 0u);

  const std::vector<uint8_t> first = Pattern(1000, 1), second = Pattern(764, 2), third = Pattern(300, 3);
  source.PushAudio(7, first);
  source.PushAudio(7, second);
  // The counters are exact only once the plug-in has taken both blocks, 1000 + 764 bytes.
  ASSERT_TRUE(source.WaitUntilIdle(kWaitMs));
  EXPECT_EQ(Query(object, host::kSlotGetBytesWritten, &status), 1764u);
  // 1,764,000 / 176400 gives 10 milliseconds.
  EXPECT_EQ(Query(object, host::kSlotGetPosition, &status), 1764u * 1000u / 176400u);

  // The next stream is announced while the first one plays: no second warning.
  block.Publish("D:\\Other\\Take.flac");
  ASSERT_EQ(CallOpen(object, 2, 22050, 1, 8), host::kOk);
  // The new stream number makes the switch: the audio of 7 stays in Song.wav in its own format,
  // and this block starts Take.wav.
  source.PushAudio(8, third);
  // Must precede Close(0), which waits until the end of the data has been taken.
  source.PushEndOfData();
  EXPECT_EQ(CallValue(object, host::kSlotClose, 0), host::kOk);
  EXPECT_TRUE(source.WaitUntilDrained(0)) << "Close(0) returned before the end of the data was taken";
  EXPECT_EQ(Query(object, host::kSlotIsActive, &status), 0u);
  // Both counters start again with the new stream: 300, not 2064. At one byte per sample the
  // position is 300000 / 22050, cut down to 13.
  EXPECT_EQ(Query(object, host::kSlotGetBytesWritten, &status), 300u);
  EXPECT_EQ(Query(object, host::kSlotGetPosition, &status), 300u * 1000u / 22050u);
  EXPECT_EQ(CallNoArg(object, host::kSlotShutdown), host::kOk);
  // Released before the files are examined, so that the settings file has been written back by
  // then.
  EXPECT_EQ(CallNoArg(object, host::kSlotRelease), host::kOk);
  Forget();

  EXPECT_EQ(source.ProposedSize(), 32768u);
  EXPECT_TRUE(source.BufferUsable());
  // The first change starts from 0, meaning no stream yet. The second block of stream 7 adds no
  // entry.
  const std::vector<std::pair<uint32_t, uint32_t>> changes = {{0, 7}, {7, 8}};
  EXPECT_EQ(source.StreamChanges(), changes);

  const std::vector<SeenDialog> seen = user_->Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, SeenDialog::Kind::kMessageBox);
  EXPECT_EQ(seen[0].caption, kWarningCaption);
  EXPECT_EQ(seen[0].text, kWarningText);
  EXPECT_TRUE(seen[0].hasCancel);

  std::vector<uint8_t> songAudio = first;
  songAudio.insert(songAudio.end(), second.begin(), second.end());
  EXPECT_EQ(temp_.Read("Song.wav"), ExpectedWav(44100, 2, 16, songAudio));
  EXPECT_EQ(temp_.Read("Take.wav"), ExpectedWav(22050, 1, 8, third));
  // The complete folder listing, so a leftover or misnamed file fails the test too.
  const std::vector<std::string> files = {"Song.wav", "Take.wav", "WaveWriter.ini"};
  EXPECT_EQ(temp_.List(), files);
  EXPECT_TRUE(IniHolds(temp_.PluginPath())) << IniText();
}

}  // namespace

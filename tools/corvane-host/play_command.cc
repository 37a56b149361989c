// `corvane-host play`: the player's side of a recording run. The files are checked before the plug-in is
// touched, then played as one gapless playlist: the next file is announced (its path published, then Open)
// while the current one is still being delivered, once the plug-in has switched to the current one, and its
// first block follows the current one's last. Afterwards the target folder is looked at: every track that
// reached the plug-in must be there, whole, or the run has failed, whatever the plug-in's calls returned.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "debug_lines.h"
#include "dialog_stand_in.h"
#include "host_paths.h"
#include "hostlib/raw_plugin.h"
#include "hostlib/shared_information.h"
#include "playlist_source.h"
#include "recordings.h"
#include "settings_file.h"

namespace corvane {
namespace {

// How long the plug-in may go without asking for data while nobody but the stand-in answers its dialogs.
constexpr int kStallMs = 30000;

std::string BaseName(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string Describe(const WavFormat& format) {
  return std::to_string(format.sampleRate) + " Hz, " + std::to_string(format.bitsPerSample) + "-bit, " +
         std::to_string(format.channels) + (format.channels == 1 ? " channel" : " channels");
}

const char* Why(PlaylistSource::Outcome outcome) {
  switch (outcome) {
    case PlaylistSource::Outcome::kStalled:
      return "the plug-in stopped asking for audio (is a dialog of it waiting for an answer?)";
    case PlaylistSource::Outcome::kFailed: return "the delivery failed";
    case PlaylistSource::Outcome::kStopped: return "the delivery stopped";
    case PlaylistSource::Outcome::kReady: break;
  }
  return "the delivery ended unexpectedly";
}

// The caption of the warning every recording run starts with; any other box of the plug-in reports a failure.
constexpr char kWarningCaption[] = "Corvane WAV Writer warning";

class PlayRun {
 public:
  explicit PlayRun(const Options& options) : options_(options) {}

  int Run() {
    if (!CheckFiles()) return 1;
    const std::string library = PluginPathOf(options_);
    if (!ChooseFolder()) return 1;
    std::string error;
    if (!plugin_.Create(library, &error)) return Fail(error);
    std::string note;
    if (!debug_.Start(plugin_.Library(), options_.hideDebug ? nullptr : stderr, &note)) {
      std::printf("Note: %s\n", note.c_str());
    }
    if (!information_.Open()) {
      return Fail(std::string("cannot create or open the shared information block \"") + host::kInformationName +
                  "\"");
    }
    if (!options_.interactive) {
      // A folder the settings file names is taken without asking: --folder, said to be unused, is not given.
      const std::string folder = options_.folder.empty() || settingsFolder_ ? std::string() : folderArgument_;
      // One warning per recording run; every other box (the plug-in's error boxes) is dismissed and reported.
      if (!user_.Start(plugin_.Library(), /*messageBoxAnswers=*/1, folder, &error)) return Fail(error);
    }
    std::printf("Plug-in: %s\n", library.c_str());

    DeliveryPlan plan;
    plan.realtime = options_.realtime;
    plan.stopAfterBytes = options_.stopAfterBytes;
    plan.blockSize = options_.blockSize;
    source_ = std::make_unique<PlaylistSource>(tracks_, plan);
    if (!expectedFolder_.empty()) before_.Take(expectedFolder_);

    const int32_t status = plugin_.Initialize(/*owner=*/nullptr, source_->RawObject());
    if (status != host::kOk) return Fail(host::StatusText("Initialize", status));

    const int result = Play();
    user_.Report(stdout);
    if (result != 0) {
      source_->Abort();
      // Whatever went wrong, the writer is stopped at once so that the object can go.
      int32_t ignored = 0;
      if (!plugin_.CloseWithin(/*immediate=*/true, StallBound(), &ignored)) GiveUp("Close(1)");
      plugin_.Shutdown();
      Finish();
      return result;
    }

    int32_t shutdown = plugin_.Shutdown();
    if (shutdown != host::kOk) return Fail(host::StatusText("Shutdown", shutdown));
    const int finished = Finish();
    return ReportRecordings() && finished == 0 ? 0 : 1;
  }

 private:
  bool CheckFiles() {
    bool good = true;
    for (size_t i = 0; i < options_.files.size(); ++i) {
      Track track;
      // Full, so that it names the same file from the plug-in's scratch directory (--ignore-settings).
      track.path = HostFormOf(PluginForm(HostPath(options_.files[i])));
      std::string reason;
      if (!ReadWavInfo(track.path, &track.info, &reason)) {
        std::fprintf(stderr, "corvane-host: %s: %s\n", options_.files[i].c_str(), reason.c_str());
        good = false;
        continue;
      }
      if (track.info.truncated) {
        std::fprintf(stderr, "corvane-host: %s: warning: the data chunk is cut short; %" PRIu32
                             " bytes are played\n", options_.files[i].c_str(), track.info.dataBytes);
      }
      track.published = i < options_.publishAs.size() ? options_.publishAs[i] : PluginForm(track.path);
      tracks_.push_back(track);
    }
    return good;
  }

  // Where the recordings will go, said before the run: the folder a settings file names (which the plug-in
  // takes without asking), or --folder, checked now rather than refused by the plug-in half way. With
  // --ignore-settings the plug-in runs in a scratch current directory of its own. False: do not run.
  bool ChooseFolder() {
    pluginDirectory_ = CurrentDirectory();
    if (!options_.folder.empty()) folderArgument_ = PluginForm(HostPath(options_.folder));
    if (options_.ignoreSettings) {
      std::string error;
      if (!scratch_.Enter(&error)) return Refuse(error);
      pluginDirectory_ = scratch_.Folder();
      std::printf("Settings: a fresh %s in %s (--ignore-settings)\n", kSettingsFileName, pluginDirectory_.c_str());
    }
    const std::string named = ReadTargetDirectory(JoinPath(pluginDirectory_, kSettingsFileName));
    if (!named.empty()) {
      settingsFolder_ = true;
      expectedFolder_ = ResolveTargetDirectory(named, pluginDirectory_);
      std::printf("Settings: %s names the folder %s; the plug-in records there without asking\n",
                  JoinPath(pluginDirectory_, kSettingsFileName).c_str(), named.c_str());
      if (!options_.folder.empty()) {
        std::printf("Settings: so --folder %s is not used (--ignore-settings runs with a fresh settings file)\n",
                    options_.folder.c_str());
      }
      const std::string problem = FolderProblem(expectedFolder_);
      if (!problem.empty()) std::printf("Settings: warning: that folder %s\n", problem.c_str());
      std::fflush(stdout);
      return true;
    }
    if (options_.folder.empty() || options_.interactive) return true;
    expectedFolder_ = HostFormOf(folderArgument_);
    const std::string problem = FolderProblem(expectedFolder_);
    if (problem.empty()) return true;
    // A relative or translated folder is named as the plug-in would have been given it, too.
    const std::string full = expectedFolder_ != options_.folder ? " (" + expectedFolder_ + ")" : std::string();
    return Refuse("--folder " + options_.folder + full + " " + problem);
  }

  // Publishes the track's path and announces it; false (with the message printed) when Open fails.
  bool Announce(size_t index) {
    const Track& track = tracks_[index];
    information_.Publish(track.published);
    uint32_t rate = track.info.format.sampleRate;
    uint16_t channels = track.info.format.channels;
    uint16_t bits = track.info.format.bitsPerSample;
    const int32_t status = plugin_.Open(/*tag=*/static_cast<uint32_t>(index), &rate, &channels, &bits);
    if (status != host::kOk) {
      user_.Report(stdout);
      Fail(host::StatusText("Open", status) + " for " + BaseName(track.path) + ": " + WhyOpenFailed(index));
      return false;
    }
    source_->MarkOpened(index);
    return true;
  }

  // What made Open refuse a stream, from what this program saw of the plug-in's dialogs and debug lines.
  std::string WhyOpenFailed(size_t index) const {
    const std::vector<std::string> lines = debug_.Since(0);
    if (index > 0) {
      return "the plug-in could not queue the stream" + (lines.empty() ? std::string() : " (" + lines.back() + ")");
    }
    if (options_.interactive) {
      return "the warning was answered with Cancel, no folder was chosen in the browser, or the writer did not start";
    }
    bool warned = false;
    bool browserCancelled = false;
    bool browserAnswered = false;
    for (const host::SeenDialog& dialog : user_.Seen()) {
      if (dialog.kind == host::SeenDialog::Kind::kFolderBrowser) {
        (dialog.scripted ? browserAnswered : browserCancelled) = true;
      } else if (dialog.caption == kWarningCaption) {
        warned = true;
      }
    }
    if (!warned) return "it refused the stream before its warning";
    if (browserCancelled) {
      return options_.folder.empty() ? "no folder is known (no " + std::string(kSettingsFileName) +
                                           " names one) and the folder browser was cancelled: give --folder DIR"
                                     : "the folder browser did not take " + folderArgument_;
    }
    if (browserAnswered && !lines.empty()) return "the writer did not start: " + lines.back();
    if (browserAnswered) {
      return "the folder browser was answered with " + folderArgument_ + ", but the writer did not start";
    }
    return lines.empty() ? std::string("the writer did not start") : "the writer did not start: " + lines.back();
  }

  int StallBound() const { return options_.interactive ? 0 : kStallMs; }

  // A plug-in whose Close never returns cannot be released or unloaded: say so and end the process.
  [[noreturn]] void GiveUp(const char* operation) {
    user_.Report(stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "corvane-host: %s did not return within %d s; giving up\n", operation, kStallMs / 1000);
    std::fflush(stderr);
    std::_Exit(1);
  }

  int Play() {
    const int stall = StallBound();
    if (!Announce(0)) return 1;
    user_.Report(stdout);
    for (size_t i = 0; i < tracks_.size(); ++i) {
      PlaylistSource::Outcome outcome = source_->WaitUntilPlaying(i, stall);
      if (outcome == PlaylistSource::Outcome::kReady && i + 1 < tracks_.size() && !Announce(i + 1)) return 1;
      if (outcome == PlaylistSource::Outcome::kReady) outcome = source_->WaitUntilTaken(i, stall);
      if (outcome == PlaylistSource::Outcome::kStopped) return StopNow(stall);
      if (outcome != PlaylistSource::Outcome::kReady) return Fail(Why(outcome) + Detail());
      PrintProgress(i);
      MarkTrackEnd();
      source_->MarkSampled(i);
      user_.Report(stdout);
    }
    int32_t status = 0;
    if (!plugin_.CloseWithin(/*immediate=*/false, StallBound(), &status)) GiveUp("Close(0)");
    if (status != host::kOk) return Fail(host::StatusText("Close(0)", status));
    if (!source_->EndDelivered()) return Fail("Close(0) returned before the end of the data was delivered");
    std::printf("Close(0): returned after the end of the data\n");
    PrintSummary();
    return 0;
  }

  // The byte budget of --stop-after-bytes is used up: the run ends with Close(1) once the last block
  // delivered before the stop has been taken.
  int StopNow(int stall) {
    const PlaylistSource::Outcome outcome = source_->WaitUntilStopTaken(stall);
    if (outcome != PlaylistSource::Outcome::kReady) return Fail(Why(outcome) + Detail());
    const size_t track = source_->StopTrack();
    PrintProgress(track);
    int32_t status = 0;
    if (!plugin_.CloseWithin(/*immediate=*/true, StallBound(), &status)) GiveUp("Close(1)");
    if (status != host::kOk) return Fail(host::StatusText("Close(1)", status));
    std::printf("Close(1): stopped in %s after %" PRIu64 " of its %" PRIu32 " bytes\n",
                BaseName(tracks_[track].path).c_str(), source_->DeliveredBytes(track),
                tracks_[track].info.dataBytes);
    reached_ = track + 1;
    PrintSummary();
    return 0;
  }

  // What came from the plug-in while a track played belongs to it (a failure the plug-in names a file
  // for goes to that file's track instead, see recordings.h).
  void MarkTrackEnd() {
    windows_.push_back({debug_.Count(), user_.Seen().size()});
  }

  void PrintProgress(size_t index) {
    uint32_t position = 0;
    uint32_t written = 0;
    const int32_t positionStatus = plugin_.GetPosition(&position);
    const int32_t writtenStatus = plugin_.GetBytesWritten(&written);
    if (positionStatus != host::kOk) failedCalls_.push_back(host::StatusText("GetPosition", positionStatus));
    if (writtenStatus != host::kOk) failedCalls_.push_back(host::StatusText("GetBytesWritten", writtenStatus));
    const Track& track = tracks_[index];
    std::printf("[%zu/%zu] %s (%s): delivered %" PRIu64 " bytes, GetPosition %" PRIu32 " ms%s, "
                "GetBytesWritten %" PRIu32 "%s\n",
                index + 1, tracks_.size(), BaseName(track.path).c_str(), Describe(track.info.format).c_str(),
                source_->DeliveredBytes(index), position, positionStatus == host::kOk ? "" : " (status 1001)",
                written, writtenStatus == host::kOk ? "" : " (status 1001)");
    std::fflush(stdout);
  }

  void PrintSummary() {
    std::printf("Summary: %zu file(s), %" PRIu64 " bytes delivered in blocks of up to %" PRIu32
                " bytes; stream changes:", tracks_.size(), source_->TotalDelivered(), source_->NegotiatedSize());
    for (const auto& change : source_->StreamChanges()) std::printf(" %" PRIu32 "->%" PRIu32, change.first,
                                                                    change.second);
    std::printf("\n");
    std::fflush(stdout);
  }

  // After the run: where each track went, and the verdict. True when every track that reached the plug-in
  // is on disk whole, no error box came up and no call failed.
  bool ReportRecordings() {
    // The plug-in wrote the folder it used into its settings file when it was released.
    const std::string used = ReadTargetDirectory(JoinPath(pluginDirectory_, kSettingsFileName));
    const std::string folder = used.empty() ? expectedFolder_ : ResolveTargetDirectory(used, pluginDirectory_);
    RunRecord run;
    run.folder = folder;
    run.before = !before_.folder.empty() && SameFolder(folder, before_.folder) ? &before_ : nullptr;
    run.debugLines = debug_.Since(0);
    for (const host::SeenDialog& dialog : seen_) {
      if (dialog.kind == host::SeenDialog::Kind::kMessageBox && dialog.caption != kWarningCaption) {
        run.dialogs.push_back({dialog.caption, dialog.text});
      } else {
        run.dialogs.push_back({std::string(), std::string()});  // keeps the indexes of the marks
      }
    }
    run.windows = windows_;
    run.failedCalls = failedCalls_;
    const size_t reached = reached_ != 0 ? reached_ : tracks_.size();
    for (size_t i = 0; i < reached; ++i) {
      run.tracks.push_back({tracks_[i].path, tracks_[i].published, tracks_[i].info.format, source_->DeliveredBytes(i)});
    }
    return PrintVerdict(run, stdout, stderr);
  }

  std::string Detail() const {
    const std::string failure = source_->Failure();
    return failure.empty() ? std::string() : ": " + failure;
  }

  int Finish() {
    const int32_t status = plugin_.Release();
    seen_ = user_.Seen();
    // The stand-in goes after the object (whose destructor shows nothing) and before the library.
    user_.Stop(stdout);
    debug_.Stop();
    information_.Close();
    plugin_.Unload();
    if (status != host::kOk) return Fail(host::StatusText("Release", status));
    return 0;
  }

  int Fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "corvane-host: %s\n", message.c_str());
    return 1;
  }

  bool Refuse(const std::string& message) {
    Fail(message);
    return false;
  }

  const Options& options_;
  // --ignore-settings: the plug-in's own current directory. Declared first, so that it goes last, after
  // the plug-in has written its settings file into it.
  ScratchDirectory scratch_;
  std::vector<Track> tracks_;
  host::RawPlugin plugin_;
  host::SharedInformation information_;
  DialogStandIn user_;
  DebugLines debug_;
  std::unique_ptr<PlaylistSource> source_;

  std::string pluginDirectory_;  // the plug-in's current directory, where its settings file lies
  std::string folderArgument_;   // --folder, full and in the plug-in's form
  std::string expectedFolder_;   // where the recordings should go, as known before the run
  bool settingsFolder_ = false;  // the settings file names it
  FolderSnapshot before_;
  std::vector<TrackWindow> windows_;
  std::vector<std::string> failedCalls_;
  std::vector<host::SeenDialog> seen_;
  size_t reached_ = 0;  // after a stop: the tracks the run reached
};

}  // namespace

int RunPlay(const Options& options) { return PlayRun(options).Run(); }

}  // namespace corvane

// `corvane-host play`: the player's side of a recording run. The files are checked before the plug-in is
// touched, then played as one gapless playlist: the next file is announced (its path published, then Open)
// while the current one is still being delivered, once the plug-in has switched to the current one, and its
// first block follows the current one's last.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "dialog_stand_in.h"
#include "host_paths.h"
#include "hostlib/raw_plugin.h"
#include "hostlib/shared_information.h"
#include "playlist_source.h"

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

class PlayRun {
 public:
  explicit PlayRun(const Options& options) : options_(options) {}

  int Run() {
    if (!CheckFiles()) return 1;
    const std::string library = PluginPathOf(options_);
    std::string error;
    if (!plugin_.Create(library, &error)) return Fail(error);
    if (!information_.Open()) {
      return Fail(std::string("cannot create or open the shared information block \"") + host::kInformationName +
                  "\"");
    }
    if (!options_.interactive) {
      const std::string folder = options_.folder.empty() ? std::string() : PluginForm(HostPath(options_.folder));
      // One warning per recording run; every other box (the plug-in's error boxes) is dismissed and reported.
      if (!user_.Start(plugin_.Library(), /*messageBoxAnswers=*/1, folder, &error)) return Fail(error);
    }
    std::printf("Plug-in: %s\n", library.c_str());

    DeliveryPlan plan;
    plan.realtime = options_.realtime;
    plan.stopAfterBytes = options_.stopAfterBytes;
    plan.blockSize = options_.blockSize;
    source_ = std::make_unique<PlaylistSource>(tracks_, plan);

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
    return Finish();
  }

 private:
  bool CheckFiles() {
    bool good = true;
    for (size_t i = 0; i < options_.files.size(); ++i) {
      Track track;
      track.path = HostPath(options_.files[i]);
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
      Fail(host::StatusText("Open", status) + " for " + BaseName(track.path) +
           (index == 0 ? " (the warning was cancelled, no folder was chosen, or the writer did not start)" : ""));
      return false;
    }
    source_->MarkOpened(index);
    return true;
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
    PrintSummary();
    return 0;
  }

  void PrintProgress(size_t index) {
    uint32_t position = 0;
    uint32_t written = 0;
    const int32_t positionStatus = plugin_.GetPosition(&position);
    const int32_t writtenStatus = plugin_.GetBytesWritten(&written);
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

  std::string Detail() const {
    const std::string failure = source_->Failure();
    return failure.empty() ? std::string() : ": " + failure;
  }

  int Finish() {
    const int32_t status = plugin_.Release();
    // The stand-in goes after the object (whose destructor shows nothing) and before the library.
    user_.Stop(stdout);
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

  const Options& options_;
  std::vector<Track> tracks_;
  host::RawPlugin plugin_;
  host::SharedInformation information_;
  DialogStandIn user_;
  std::unique_ptr<PlaylistSource> source_;
};

}  // namespace

int RunPlay(const Options& options) { return PlayRun(options).Run(); }

}  // namespace corvane

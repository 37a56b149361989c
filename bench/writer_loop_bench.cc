// What one delivery costs inside the recording engine, measured on the writer thread's own loop: a source
// that has the next block ready at every call, driving the real writer routine into a RAM-backed folder.
// Beside it, the same bytes written by the platform layer alone and by the WAV writer alone, so the cost of
// the loop itself (polling, stream bookkeeping, locking the block) is the difference.
//
// Also the cost of an empty poll: the CPU that a waiting writer spends per FillBuffer call that finds
// nothing, its sleeps included; and the cost of those sleeps alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/recording.h"
#include "engine/transfer_buffer.h"
#include "engine/wav_file.h"
#include "engine/writer_thread.h"
#include "host/data_source.h"
#include "platform/platform.h"

namespace {

// Where the files go, in the platform layer's form and as this program sees it.
std::string NativeFolder() {
  const char* folder = std::getenv("WW_BENCH_FOLDER");
  return folder != nullptr && *folder != '\0' ? folder : "/dev/shm/wwbench-loop";
}

std::string PluginForm(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// A host that is never the bottleneck: every call delivers the next block (or, for the idle benchmark,
// nothing) with no copying beyond stamping the block's first bytes.
class FastSource final : public ww::DataSource {
 public:
  FastSource(uint32_t blockBytes, uint64_t deliveries, uint64_t emptyPolls)
      : blockBytes_(blockBytes), deliveries_(deliveries), emptyPolls_(emptyPolls) {}

  int32_t FillBuffer(ww::TransferBuffer* buffer) override {
    if (delivered_ == 1 && emptyPolls_ > 0) {
      --emptyPolls_;
      return 1;
    }
    if (delivered_ == deliveries_) {
      buffer->flags = ww::kEndOfDataFlag;
      buffer->size = 0;
      return 0;
    }
    void* data = buffer->Lock();
    if (data != nullptr) std::memcpy(data, &delivered_, sizeof delivered_);
    buffer->Unlock();
    buffer->size = blockBytes_;
    buffer->streamId = 1;
    buffer->flags = 0;
    ++delivered_;
    return 0;
  }
  int32_t NegotiateBufferSize(uint32_t* byteCount) override {
    *byteCount = blockBytes_;
    return 0;
  }
  int32_t StreamChanged(uint32_t, uint32_t) override { return 0; }

 private:
  uint32_t blockBytes_;
  uint64_t deliveries_;
  uint64_t emptyPolls_;
  uint64_t delivered_ = 0;
};

// The shared state that the plug-in object would own, set up for one stream named "loop".
struct LoopRecording {
  LoopRecording() {
    std::filesystem::create_directories(NativeFolder());
    recording.SetTargetDirectory(PluginForm(NativeFolder()).c_str());
    ww::PendingStream stream{};
    std::strncpy(stream.sourcePath, "\\bench\\in\\loop.pcm", sizeof stream.sourcePath - 1);
    stream.sampleRate = 44100;
    stream.channels = 2;
    stream.bitsPerSample = 16;
    recording.AppendStream(stream);
  }

  uint32_t Run(ww::DataSource& source) {
    ww::WriterStart start{recording, &source};
    ww::WriterThreadMain(&start);
    return recording.File().Wav().DataBytes();
  }

  ww::Recording recording;
};

// Freeing the pages of the previous iteration's file is the file system's cost, not the writer's.
void RemoveUntimed(benchmark::State& state, const std::string& path) {
  state.PauseTiming();
  std::error_code error;
  std::filesystem::remove(path, error);
  state.ResumeTiming();
}

constexpr uint64_t kBytesPerIteration = 64ull * 1024 * 1024;

// One iteration records 64 MiB into one file: creation, every delivery, finalisation.
void BM_WriterLoop(benchmark::State& state) {
  const uint32_t block = static_cast<uint32_t>(state.range(0));
  const uint64_t deliveries = kBytesPerIteration / block;
  LoopRecording recording;
  const std::string file = NativeFolder() + "/loop.wav";
  for (auto _ : state) {
    RemoveUntimed(state, file);
    FastSource source(block, deliveries, 0);
    const uint32_t written = recording.Run(source);
    if (written != deliveries * block) {
      state.SkipWithError("the writer did not write every delivered byte");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * deliveries));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * deliveries * block));
  state.counters["ns_per_delivery"] = benchmark::Counter(
      static_cast<double>(deliveries) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// The WAV writer alone on the same bytes: what the loop adds is BM_WriterLoop less this.
void BM_WavFileWriteAudio(benchmark::State& state) {
  const uint32_t block = static_cast<uint32_t>(state.range(0));
  const uint64_t deliveries = kBytesPerIteration / block;
  const std::string path = PluginForm(NativeFolder()) + "wavfile.wav";
  std::vector<uint8_t> data(block, 0x5a);
  for (auto _ : state) {
    RemoveUntimed(state, NativeFolder() + "/wavfile.wav");
    ww::WavFile wav;
    if (!wav.OpenWaveFile(path.c_str(), ww::WavFormat{44100, 2, 16}).ok()) {
      state.SkipWithError("cannot create the file");
      break;
    }
    bool written = true;
    for (uint64_t i = 0; i < deliveries && written; ++i) written = wav.WriteAudio(data.data(), block).ok();
    if (!written || !wav.FinalizeWaveFile().ok()) {
      state.SkipWithError("the file could not be written");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * deliveries));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * deliveries * block));
  state.counters["ns_per_delivery"] = benchmark::Counter(
      static_cast<double>(deliveries) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// The platform layer's write alone: the floor for any writer on this system.
void BM_PlatformWrite(benchmark::State& state) {
  const uint32_t block = static_cast<uint32_t>(state.range(0));
  const uint64_t deliveries = kBytesPerIteration / block;
  const std::string path = PluginForm(NativeFolder()) + "platform.bin";
  std::vector<uint8_t> data(block, 0x5a);
  ww::platform::Platform& os = ww::platform::Current();
  for (auto _ : state) {
    RemoveUntimed(state, NativeFolder() + "/platform.bin");
    ww::platform::Handle created = nullptr;
    if (!os.CreateFileForWriting(path.c_str(), &created)) {
      state.SkipWithError("cannot create the file");
      break;
    }
    ww::platform::ScopedFile file(created, os);
    uint32_t written = 0;
    bool failed = false;
    for (uint64_t i = 0; i < deliveries; ++i) failed |= !os.WriteFile(file.Get(), data.data(), block, &written).ok();
    if (failed) {
      state.SkipWithError("a write failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * deliveries));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * deliveries * block));
  state.counters["ns_per_delivery"] = benchmark::Counter(
      static_cast<double>(deliveries) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// A writer with a file open and nothing delivered for 1600 polls (100 of its sleeps): the process CPU
// time per empty poll, sleeps and wake-ups included. This is the idle cost per FillBuffer call.
void BM_EmptyPoll(benchmark::State& state) {
  constexpr uint64_t kPolls = 1600;
  LoopRecording recording;
  for (auto _ : state) {
    FastSource source(4096, 2, kPolls);
    recording.Run(source);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPolls));
  state.counters["cpu_ns_per_poll"] = benchmark::Counter(
      static_cast<double>(kPolls) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The design's floor for an idle writer: only its sleeps (one of 2 ms per 16 empty polls), the polls free.
void BM_SleepOnly(benchmark::State& state) {
  constexpr int kSleeps = 100;
  ww::platform::Platform& os = ww::platform::Current();
  for (auto _ : state) {
    for (int i = 0; i < kSleeps; ++i) os.Sleep(2);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSleeps));
  state.counters["cpu_ns_per_sleep"] = benchmark::Counter(
      kSleeps * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WriterLoop)->Arg(4096)->Arg(32768)->Arg(262144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavFileWriteAudio)->Arg(4096)->Arg(32768)->Arg(262144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlatformWrite)->Arg(4096)->Arg(32768)->Arg(262144)->Unit(benchmark::kMillisecond);
// These two sleep far more than they compute: a fixed number of iterations bounds their wall time (a
// minimum time would be counted in CPU time and take minutes).
BENCHMARK(BM_EmptyPoll)->MeasureProcessCPUTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SleepOnly)->MeasureProcessCPUTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

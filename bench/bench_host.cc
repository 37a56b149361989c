// ww-bench-host: a host made for measuring an output plug-in. It loads the library by path and drives it
// through its raw operation table, as the player does, but with a data source that controls to the
// nanosecond when audio is ready (bench_source.h). Each mode prints "key=value" lines for bench/run.py.
//
//   ww-bench-host MODE --plugin PATH --folder DIR --work DIR [options]
//     idle        nothing ready for --seconds S (10): CPU share of one core, FillBuffer calls per second
//     latency     one block ready every --period-ms P (20), --count N (500) times: ready-to-taken times
//     streams     --count N (10000) short gapless streams of --blocks K (2) x --bytes B (4096): files made,
//                 memory after --checkpoint C (1000) streams and after all of them
//     throughput  records --input FILE.wav as fast as the plug-in takes it (a cross-check of corvane-host),
//                 in blocks of what the plug-in proposes or of --block-size B
//     against-write  records the audio of --input from memory (its first 64 MiB, round and round) and writes
//                 the same blocks with a plain write loop from this process into the same folder, then
//                 with the same loop doing what any recording does: each block copied first (as the host
//                 copies it into the plug-in's block), behind a WAV header's 46 bytes (--loop-first 1: the
//                 loops first)
//   --folder DIR is where the recordings go, as this program opens it; --plugin-folder the same folder as
//   the plug-in is to be given it (default: DIR with '\' separators). --work is where "WaveWriter.ini"
//   names that folder; it becomes the current directory.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_source.h"
#include "corvane-host/wav_input.h"
#include "hostlib/dialog_user.h"
#include "hostlib/little_endian.h"
#include "hostlib/raw_abi.h"
#include "hostlib/raw_plugin.h"
#include "hostlib/shared_information.h"
#include "plain_write.h"
#include "process_stats.h"

namespace bench {
namespace {

constexpr uint32_t kWavHeaderBytes = 46;  // what the plug-in writes: a format chunk of 18 bytes
constexpr int kWaitMs = 60000;

struct Args {
  std::string mode;
  std::string plugin;
  std::string folder;
  std::string pluginFolder;
  std::string work;
  std::string input;
  double seconds = 10.0;
  uint32_t periodMs = 20;
  uint32_t count = 0;
  uint32_t blocks = 2;
  uint32_t bytes = 4096;
  uint32_t checkpoint = 1000;
  uint32_t blockSize = 0;  // answer to NegotiateBufferSize; 0 keeps the plug-in's proposal
  uint32_t loopFirst = 0;
};

bool Fail(const std::string& why) {
  std::fprintf(stderr, "ww-bench-host: %s\n", why.c_str());
  return false;
}

bool ParseArgs(int argc, char** argv, Args* args) {
  if (argc < 2) return Fail("usage: ww-bench-host idle|latency|streams|throughput --plugin PATH --folder DIR "
                            "--work DIR [options]");
  args->mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return Fail(name + " needs a value");
    const char* value = argv[++i];
    char* end = nullptr;
    const unsigned long number = std::strtoul(value, &end, 10);
    const bool numeric = *value != '\0' && *end == '\0';
    const bool textual = name == "--plugin" || name == "--folder" || name == "--plugin-folder" ||
                         name == "--work" || name == "--input" || name == "--seconds";
    if (!textual && !numeric) return Fail(name + " needs a whole number, not '" + value + "'");
    if (name == "--plugin") args->plugin = value;
    else if (name == "--folder") args->folder = value;
    else if (name == "--plugin-folder") args->pluginFolder = value;
    else if (name == "--work") args->work = value;
    else if (name == "--input") args->input = value;
    else if (name == "--seconds") args->seconds = std::strtod(value, nullptr);
    else if (name == "--period-ms") args->periodMs = static_cast<uint32_t>(number);
    else if (name == "--count") args->count = static_cast<uint32_t>(number);
    else if (name == "--blocks") args->blocks = static_cast<uint32_t>(number);
    else if (name == "--bytes") args->bytes = static_cast<uint32_t>(number);
    else if (name == "--checkpoint") args->checkpoint = static_cast<uint32_t>(number);
    else if (name == "--block-size") args->blockSize = static_cast<uint32_t>(number);
    else if (name == "--loop-first") args->loopFirst = static_cast<uint32_t>(number);
    else return Fail("unknown option " + name);
  }
  if (args->plugin.empty() || args->folder.empty() || args->work.empty()) {
    return Fail("--plugin, --folder and --work are needed");
  }
  if (args->pluginFolder.empty()) {
    args->pluginFolder = args->folder;
    std::replace(args->pluginFolder.begin(), args->pluginFolder.end(), '/', '\\');
  }
  if (args->pluginFolder.back() != '\\') args->pluginFolder += '\\';
  if (args->bytes == 0 || args->blocks == 0 || args->periodMs == 0) return Fail("sizes and periods must be > 0");
  return true;
}

// 44.1 kHz, 16-bit stereo: what the benchmarks record unless the input file says otherwise.
constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBits = 16;

// Checks a recording: its length, its header's sizes, and the stamps at the start of each block.
bool CheckRecording(const std::string& path, uint32_t streamId, uint32_t blocks, uint32_t blockBytes,
                    std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "missing " + path;
    return false;
  }
  const uint64_t data = static_cast<uint64_t>(blocks) * blockBytes;
  in.seekg(0, std::ios::end);
  const uint64_t length = static_cast<uint64_t>(in.tellg());
  if (length != kWavHeaderBytes + data) {
    *why = path + " holds " + std::to_string(length) + " bytes, not " + std::to_string(kWavHeaderBytes + data);
    return false;
  }
  in.seekg(0);
  uint8_t header[kWavHeaderBytes];
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (std::memcmp(header, "RIFF", 4) != 0 || host::ReadLe32(header + 4) != length - 8 ||
      std::memcmp(header + 8, "WAVE", 4) != 0 || std::memcmp(header + 38, "data", 4) != 0 ||
      host::ReadLe32(header + 42) != data) {
    *why = path + " has a wrong header";
    return false;
  }
  std::vector<uint8_t> expected(blockBytes), got(blockBytes);
  for (uint32_t index = 0; index < blocks; ++index) {
    BenchSource::FillPattern(expected.data(), blockBytes, streamId, index);
    in.read(reinterpret_cast<char*>(got.data()), blockBytes);
    if (!in || got != expected) {
      *why = path + ": block " + std::to_string(index) + " differs from what was delivered";
      return false;
    }
  }
  return true;
}

struct Run {
  // Torn down in an order that a run cut short survives too: a writer still running is stopped while its
  // source and the scripted user are there; the user's hook goes before the library that holds it.
  ~Run() {
    if (opened && !closed) Close(/*immediate=*/true);
    user.reset();
  }

  Args args;
  host::SharedInformation information;
  std::unique_ptr<BenchSource> source;
  host::RawPlugin plugin;
  std::unique_ptr<host::DialogUser> user;
  bool opened = false;
  bool closed = false;

  void Close(bool immediate) {
    plugin.Close(immediate);
    closed = true;
  }

  bool Start(size_t latencySlots) {
    std::error_code error;
    std::filesystem::create_directories(args.work, error);
    std::filesystem::create_directories(args.folder, error);
    std::filesystem::current_path(args.work, error);
    if (error) return Fail("cannot enter " + args.work);
    {
      // The player's current directory holds the plug-in's settings: the folder is known, no browser opens.
      std::ofstream ini("WaveWriter.ini", std::ios::binary | std::ios::trunc);
      ini << "[WaveWriterOutput]\r\nTargetDirectory=" << args.pluginFolder << "\r\n";
      if (!ini) return Fail("cannot write WaveWriter.ini in " + args.work);
    }
    source = std::make_unique<BenchSource>(/*ringCapacity=*/64, latencySlots);
    source->SetNegotiatedSize(args.blockSize);
    if (!information.Open()) return Fail("cannot open the shared information block");
    std::string why;
    if (!plugin.Create(args.plugin, &why)) return Fail(why);
    host::DialogUser::HookInstaller installer = nullptr;
#ifndef _WIN32
    installer = reinterpret_cast<host::DialogUser::HookInstaller>(plugin.Library().Symbol("WaveWriterSetUiHook"));
    if (installer == nullptr) return Fail("the plug-in has no WaveWriterSetUiHook: its warning cannot be answered");
#endif
    user = std::make_unique<host::DialogUser>(installer);
    user->AnswerMessageBox(1);  // "You are about to write to disk!": OK
    if (plugin.Initialize(/*owner=*/nullptr, source->Object()) != host::kOk) return Fail("Initialize failed");
    return true;
  }

  bool OpenStream(uint32_t tag, const char* sourcePath) {
    information.Publish(sourcePath);
    uint32_t rate = kRate;
    uint16_t channels = kChannels;
    uint16_t bits = kBits;
    if (plugin.Open(tag, &rate, &channels, &bits) != host::kOk) return Fail("Open failed");
    opened = true;
    // The block is shared by name with every host on the machine (natively: every process). One that
    // publishes while we do makes the plug-in name this stream after its item, not ours: say so.
    const char* published = reinterpret_cast<const char*>(information.Bytes() + host::kInformationPathOffset);
    if (std::strncmp(published, sourcePath, host::kInformationPathCapacity) != 0) {
      return Fail("another host wrote the shared information block while this one was publishing");
    }
    return true;
  }

  bool Post(const Offer& offer) {
    // The ring is small; a full one means the plug-in has fallen behind by that many blocks.
    for (int tries = 0; !source->Post(offer); ++tries) {
      if (tries > kWaitMs) return Fail("the plug-in stopped taking data");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Ends the data, waits for Close, and reports every dialog that was not the expected warning.
  bool Finish() {
    Offer end;
    end.flags = host::kTransferEndOfData;
    if (!Post(end)) return false;
    Close(/*immediate=*/false);
    plugin.Shutdown();
    bool ok = source->BufferUsable();
    if (!ok) Fail("a delivery found the plug-in's buffer unusable");
    const std::vector<host::SeenDialog> seen = user->Seen();
    for (size_t i = 1; i < seen.size(); ++i) {
      ok = Fail("unexpected dialog \"" + seen[i].caption + "\": " + seen[i].text);
    }
    std::printf("stream_changes=%" PRIu64 "\n", source->StreamChanges());
    return ok;
  }

  std::string FolderFile(const std::string& name) const { return (std::filesystem::path(args.folder) / name).string(); }
};

bool Idle(Run& run) {
  if (!run.Start(1) || !run.OpenStream(1, "\\bench\\in\\idle.pcm")) return false;
  // One block opens the file; then the player has nothing more for a while, as between tracks on a slow
  // network or while a real-time player waits for the clock.
  Offer block{1, 3528, 0};
  if (!run.Post(block) || !run.source->WaitTaken(1, kWaitMs)) return Fail("the first block was not taken");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double cpu0 = ProcessCpuSeconds();
  const uint64_t calls0 = run.source->FillCalls();
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(run.args.seconds));
  const double cpu1 = ProcessCpuSeconds();
  const uint64_t calls1 = run.source->FillCalls();
  const std::chrono::duration<double> elapsed = Clock::now() - t0;
  std::printf("idle_seconds=%.3f\nidle_cpu_share=%.6f\nidle_fill_calls_per_second=%.1f\n", elapsed.count(),
              (cpu1 - cpu0) / elapsed.count(), static_cast<double>(calls1 - calls0) / elapsed.count());
  if (!run.Finish()) return false;
  std::string why;
  if (!CheckRecording(run.FolderFile("idle.wav"), 1, 1, 3528, &why)) return Fail(why);
  return true;
}

int64_t Percentile(const std::vector<int64_t>& sorted, double share) {
  if (sorted.empty()) return 0;
  const size_t rank = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(rank, sorted.size() - 1)];
}

bool Latency(Run& run) {
  const uint32_t count = run.args.count != 0 ? run.args.count : 500;
  const uint32_t bytes = 3528;  // 20 ms of 44.1 kHz 16-bit stereo
  if (!run.Start(count) || !run.OpenStream(1, "\\bench\\in\\latency.pcm")) return false;
  const Clock::time_point start = Clock::now() + std::chrono::milliseconds(100);
  for (uint32_t k = 0; k < count; ++k) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int64_t>(k) * run.args.periodMs));
    if (!run.Post(Offer{1, bytes, 0})) return false;
  }
  if (!run.source->WaitTaken(count, kWaitMs)) return Fail("not every block was taken");
  std::vector<int64_t> latencies = run.source->Latencies();
  if (!run.Finish()) return false;
  std::sort(latencies.begin(), latencies.end());
  std::printf("latency_count=%zu\nlatency_p50_us=%.1f\nlatency_p99_us=%.1f\nlatency_max_us=%.1f\n",
              latencies.size(), Percentile(latencies, 0.50) / 1e3, Percentile(latencies, 0.99) / 1e3,
              latencies.empty() ? 0.0 : latencies.back() / 1e3);
  std::string why;
  if (!CheckRecording(run.FolderFile("latency.wav"), 1, count, bytes, &why)) return Fail(why);
  return true;
}

bool WaitStreamChanges(const BenchSource& source, uint64_t count) {
  for (int waited = 0; source.StreamChanges() < count; ++waited) {
    if (waited > kWaitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool Streams(Run& run) {
  const uint32_t count = run.args.count != 0 ? run.args.count : 10000;
  const uint32_t blocks = run.args.blocks;
  const uint32_t checkpoint = std::min(run.args.checkpoint, count);
  if (!run.Start(1)) return false;
  uint64_t memoryAtCheckpoint = 0;
  char path[64];
  const Clock::time_point t0 = Clock::now();
  for (uint32_t i = 0; i < count; ++i) {
    if (i == checkpoint) {
      // Measured with every stream so far taken and the writer polling, as at the end.
      if (!run.source->WaitTaken(static_cast<uint64_t>(i) * blocks, kWaitMs)) return Fail("stalled");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      memoryAtCheckpoint = ProcessMemoryBytes();
    }
    // A gapless player announces the next stream while the one before it still plays: keep one ahead.
    // Only the first stream must have begun before the second is announced: a writer that finds two
    // records queued at its very first delivery names the file after the second.
    if (i == 1 && !WaitStreamChanges(*run.source, 1)) return Fail("the first stream was never begun");
    if (i >= 2 && !run.source->WaitTaken(static_cast<uint64_t>(i - 1) * blocks, kWaitMs)) return Fail("stalled");
    // Every stream of its own name: the run's record of written names grows with each one.
    std::snprintf(path, sizeof path, "\\bench\\in\\s%05u.pcm", i + 1);
    if (!run.OpenStream(i + 1, path)) return false;
    for (uint32_t b = 0; b < blocks; ++b) {
      if (!run.Post(Offer{i + 1, run.args.bytes, 0})) return false;
    }
  }
  if (!run.source->WaitTaken(static_cast<uint64_t>(count) * blocks, kWaitMs)) return Fail("stalled");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint64_t memoryAtEnd = ProcessMemoryBytes();
  if (checkpoint == count) memoryAtCheckpoint = memoryAtEnd;
  const std::chrono::duration<double> elapsed = Clock::now() - t0;
  if (!run.Finish()) return false;

  size_t made = 0;
  for (const auto& entry : std::filesystem::directory_iterator(run.args.folder)) {
    if (entry.path().extension() == ".wav") ++made;
  }
  uint32_t good = 0;
  std::string firstProblem;
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(path, sizeof path, "s%05u.wav", i + 1);
    std::string why;
    if (CheckRecording(run.FolderFile(path), i + 1, blocks, run.args.bytes, &why)) {
      ++good;
    } else if (firstProblem.empty()) {
      firstProblem = why;
    }
  }
  std::printf("streams=%u\nstreams_seconds=%.3f\nfiles_made=%zu\nfiles_ok=%u\n", count, elapsed.count(), made,
              good);
  std::printf("memory_at_checkpoint=%" PRIu64 "\nmemory_at_end=%" PRIu64 "\ncheckpoint=%u\n", memoryAtCheckpoint,
              memoryAtEnd, checkpoint);
  if (good != count) return Fail(firstProblem);
  return true;
}

// Opens a PCM WAV file at the start of its audio, read by the same reader corvane-host plays files with.
bool OpenInput(const std::string& path, std::FILE** file, uint64_t* bytes) {
  corvane::WavInfo info;
  std::string reason;
  if (!corvane::ReadWavInfo(path, &info, &reason)) return Fail(path + ": " + reason);
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return Fail("cannot open " + path);
  // Blocks go straight from the file into the plug-in's buffer; the C library's own buffer would only copy
  // them once more (and the Windows runtime reads through it in small pieces).
  std::setvbuf(in, nullptr, _IONBF, 0);
  if (std::fseek(in, static_cast<long>(info.dataOffset), SEEK_SET) != 0) {
    std::fclose(in);
    return Fail("cannot read the audio of " + path);
  }
  *file = in;
  *bytes = info.dataBytes;
  return true;
}

bool Throughput(Run& run) {
  std::FILE* input = nullptr;
  uint64_t bytes = 0;
  if (!OpenInput(run.args.input, &input, &bytes)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(input, &std::fclose);
  if (!run.Start(1)) return false;
  const std::string base = std::filesystem::path(run.args.input).stem().string();
  // Three phases: Open (the warning, which a user answers, and the writer's start), the recording itself
  // from the first block handed over until Close has returned, and the whole.
  const int64_t t0 = NowNs();
  if (!run.OpenStream(1, ("\\bench\\in\\" + base + ".pcm").c_str())) return false;
  const int64_t opened = NowNs();
  run.source->StreamFile(input, bytes, 1);
  if (!run.source->WaitEndTaken(10 * kWaitMs)) {
    run.Close(/*immediate=*/true);  // before the input goes
    return Fail("the end of the data was not taken");
  }
  run.Close(/*immediate=*/false);
  const int64_t closed = NowNs();
  run.plugin.Shutdown();
  if (run.source->StreamFailed()) return Fail("reading " + run.args.input + " failed");
  std::printf("bytes=%" PRIu64 "\nopen_seconds=%.6f\nrecord_seconds=%.6f\nseconds=%.6f\nstream_changes=%" PRIu64
              "\n", bytes, (opened - t0) * 1e-9, (closed - run.source->FirstStreamedNs()) * 1e-9, (closed - t0) * 1e-9,
              run.source->StreamChanges());
  return true;
}

// Checks that `path` holds `skip` bytes of header, then `total` bytes equal to `window` read round and round.
bool HoldsWindow(const std::string& path, uint64_t skip, const std::vector<uint8_t>& window, uint64_t total,
                 std::string* why) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  if (!in || static_cast<uint64_t>(in.tellg()) != skip + total) {
    *why = path + " does not hold " + std::to_string(skip + total) + " bytes";
    return false;
  }
  in.seekg(static_cast<std::streamoff>(skip));
  std::vector<char> got(1 << 20);
  for (uint64_t done = 0; done < total;) {
    const uint64_t at = done % window.size();
    const size_t piece = static_cast<size_t>(std::min<uint64_t>({got.size(), total - done, window.size() - at}));
    in.read(got.data(), static_cast<std::streamsize>(piece));
    if (!in || std::memcmp(got.data(), window.data() + at, piece) != 0) {
      *why = path + ": the bytes at " + std::to_string(done) + " differ from what was handed over";
      return false;
    }
    done += piece;
  }
  return true;
}

bool AgainstWrite(Run& run) {
  constexpr uint64_t kWindowLimit = 64ull << 20;
  constexpr uint32_t kProposedBlock = 32768;  // what the plug-in proposes, and the loop's block unless told
  std::FILE* input = nullptr;
  uint64_t bytes = 0;
  if (!OpenInput(run.args.input, &input, &bytes)) return false;
  std::vector<uint8_t> window;
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(input, &std::fclose);
    if (bytes == 0) return Fail(run.args.input + " holds no audio");
    window.resize(static_cast<size_t>(std::min(bytes, kWindowLimit)));
    if (std::fread(window.data(), 1, window.size(), input) != window.size()) return Fail("cannot read the input");
  }
  const uint32_t block = run.args.blockSize != 0 ? run.args.blockSize : kProposedBlock;
  if (!run.Start(1)) return false;
  const std::string base = std::filesystem::path(run.args.input).stem().string();

  double recordSeconds = 0.0;
  auto record = [&]() {
    if (!run.OpenStream(1, ("\\bench\\in\\" + base + ".pcm").c_str())) return false;
    run.source->StreamMemory(window.data(), window.size(), bytes, 1);
    if (!run.source->WaitEndTaken(10 * kWaitMs)) return Fail("the end of the data was not taken");
    run.Close(/*immediate=*/false);
    recordSeconds = (NowNs() - run.source->FirstStreamedNs()) * 1e-9;
    run.plugin.Shutdown();
    if (run.source->BlockSize() != block) return Fail("the plug-in took blocks of another size than the loop");
    std::string why;
    const std::string path = run.FolderFile(base + ".wav");
    if (!HoldsWindow(path, kWavHeaderBytes, window, bytes, &why)) return Fail(why);
    std::filesystem::remove(path);
    return true;
  };
  double loopSeconds = 0.0;
  double recordingLoopSeconds = 0.0;
  auto loop = [&](bool likeARecording, double* seconds) {
    std::string why;
    const std::string path = run.FolderFile("plain-write.pcm");
    const uint32_t lead = likeARecording ? kWavHeaderBytes : 0;
    if (!PlainWriteLoop(path, window.data(), window.size(), bytes, block, likeARecording, lead, seconds, &why) ||
        !HoldsWindow(path, lead, window, bytes, &why)) {
      return Fail(why);
    }
    std::filesystem::remove(path);
    return true;
  };
  auto loops = [&]() { return loop(false, &loopSeconds) && loop(true, &recordingLoopSeconds); };
  const bool ok = run.args.loopFirst != 0 ? loops() && record() : record() && loops();
  if (!ok) return false;
  std::printf("bytes=%" PRIu64 "\nblock_bytes=%u\nwindow_bytes=%zu\nrecord_seconds=%.6f\nwrite_loop_seconds=%.6f\n"
              "recording_loop_seconds=%.6f\n",
              bytes, block, window.size(), recordSeconds, loopSeconds, recordingLoopSeconds);
  return true;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  bench::Run run;
  if (!bench::ParseArgs(argc, argv, &run.args)) return 2;
  bool ok = false;
  if (run.args.mode == "idle") ok = bench::Idle(run);
  else if (run.args.mode == "latency") ok = bench::Latency(run);
  else if (run.args.mode == "streams") ok = bench::Streams(run);
  else if (run.args.mode == "throughput") ok = bench::Throughput(run);
  else if (run.args.mode == "against-write") ok = bench::AgainstWrite(run);
  else {
    bench::Fail("unknown mode " + run.args.mode);
    return 2;
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}

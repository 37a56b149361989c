#include "reliability/plugin_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "host/status.h"

namespace ww::test {
namespace {

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

bool TagAt(const std::vector<uint8_t>& b, size_t at, const char* tag) { return std::memcmp(&b[at], tag, 4) == 0; }

std::string WithoutTrailingSeparator(std::string path) {
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

int32_t Bounded(const char* what, const std::function<int32_t()>& call, int milliseconds) {
  std::packaged_task<int32_t()> task(call);
  std::future<int32_t> result = task.get_future();
  std::thread caller(std::move(task));
  if (result.wait_for(std::chrono::milliseconds(milliseconds)) != std::future_status::ready) {
    std::fprintf(stderr, "HANG: %s did not return within %d ms\n", what, milliseconds);
    std::fflush(stderr);
    std::abort();
  }
  caller.join();
  return result.get();
}

RecordedWav ParseRecording(const std::vector<uint8_t>& file) {
  RecordedWav wav;
  if (file.size() < 46) {
    wav.problem = "shorter than the header (" + std::to_string(file.size()) + " bytes)";
    return wav;
  }
  wav.riffSize = Get32(file, 4);
  wav.formatTag = Get16(file, 20);
  wav.channels = Get16(file, 22);
  wav.sampleRate = Get32(file, 24);
  wav.bytesPerSecond = Get32(file, 28);
  wav.blockAlign = Get16(file, 32);
  wav.bitsPerSample = Get16(file, 34);
  wav.dataSize = Get32(file, 42);
  wav.data.assign(file.begin() + 46, file.end());
  if (!TagAt(file, 0, "RIFF") || !TagAt(file, 8, "WAVE") || !TagAt(file, 12, "fmt ") || !TagAt(file, 38, "data")) {
    wav.problem = "chunk ids are not RIFF/WAVE/fmt /data";
  } else if (Get32(file, 16) != 18 || wav.formatTag != 1 || Get16(file, 36) != 0) {
    wav.problem = "format chunk is not the 18-byte PCM one";
  } else if (wav.riffSize != file.size() - 8) {
    wav.problem = "RIFF size " + std::to_string(wav.riffSize) + " for a file of " + std::to_string(file.size());
  } else if (wav.dataSize != file.size() - 46) {
    wav.problem = "data size " + std::to_string(wav.dataSize) + " for " + std::to_string(file.size() - 46) +
                  " bytes of audio";
  } else {
    wav.valid = true;
  }
  return wav;
}

PluginHarness::PluginHarness()
    : folder_(dir_.PluginPath() + "rec\\"),
      system_(std::make_unique<FaultPlatform>(WithoutTrailingSeparator(dir_.PluginPath()))) {
  std::filesystem::create_directory(dir_.NativePath("rec"));
  publisher_.Open();
  plugin_ = new WaveWriter();
  plugin_->SetTargetDirectory(folder_.c_str());
  plugin_->Initialize(owner_, &source_);
}

PluginHarness::~PluginHarness() {
  Release();
  publisher_.Close();
}

std::vector<std::string> PluginHarness::Recordings() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.NativePath("rec"), error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void PluginHarness::Publish(const std::string& path) {
  std::vector<char> bytes(kCurrentPathSize, '\0');
  std::memcpy(bytes.data(), path.data(), std::min<size_t>(path.size(), kCurrentPathSize));
  PublishRaw(bytes);
}

void PluginHarness::PublishRaw(const std::vector<char>& bytes) {
  if (publisher_.block == nullptr) return;
  std::memcpy(publisher_.block->currentPath, bytes.data(), std::min<size_t>(bytes.size(), kCurrentPathSize));
}

int32_t PluginHarness::Open(const Format& format, uint32_t tag) {
  uint32_t rate = format.sampleRate;
  uint16_t channels = format.channels;
  uint16_t bits = format.bitsPerSample;
  return plugin_->Open(tag, &rate, &channels, &bits);
}

void PluginHarness::Deliver(uint32_t streamId, uint32_t count) {
  std::vector<uint8_t>& so_far = delivered_[streamId];
  std::vector<uint8_t> bytes = PatternBytes(streamId, static_cast<uint32_t>(so_far.size()), count);
  so_far.insert(so_far.end(), bytes.begin(), bytes.end());
  source_.PushAudio(streamId, std::move(bytes));
}

const std::vector<uint8_t>& PluginHarness::Delivered(uint32_t streamId) { return delivered_[streamId]; }

bool PluginHarness::WaitIdle() { return source_.WaitUntilIdle(10000); }

int32_t PluginHarness::FinishRun() {
  source_.PushEndOfData();
  return Close(0);
}

int32_t PluginHarness::Close(uint32_t immediate) {
  return Bounded("Close", [this, immediate] { return plugin_->Close(immediate); });
}

void PluginHarness::Release(bool shutdownFirst) {
  if (plugin_ == nullptr) return;
  if (shutdownFirst) plugin_->Shutdown();
  Bounded("Release", [this] { return plugin_->Release(); });
  plugin_ = nullptr;
}

}  // namespace ww::test

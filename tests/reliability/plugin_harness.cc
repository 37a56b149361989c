/*
 * Drives one plug-in object the way a host would, from construction through open, deliveries and
 * close to release, with a scripted source standing in for the player. Deliveries are recorded per
 * stream before they are queued, so a test can compare a recorded file with what was sent. Calls
 * that may wait on another thread go through a time limit.
 */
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

std::string WithoutTrailingSeparator(std::string path) {
  // A lone backslash is kept, so the result is never emptied.
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

int32_t Bounded(const char* what, const std::function<int32_t()>& call, int milliseconds) {
  std::packaged_task<int32_t()> task(call);
  std::future<int32_t> result = task.get_future();
  std::thread caller(std::move(task));
  // A stuck thread cannot be stopped from here, and destroying it unjoined would end the program
  // without a message, so a timeout prints the name of the call and aborts.
  if (result.wait_for(std::chrono::milliseconds(milliseconds)) != std::future_status::ready) {
    std::fprintf(stderr, "HANG: %s did not return within %d ms\n", what, milliseconds);
    std::fflush(stderr);
    std::abort();
  }
  caller.join();
  return result.get();
}

// The folder text is built from dir_, which is declared first and so exists by then; the directory
// itself is made before the plug-in is told about it.
PluginHarness::PluginHarness()
    : folder_(dir_.PluginPath() + "rec\\"),
      system_(std::make_unique<FakePlatform>(WithoutTrailingSeparator(dir_.PluginPath()))) {
  std::filesystem::create_directory(dir_.NativePath("rec"));
  publisher_.Open();
  plugin_ = new WaveWriter();
  plugin_->SetTargetDirectory(folder_.c_str());
  plugin_->Initialize(owner_, &source_);
}

PluginHarness::~PluginHarness() {
  // The plug-in goes first, while the source, platform and block it was given still exist. This
  // does nothing if the test has already released it.
  Release();
  publisher_.Close();
}

std::vector<std::string> PluginHarness::Recordings() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.NativePath("rec"), error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void PluginHarness::Publish(const std::string& path) {
  // The zero padding wipes the rest of an earlier, longer path.
  std::vector<char> bytes(kCurrentPathSize, '\0');
  std::memcpy(bytes.data(), path.data(), std::min<size_t>(path.size(), kCurrentPathSize));
  PublishRaw(bytes);
}

void PluginHarness::PublishRaw(const std::vector<char>& bytes) {
  if (publisher_.Block() == nullptr) return;
  std::memcpy(publisher_.Block()->currentPath, bytes.data(), std::min<size_t>(bytes.size(), kCurrentPathSize));
}

int32_t PluginHarness::Open(const Format& format, uint32_t tag) {
  uint32_t rate = format.sampleRate;
  uint16_t channels = format.channels;
  uint16_t bits = format.bitsPerSample;
  // Open waits for the writer thread; a fault there must fail the case, not hang the suite.
  return Bounded("Open", [&] { return plugin_->Open(tag, &rate, &channels, &bits); });
}

void PluginHarness::Deliver(uint32_t streamId, uint32_t count) {
  std::vector<uint8_t>& so_far = delivered_[streamId];
  // The pattern continues where the stream stopped: after 4000 bytes, the next delivery starts at
  // offset 4000.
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

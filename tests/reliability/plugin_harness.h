// A host for the plug-in object in one test: the fault-seam platform, a scripted DataSource, a fresh folder
// with the recording folder "rec" in it, the information block the host publishes paths in, and a reader
// that checks every recorded file against the bytes delivered for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/information_block.h"
#include "plugin/wave_writer.h"
#include "support/fake_platform.h"
#include "support/audio_format.h"
#include "support/recorded_wav.h"
#include "support/scripted_source.h"
#include "support/temp_dir.h"

namespace ww::test {

// Runs one call of the host into the plug-in with a bound: a call still running after `milliseconds` is a
// hang, reported, and the program stops there rather than hang the whole suite.
int32_t Bounded(const char* what, const std::function<int32_t()>& call, int milliseconds = 30000);

class PluginHarness {
 public:
  // The object is built, its folder set to "rec\" and Initialize called, as a host starts.
  PluginHarness();
  ~PluginHarness();
  PluginHarness(const PluginHarness&) = delete;
  PluginHarness& operator=(const PluginHarness&) = delete;

  WaveWriter& Plugin() { return *plugin_; }
  FakePlatform& System() { return *system_; }
  ScriptedSource& Source() { return source_; }
  const TempDir& Dir() const { return dir_; }
  // The recording folder as the plug-in sees it ("...\rec\").
  const std::string& Folder() const { return folder_; }
  // A file of the recording folder, as this program opens it.
  std::vector<uint8_t> ReadRecording(const std::string& name) const { return dir_.Read("rec/" + name); }
  std::vector<std::string> Recordings() const;

  // The host puts `path` into the information block (cut to 261 bytes, terminated only when it fits).
  void Publish(const std::string& path);
  // Writes exactly these 261 bytes as the block's path.
  void PublishRaw(const std::vector<char>& bytes);

  int32_t Open(const Format& format, uint32_t tag = 0);
  // The next `count` bytes of `streamId` (a per-stream pattern), remembered as delivered.
  void Deliver(uint32_t streamId, uint32_t count);
  // Bytes delivered for `streamId` so far.
  const std::vector<uint8_t>& Delivered(uint32_t streamId);
  // Waits (bounded) until the writer has taken every delivery; false when it did not in time.
  bool WaitIdle();
  // End of data, then Close(0), bounded.
  int32_t FinishRun();
  // Close, bounded.
  int32_t Close(uint32_t immediate);

  // Destroys the object as a host does (Shutdown unless told otherwise, then Release), bounded; later calls
  // to Plugin() are not allowed.
  void Release(bool shutdownFirst = true);
  bool Released() const { return plugin_ == nullptr; }

  void* Owner() const { return owner_; }

 private:
  TempDir dir_;
  std::string folder_;
  std::unique_ptr<FakePlatform> system_;
  ScriptedSource source_;
  InformationInterface publisher_;
  WaveWriter* plugin_ = nullptr;
  void* owner_ = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5150));
  std::map<uint32_t, std::vector<uint8_t>> delivered_;
};

}  // namespace ww::test

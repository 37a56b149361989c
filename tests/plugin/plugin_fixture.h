// What the plug-in tests share: a WaveWriter driven the way the host drives it, over the recording
// platform, with its settings file and its recordings in folders of their own, and a host's data source.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/wave_writer.h"
#include "support/audio_format.h"
#include "support/scripted_source.h"
#include "support/temp_dir.h"
#include "support/fake_platform.h"
#include "support/wave_writer_probe.h"

namespace ww::test {

// Ends the program when one test runs far longer than it ever should, so that a hang (a Close that never
// returns, an Open that waits forever) fails the suite instead of stalling it.
class Watchdog {
 public:
  explicit Watchdog(int limitMs);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

// Checks that `bytes` is a finalised WAV file of `format` holding exactly `audio`.
::testing::AssertionResult IsFinalisedWav(const std::vector<uint8_t>& bytes, const Format& format,
                                          const std::vector<uint8_t>& audio);

// Concatenation of several deliveries.
std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts);

class PluginTest : public ::testing::Test {
 protected:
  PluginTest();
  ~PluginTest() override;

  // Constructs the object (it reads its settings file now).
  WaveWriter& Create();
  // Destroys it the way the host does, through Release.
  void Destroy();
  // Create, Initialize with `owner` and the data source, and a known target directory (no picker).
  WaveWriter& Ready(void* owner = nullptr);
  int32_t OpenStream(uint32_t tag, Format format = Format());
  // Ready, the host publishing `song`, the run's start box answered OK, stream 1 opened and `byteCount`
  // bytes of it (`audio`) delivered and taken by the writer. Call it in ASSERT_NO_FATAL_FAILURE.
  void StartRecording(const std::string& song, uint32_t byteCount, std::vector<uint8_t>* audio);
  // Publishes the host's current path in the information block (the object's block must be open).
  void Publish(const std::string& path);
  // Waits, at most `timeoutMs`, until the running writer thread has ended by itself.
  bool WaitForWriterEnd(int timeoutMs = 10000);
  int32_t Active();
  uint32_t QueueCount();
  std::vector<uint32_t> QueuedTags();
  // The value of the setting in the settings file, or `fallback` when it has none.
  std::string IniValue(const std::string& fallback = "<missing>");
  std::string IniPath() const { return settingsDir.PluginPath() + kIniFileName; }
  WaveWriterProbe Inside() const { return WaveWriterProbe(*writer); }

  Watchdog watchdog{60000};
  TempDir settingsDir;
  TempDir recordings;
  FakePlatform platform;
  ScriptedSource source;
  WaveWriter* writer = nullptr;
};

}  // namespace ww::test

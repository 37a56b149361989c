// The one plug-in object the host drives.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/pause_gate.h"
#include "engine/stream_queue.h"
#include "engine/wav_file.h"
#include "engine/writer_thread.h"
#include "host/information_block.h"
#include "plugin/output_interface.h"

namespace ww {

inline constexpr const char* kIniFileName = "WaveWriter.ini";
inline constexpr const char* kIniSection = "WaveWriterOutput";
inline constexpr const char* kIniKey = "TargetDirectory";

inline constexpr const char* kWarningCaption = "Corvane WAV Writer warning";
inline constexpr const char* kWarningText =
    "You are about to write to disk!\nIf you actually wanted to HEAR the sound\nGo to settings->Audio and set it "
    "to\nWindows Audio Output";
inline constexpr const char* kInitializeErrorText = "Error opening information interface";
inline constexpr const char* kInitializeErrorCaption = "Fatal Error...";

class WaveWriter final : public OutputInterface {
 public:
  WaveWriter();
  ~WaveWriter();
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;

  void* DeletingDestructor(uint32_t flags) override;
  int32_t Release() override;
  int32_t Initialize(void* owner, DataSource* dataSource) override;
  int32_t Shutdown() override;
  int32_t GetInfo(PluginInfo* out) override;
  int32_t GetConfigPage(ConfigRequest* request) override;
  int32_t Open(uint32_t tag, uint32_t* rate, uint16_t* channelCount, uint16_t* bits) override;
  int32_t Close(uint32_t immediate) override;
  int32_t Pause() override;
  int32_t Resume() override;
  int32_t NoOperation() override;
  int32_t GetPosition(uint32_t* milliseconds) override;
  int32_t GetBytesWritten(uint32_t* bytes) override;
  int32_t AcceptValue(uint32_t value) override;
  int32_t QueryValue(int32_t* out) override;
  int32_t IsActive(int32_t* out) override;

  // Copies targetDirectory under the lock (the writer thread may read it at any time).
  void CopyTargetDirectory(char (&out)[kPathCapacity]) const;
  // Replaces targetDirectory under the lock.
  void SetTargetDirectory(const char* directory);

  // Fields, in their documented order. The file fields (file, dataBytes, sampleRate, channels,
  // bitsPerSample) live together in `wav`, which the engine writes.
  InformationInterface information;
  char iniPath[kPathCapacity] = {};
  char targetDirectory[kPathCapacity] = {};
  void* ownerWindow = nullptr;
  WavFile wav;
  StreamQueue queue;
  DataSource* source = nullptr;
  platform::ScopedThread writerThread;
  uint32_t writerThreadId = 0;

  // Guards `queue` and `targetDirectory` between the host's thread and the writer thread.
  mutable std::mutex lock;
  PauseGate pauseGate;
  WriterLink link;
  // Makes Close's look at link.inDialog and its stop message one step against the writer putting up a box.
  std::mutex dialogLock;
};

// The WaveWriter that last built a settings page, or null.
extern WaveWriter* currentPlugin;

}  // namespace ww

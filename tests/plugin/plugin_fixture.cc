/*
 * Drives one WaveWriter at a time through the calls a host makes: construct, Initialize, Open,
 * then Release. The settings path comes from the faked current directory, so that directory has to
 * be in place before an object is constructed. The recording helpers build on each other: Ready
 * opens the information block, Publish writes the song path into it, and only then does a stream
 * open and take audio.
 */
#include "plugin_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/recorded_wav.h"

namespace ww::test {

Watchdog::Watchdog(int limitMs) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The name is read here and copied into the lambda, so the timeout message does not depend on
  // which test is current later.
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "?";
  thread_ = std::thread([this, limitMs, name] {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!done_.wait_for(guard, std::chrono::milliseconds(limitMs), [this] { return finished_; })) {
      std::fprintf(stderr, "%s hung for more than %d ms\n", name.c_str(), limitMs);
      std::fflush(stderr);
      std::abort();
    }
  });
}

Watchdog::~Watchdog() {
  {
    // Setting the flag under the mutex means the waiting thread cannot check it, miss the change
    // and then sleep through the notification.
    std::lock_guard<std::mutex> guard(mutex_);
    finished_ = true;
  }
  done_.notify_all();
  thread_.join();
}

::testing::AssertionResult IsFinalisedWav(const std::vector<uint8_t>& bytes, const Format& format,
                                          const std::vector<uint8_t>& audio) {
  const RecordedWav wav = ParseRecording(bytes);
  if (!wav.ours) return ::testing::AssertionFailure() << "not a WAV file of ours (" << bytes.size() << " bytes)";
  // A RIFF size leaves out its own first 8 bytes, so a 1044-byte file must state 1036.
  if (wav.riffSize != bytes.size() - 8) return ::testing::AssertionFailure() << "RIFF size " << wav.riffSize;
  if (wav.dataSize != audio.size()) {
    return ::testing::AssertionFailure() << "data size " << wav.dataSize << ", delivered " << audio.size();
  }
  if (wav.formatTag != 1 || wav.channels != format.channels || wav.sampleRate != format.sampleRate ||
      wav.bitsPerSample != format.bitsPerSample) {
    return ::testing::AssertionFailure() << "format " << wav.formatTag << "/" << wav.channels << "/"
                                         << wav.sampleRate << "/" << wav.bitsPerSample;
  }
  if (wav.data != audio) return ::testing::AssertionFailure() << "the audio bytes differ from those delivered";
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

PluginTest::PluginTest() {
  // The settings file lands in a folder of this test, as if the host had been started there.
  std::string directory = settingsDir.PluginPath();
  // A separator is dropped because an ordinary directory is reported without one; a lone backslash
  // is kept.
  if (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
  platform.fakeCurrentDirectory = true;
  platform.currentDirectory = directory;
}

// This body runs before the members are destroyed, so the object is released while the platform,
// source and folders still exist.
PluginTest::~PluginTest() { Destroy(); }

WaveWriter& PluginTest::Create() {
  // An earlier object goes first, so its setting is written back before the new one reads the
  // file.
  Destroy();
  writer = new WaveWriter();
  return *writer;
}

void PluginTest::Destroy() {
  if (writer == nullptr) return;
  writer->Release();
  writer = nullptr;
}

WaveWriter& PluginTest::Ready(void* owner) {
  Create();
  EXPECT_EQ(writer->Initialize(owner, &source), 0);
  writer->SetTargetDirectory(recordings.PluginPath().c_str());
  return *writer;
}

int32_t PluginTest::OpenStream(uint32_t tag, Format format) {
  return writer->Open(tag, &format.sampleRate, &format.channels, &format.bitsPerSample);
}

void PluginTest::StartRecording(const std::string& song, uint32_t byteCount, std::vector<uint8_t>* audio) {
  Ready();
  Publish(song);
  // The answer is queued before Open, which shows the box and would otherwise find no reply.
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), 0);
  *audio = PatternBytes(1, 0, byteCount);
  source.PushAudio(1, *audio);
  ASSERT_TRUE(source.WaitUntilIdle());
}

void PluginTest::Publish(const std::string& path) {
  ASSERT_NE(Inside().Information().Block(), nullptr);
  char* text = Inside().Information().Block()->currentPath;
  // Clearing the whole field removes a longer earlier path, and copying at most one byte less than
  // its size keeps a terminating zero.
  std::memset(text, 0, kCurrentPathSize);
  std::memcpy(text, path.c_str(), std::min<size_t>(path.size(), kCurrentPathSize - 1));
}

bool PluginTest::WaitForWriterEnd(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Without a thread handle there is nothing to wait for, so this reports false at once.
    if (!Inside().WriterThread().IsSet()) return false;
    if (platform::Backend().WaitForThread(Inside().WriterThread().Get(), 10) == platform::WaitResult::kEnded) {
      return true;
    }
  }
  return false;
}

int32_t PluginTest::Active() {
  // Starting at -1 distinguishes an unset result from the inactive answer 0.
  int32_t active = -1;
  EXPECT_EQ(writer->IsActive(&active), 0);
  return active;
}

uint32_t PluginTest::QueueCount() {
  return Inside().Shared().StreamCount();
}

std::vector<uint32_t> PluginTest::QueuedTags() {
  std::vector<uint32_t> tags;
  PendingStream stream;
  // Indexes rise from 0 until CopyStream refuses one, so an empty queue gives an empty list.
  for (uint32_t i = 0; Inside().CopyStream(i, &stream); ++i) tags.push_back(stream.tag);
  return tags;
}

std::string PluginTest::IniValue(const std::string& fallback) {
  char value[4096] = {};
  platform::Backend().ReadProfileString(kIniSection, kIniKey, fallback.c_str(), value, sizeof value,
                                        IniPath().c_str());
  return value;
}

}  // namespace ww::test

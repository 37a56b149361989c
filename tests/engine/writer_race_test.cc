// The writer thread beside a busy host: the host announces streams (the queue grows and moves), pauses
// and resumes, while one more thread keeps asking for progress and another keeps changing the folder. Built with
// ThreadSanitizer this shows any access to the shared state that the lock or the atomics do not cover;
// on every build it shows that no byte goes astray while it happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/writer_thread.h"
#include "support/fake_platform.h"
#include "writer_rig.h"

namespace ww {
namespace {

using test::FakePlatform;
using test::PatternBytes;
using test::WriterRig;

TEST(WriterThreadRace, HostThreadChangesQueueAndFolderWhileTheWriterRuns) {
  FakePlatform system{test::Backing::kInMemory};
  WriterRig rig("D:\\RecA\\");
  rig.link.fileDataLimit = 3001;  // 16-bit stereo: parts of 3000 bytes
  const char* const folders[] = {"D:\\RecA\\", "D:\\RecB\\"};
  constexpr uint32_t kStreams = 40;

  std::atomic<bool> done{false};
  std::atomic<uint32_t> progressReads{0};
  std::thread poller([&] {
    while (!done.load()) {
      uint32_t bytes = 0;
      uint32_t ms = 0;
      rig.recording.File().GetBytesWritten(&bytes);
      rig.recording.File().GetPosition(&ms);
      // No part ever holds more than the limit, nor its position more than the limit's 17 ms.
      EXPECT_LE(bytes, 3001u);
      EXPECT_LE(ms, 17u);
      ++progressReads;
      std::this_thread::yield();
    }
  });

  // The settings page changing the folder: it shares nothing with the writer but the lock.
  std::thread settings([&] {
    for (uint32_t i = 0; !done.load(); ++i) {
      rig.SetDirectory(folders[i % 2]);
      std::this_thread::yield();
    }
  });
  // A failed assertion below returns early: the two helpers must still be stopped and joined, or the
  // program would end in std::terminate instead of reporting the failure.
  struct StopHelpers {
    std::atomic<bool>& done;
    std::thread& a;
    std::thread& b;
    ~StopHelpers() {
      done = true;
      if (a.joinable()) a.join();
      if (b.joinable()) b.join();
    }
  } stopHelpers{done, poller, settings};

  std::mt19937 random(7);
  std::map<uint32_t, uint32_t> delivered;  // stream -> bytes
  rig.Queue("C:\\Music\\S1.mp3", 44100, 2, 16);
  rig.Start();
  for (uint32_t s = 1; s <= kStreams; ++s) {
    // The first delivery of a run drops the head when another record is queued, so the second stream is
    // announced only once the first has its file. From then on an announcement may race with any switch:
    // the head that a switch drops is always the stream before the one whose data just began.
    if (s == 2) {
      ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
    }
    if (s > 1) rig.Queue(("C:\\Music\\S" + std::to_string(s) + ".mp3").c_str(), 44100, 2, 16);
    for (int d = 0; d < 3; ++d) {
      const uint32_t count = 1 + random() % 2500;
      rig.source.PushAudio(s, PatternBytes(s, delivered[s], count));
      delivered[s] += count;
      if (random() % 8 == 0) {
        rig.pause.Pause();
        std::this_thread::yield();
        rig.pause.Resume();
      }
    }
    // Now and then let the writer catch up, so switches happen both with a long and a short queue.
    if (s % 5 == 0) {
      ASSERT_TRUE(rig.source.WaitUntilIdle(test::kBoundMs));
    }
  }
  rig.source.PushEndOfData();
  ASSERT_TRUE(rig.WaitForExit());
  done = true;
  poller.join();
  settings.join();
  EXPECT_GT(progressReads.load(), 0u);

  // Every stream is in one folder, in its file and the parts that follow it, byte for byte.
  const std::vector<std::string> files = system.Files();
  size_t accounted = 0;
  for (uint32_t s = 1; s <= kStreams; ++s) {
    SCOPED_TRACE("stream " + std::to_string(s));
    const std::string base = "S" + std::to_string(s);
    std::string folder;
    for (const char* candidate : folders) {
      if (system.HasFile(candidate + base + ".wav")) {
        EXPECT_TRUE(folder.empty()) << "recorded in both folders";
        folder = candidate;
      }
    }
    ASSERT_FALSE(folder.empty()) << "no file";
    std::vector<uint8_t> joined;
    for (uint32_t part = 1;; ++part) {
      const std::string name = folder + base + (part == 1 ? "" : " (" + std::to_string(part) + ")") + ".wav";
      if (!system.HasFile(name)) break;
      ++accounted;
      const std::vector<uint8_t> bytes = system.FileBytes(name);
      ASSERT_GE(bytes.size(), 46u);
      joined.insert(joined.end(), bytes.begin() + 46, bytes.end());
    }
    EXPECT_EQ(joined, PatternBytes(s, 0, delivered[s]));
  }
  EXPECT_EQ(accounted, files.size()) << "files that belong to no stream";
  EXPECT_TRUE(system.Boxes().empty());
  EXPECT_EQ(rig.source.StreamChanges().size(), kStreams);
}

}  // namespace
}  // namespace ww

// The recording engine's thread: pulls the host's deliveries, opens one WAV file per stream, writes every
// delivered byte, and stops on the stop message or the end of the data.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/pause_gate.h"
#include "engine/stream_queue.h"
#include "engine/wav_file.h"
#include "engine/wav_header.h"

namespace ww {

class DataSource;

inline constexpr uint32_t kProposedBufferSize = 32768;
inline constexpr uint32_t kWriterStackSize = 4096;
// Second parameter of the stop message: stop now, or at the end of the data.
inline constexpr uintptr_t kStopNow = 1;
inline constexpr uintptr_t kStopAtEnd = 0;

// What the writer thread shares with the object that started it. `lock` guards `queue` and
// `targetDirectory`; it is held only to copy a record or the directory, never across a file call, a host
// call or a message box.
struct WriterLink {
  DataSource* source = nullptr;
  StreamQueue* queue = nullptr;
  char* targetDirectory = nullptr;  // kPathCapacity bytes
  std::mutex* lock = nullptr;
  WavFile* wav = nullptr;
  PauseGate* pause = nullptr;
  // Audio bytes one file may hold before the recording goes on in "NAME (2).wav". Lowered by tests.
  uint32_t fileDataLimit = kMaxDataBytes;
  // A message box's modal loop would take a stop message from the writer's queue and end the box without
  // the user's answer (and hand the stop back as a stop at the end). So while `inDialog` is set nobody posts
  // the stop message; `dialogLock` makes the check and the post one step against the writer setting the
  // flag and emptying its queue. Never held across the box itself.
  std::mutex* dialogLock = nullptr;
  std::atomic<bool> inDialog{false};
  // Raised by the poster before each stop message it posts to this writer, so the writer looks into its
  // queue (a system call, a server round trip under wine) only while a stop may be waiting there.
  std::atomic<uint32_t> stopsPosted{0};
};

// Module-level state shared by every writer thread of the library.
extern std::atomic<bool> writerReady;
extern std::atomic<uint32_t> pollCounter;

// Thread entry; `argument` is a WriterLink that outlives the thread. Returns 0 on every path.
uint32_t WriterThreadMain(void* argument);

inline constexpr const char* kOpenErrorText = "There was an error opening the file...";
inline constexpr const char* kCloseErrorText = "There was an error closing the file...";
inline constexpr const char* kWriterErrorCaption = "Wave Writer Error...";

}  // namespace ww

// The recording engine's thread: pulls the host's deliveries, opens one WAV file per stream, writes every
// delivered byte, and stops on the stop message or the end of the data.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/recording.h"
#include "engine/wav_header.h"

namespace ww {

class DataSource;

inline constexpr uint32_t kProposedBufferSize = 32768;
inline constexpr uint32_t kWriterStackSize = 4096;

// Who started the writer, as its thread ends. A host may release the plug-in from inside its own callbacks,
// on the writer's thread, where nothing can wait for the writer: the object then goes with the thread, once
// the run's last act is done.
class WriterOwner {
 public:
  // The writer's last question, after its run and before its mark of its end: true when the owner was
  // released and nothing else holds it, so that it is destroyed on this thread (by DestroyFromWriter) and
  // by no other.
  virtual bool ClaimDestructionAtWriterEnd() = 0;
  // Destroys the owner, this writer's WriterStart and Recording with it; the thread touches neither after.
  virtual void DestroyFromWriter() = 0;

 protected:
  ~WriterOwner() = default;
};

// What a writer thread is started with. It outlives the thread, unless the owner claims its destruction.
struct WriterStart {
  Recording& recording;
  DataSource* source = nullptr;
  WriterOwner* owner = nullptr;
  // Audio bytes one file may hold before the recording goes on in "NAME (2).wav". Lowered by tests.
  uint32_t fileDataLimit = kMaxDataBytes;
};

// One per loaded library, not per object: the poll count that every writer thread of the library adds to
// paces their sleeps together. (Whether a writer is ready is its own object's: see Recording.)
extern std::atomic<uint32_t> pollCounter;

// Thread entry; `argument` is a WriterStart. Returns 0 on every path. Marks the recording's writer ready once
// it holds its buffer (a writer that cannot get one ends without), and ended as its last act.
uint32_t WriterThreadMain(void* argument);

inline constexpr const char* kOpenErrorText = "There was an error opening the file...";
inline constexpr const char* kCloseErrorText = "There was an error closing the file...";
inline constexpr const char* kWriteErrorText = "There was an error writing the file...";
inline constexpr const char* kWriterErrorCaption = "Wave Writer Error...";

}  // namespace ww

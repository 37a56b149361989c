// Names the WAV file of a stream after its source. Pure functions.
//
// The source path comes from shared memory that any local program can write, so the name it yields must
// stay inside the target directory: only the base name is taken, characters Windows forbids in a name are
// replaced, reserved device names are defused, and the extension is replaced inside the base name only.
#pragma once

#include <cstdint>

namespace ww {

// Writes `targetDirectory` + '\' (unless it ends in one) + the base name of `sourcePath` with its extension
// replaced by "wav" into `out` (capacity bytes). Returns false, writing nothing usable, when it does not fit.
bool BuildOutputPath(const char* targetDirectory, const char* sourcePath, char* out, uint32_t capacity);

// For a recording continued past the size a WAV header can state: "D:\Rec\Song.wav" with part 2 gives
// "D:\Rec\Song (2).wav". Returns false when it does not fit.
bool BuildPartPath(const char* outputPath, uint32_t part, char* out, uint32_t capacity);

}  // namespace ww

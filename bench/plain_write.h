// The reference for recording speed from inside the measuring host: the same blocks the plug-in was handed,
// written by this same process into the same folder with nothing but the system's own calls (CreateFileA
// and WriteFile with the plug-in's creation flags on Windows, open and write elsewhere).
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// Writes `total` bytes to a new file at `path`, block by block (`block` bytes), each block taken in place
// from `window` (`windowBytes` long, read round and round). With `copyFirst` each block is first copied into
// a buffer of its own, as a host copies it into the plug-in's block; `leadBytes` zero bytes go first, as a
// WAV header does (so the blocks lie at the offsets they have in a recording). `seconds` covers creating,
// writing and closing.
bool PlainWriteLoop(const std::string& path, const uint8_t* window, uint64_t windowBytes, uint64_t total,
                    uint32_t block, bool copyFirst, uint32_t leadBytes, double* seconds, std::string* why);

// The system's calls the loop is made of (plain_write_win32.cc, plain_write_posix.cc). A file is a handle
// or a descriptor as a number; -1 when it could not be created, with the reason in `why`.
intptr_t CreatePlainFile(const std::string& path, std::string* why);
// Writes all of `bytes` or fails, with the reason in `why`.
bool WritePlainFile(intptr_t file, const void* data, uint32_t bytes, std::string* why);
bool ClosePlainFile(intptr_t file);

}  // namespace bench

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

}  // namespace bench

// The platform's calls that hand back an object through an output, as tests make them when the call itself
// is not what they test: the object, or null, and a failed check where the result and the object disagree.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace ww::test {

platform::Handle CreatedFile(platform::Platform& system, const char* path);
platform::Handle MovableBlock(platform::Platform& system, uint32_t byteCount);
void* LockedBlock(platform::Platform& system, platform::Handle block);

}  // namespace ww::test

// The only two results that cross the boundary to the host.
#pragma once

#include <cstdint>

namespace ww {

inline constexpr int32_t OUTPUT_OK = 0;
inline constexpr int32_t OUTPUT_FAILED = 1001;

}  // namespace ww

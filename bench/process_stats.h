// What the benchmarks read about their own process: CPU time spent and memory held.
#pragma once

#include <cstdint>

namespace bench {

// User plus system CPU time of the whole process so far, in seconds.
double ProcessCpuSeconds();
// Memory the process holds: the resident set natively; on Windows the private commit charge, or where the
// system does not keep one (wine), the working set. 0 when unknown.
uint64_t ProcessMemoryBytes();

}  // namespace bench

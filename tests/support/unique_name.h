// Names of machine-wide objects (shared memory, events) for one test program: other programs run at the
// same time on the same machine, and under wine in one shared namespace, so each name carries a token of
// this process.
#pragma once

#include <string>

namespace ww::test {

// `base` followed by a token drawn once per process: the same name for the same base all through the run.
std::string ProcessUniqueName(const std::string& base);

}  // namespace ww::test

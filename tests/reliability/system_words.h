// How this system words the reasons for which it refuses to create a file, as its own error texts put them.
#pragma once

#include <string>

namespace ww::test {

enum class Refusal { kNoSuchFolder, kNotAFolder, kAccessDenied, kInUse };

// The system's text for the refusal; "" where this build does not pin it down.
std::string SystemWords(Refusal why);

}  // namespace ww::test

#include "reliability/system_words.h"

namespace ww::test {

// The message table differs between Windows and wine, and between languages: not pinned down here.
std::string SystemWords(Refusal) { return ""; }

}  // namespace ww::test

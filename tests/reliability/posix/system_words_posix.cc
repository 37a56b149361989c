#include "reliability/system_words.h"

namespace ww::test {

// The C library's texts for ENOENT, ENOTDIR, EACCES, and EWOULDBLOCK (the lock on a file being written).
std::string SystemWords(Refusal why) {
  switch (why) {
    case Refusal::kNoSuchFolder:
      return "No such file or directory";
    case Refusal::kNotAFolder:
      return "Not a directory";
    case Refusal::kAccessDenied:
      return "Permission denied";
    case Refusal::kInUse:
      return "Resource temporarily unavailable";
  }
  return "";
}

}  // namespace ww::test

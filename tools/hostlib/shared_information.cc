/*
 * Maps a named memory block and reads or writes it at fixed offsets. Publishing and reading go
 * straight to the mapped bytes without a check, so Open must have returned true first.
 */
#include "hostlib/shared_information.h"

#include <algorithm>
#include <cstring>

#include "hostlib/little_endian.h"
#include "platform/platform.h"

namespace host {

SharedInformation::~SharedInformation() = default;

// Drops any earlier mapping first; a failed call leaves nothing held, so IsOpen is then false.
bool SharedInformation::Open() {
  Close();
  auto& system = ww::platform::Current();
  mapping_.Reset(system.CreateNamedMapping(kInformationName, kInformationSize), system);
  if (!mapping_.IsSet()) return false;
  view_.Reset(system.MapView(mapping_.Get()), system);
  if (!view_.IsSet()) {
    Close();
    return false;
  }
  return true;
}

void SharedInformation::Close() {
  // Both closes count as done whatever the system says (scoped_handle.h): nothing here could act on them.
  view_.Reset();
  mapping_.Reset();
}

void SharedInformation::Publish(const std::string& path) {
  // Keeps one byte for the terminator: a 300-byte path copies 260 and clears 1, a 10-byte path
  // clears 251.
  const size_t length = std::min<size_t>(path.size(), kInformationPathCapacity - 1);
  char* field = reinterpret_cast<char*>(Bytes() + kInformationPathOffset);
  std::memcpy(field, path.data(), length);
  std::memset(field + length, 0, kInformationPathCapacity - length);
}

void SharedInformation::PublishUnterminated(char fill) {
  // The field ends at 1056 + 261 = 1317, exactly the block's size.
  std::memset(Bytes() + kInformationPathOffset, fill, kInformationPathCapacity);
}

uint32_t SharedInformation::DeclaredSize() const { return ReadLe32(Bytes()); }

}  // namespace host

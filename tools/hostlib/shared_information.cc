#include "hostlib/shared_information.h"

#include <algorithm>
#include <cstring>

#include "hostlib/little_endian.h"
#include "platform/platform.h"

namespace host {

SharedInformation::~SharedInformation() { Close(); }

bool SharedInformation::Open() {
  Close();
  auto& system = ww::platform::Current();
  mapping_ = system.CreateNamedMapping(kInformationName, kInformationSize);
  if (mapping_ == nullptr) return false;
  view_ = static_cast<uint8_t*>(system.MapView(mapping_));
  if (view_ == nullptr) {
    Close();
    return false;
  }
  return true;
}

void SharedInformation::Close() {
  auto& system = ww::platform::Current();
  if (view_ != nullptr) system.UnmapView(view_);
  if (mapping_ != nullptr) system.CloseMapping(mapping_);
  view_ = nullptr;
  mapping_ = nullptr;
}

void SharedInformation::Publish(const std::string& path) {
  const size_t length = std::min<size_t>(path.size(), kInformationPathCapacity - 1);
  char* field = reinterpret_cast<char*>(view_ + kInformationPathOffset);
  std::memcpy(field, path.data(), length);
  std::memset(field + length, 0, kInformationPathCapacity - length);
}

void SharedInformation::PublishUnterminated(char fill) {
  std::memset(view_ + kInformationPathOffset, fill, kInformationPathCapacity);
}

uint32_t SharedInformation::DeclaredSize() const {
  return ReadLe32(view_);
}

}  // namespace host

// The host's side of the shared information block "CorvaneInformation": the host creates (or opens) it,
// publishes the path of the item it is about to play, and can read back what the plug-in wrote.
#pragma once

#include <cstdint>
#include <string>

#include "platform/scoped_handle.h"

namespace host {

inline constexpr char kInformationName[] = "CorvaneInformation";
inline constexpr uint32_t kInformationSize = 1317;
inline constexpr uint32_t kInformationPathOffset = 1056;
inline constexpr uint32_t kInformationPathCapacity = 261;

class SharedInformation {
 public:
  SharedInformation() = default;
  ~SharedInformation();
  SharedInformation(const SharedInformation&) = delete;
  SharedInformation& operator=(const SharedInformation&) = delete;

  bool Open();
  void Close();
  bool IsOpen() const { return view_.IsSet(); }

  // Writes `path` (cut to 260 characters) and its terminator at offset 1056, clearing the rest of the field.
  void Publish(const std::string& path);
  // Fills the whole path field with `fill`, leaving no terminator in it.
  void PublishUnterminated(char fill);
  // The 32-bit little-endian value at offset 0.
  uint32_t DeclaredSize() const;
  uint8_t* Bytes() const { return static_cast<uint8_t*>(view_.Get()); }

 private:
  // Each closed through the platform that opened it, whatever platform is current by then; the view
  // (declared last) goes before the mapping.
  ww::platform::ScopedMapping mapping_;
  ww::platform::ScopedView view_;
};

}  // namespace host

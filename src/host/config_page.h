// The settings-page records that the host's settings dialog reads in place, and its two callback types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ww {

// The host's service function: (context, code, control id, value) -> result. Plain C convention.
using ServiceFunction = int32_t (*)(uintptr_t context, uint32_t code, uint32_t id, uintptr_t value);
// The page's event callback: (context, event, param, reserved, service) -> 0. Plain C convention.
using PageCallbackFunction = int32_t (*)(uintptr_t context, uint32_t event, uintptr_t param, uint32_t reserved,
                                         ServiceFunction service);

struct ConfigControl {
  int32_t hostValueA;
  int32_t hostValueB;
  uint32_t left;
  uint32_t top;
  uint32_t width;
  uint32_t height;
  const char* text;
  uint32_t zero1;
  uint32_t kind;
  uint32_t zero2;
  uint32_t id;
};

struct ConfigPage {
  ConfigControl* controls;
  uint32_t controlCount;
  PageCallbackFunction callback;
};

struct ConfigRequest {
  uint32_t hostField;
  ConfigPage* page;
  void* ownerWindow;
};

#if defined(__i386__)
static_assert(sizeof(ConfigControl) == 44, "ConfigControl is read in place by the host");
static_assert(offsetof(ConfigControl, text) == 24 && offsetof(ConfigControl, kind) == 32 &&
                  offsetof(ConfigControl, id) == 40,
              "ConfigControl offsets");
static_assert(sizeof(ConfigPage) == 12, "ConfigPage is read in place by the host");
static_assert(offsetof(ConfigPage, controlCount) == 4 && offsetof(ConfigPage, callback) == 8, "ConfigPage");
static_assert(sizeof(ConfigRequest) == 12, "ConfigRequest is read in place by the host");
static_assert(offsetof(ConfigRequest, page) == 4 && offsetof(ConfigRequest, ownerWindow) == 8, "ConfigRequest");
#endif

// Page events and service codes.
inline constexpr uint32_t kPageEventCommand = 0x100;
inline constexpr uint32_t kPageEventShow = 0x103;
inline constexpr uint32_t kPageEventDiscard = 0x104;
inline constexpr uint32_t kServiceFirst = 0x10117;
inline constexpr uint32_t kServiceQuery = 0x1011c;
inline constexpr uint32_t kServiceApply = 0x1010d;
inline constexpr uint32_t kServiceSetText = 0x1010e;
inline constexpr uint32_t kControlKindText = 0x1003;
inline constexpr uint32_t kControlKindField = 0x1007;
inline constexpr uint32_t kDirectoryControlId = 4;

}  // namespace ww

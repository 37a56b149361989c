// Owns one kernel handle (event, thread, mapping, file) of the Win32 backend and closes it once.
#pragma once

#include <windows.h>

#include "platform/scoped_handle.h"

namespace ww::platform::win32 {

struct KernelHandleTraits {
  using Value = HANDLE;
  static HANDLE Null() { return nullptr; }
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, the other creators as null; both mean "none".
  static bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  bool Close(HANDLE handle) const { return ::CloseHandle(handle) != FALSE; }
};

using ScopedHandle = ScopedGeneric<KernelHandleTraits>;

}  // namespace ww::platform::win32

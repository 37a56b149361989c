// One owner for every kind of handle: it closes what it holds exactly once, when it goes out of scope or is
// reset, and can be moved but not copied. What a handle is and how it is closed comes from a traits type:
//
//   using Value = ...;                the handle's type
//   static Value Null();              what an owner holds when it holds nothing
//   static bool IsValid(Value);       false for every value that means "none"
//   R Close(Value) const;             closes a valid value; R is bool (false when the system refused) or
//                                     the platform's CallResult
//
// Traits may carry state, such as the platform that opened the handle; it travels with the handle, so a
// handle is always closed where it was opened, whatever platform is current by then.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace ww::platform {

template <class Traits>
class ScopedGeneric {
 public:
  using Value = typename Traits::Value;

  ScopedGeneric() = default;
  ScopedGeneric(Value value, Traits traits) : value_(value), traits_(std::move(traits)) {}
  // Traits without state need not be named.
  template <class T = Traits, std::enable_if_t<std::is_empty_v<T>, int> = 0>
  explicit ScopedGeneric(Value value) : value_(value) {}
  ~ScopedGeneric() { Reset(); }

  ScopedGeneric(ScopedGeneric&& other) noexcept : value_(other.Release()), traits_(std::move(other.traits_)) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    if (this != &other) {
      Reset();
      traits_ = std::move(other.traits_);
      value_ = other.Release();
    }
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;

  Value Get() const { return value_; }
  bool IsSet() const { return Traits::IsValid(value_); }

  // Closes the held handle, if any, and reports whether that close succeeded (true when nothing was held).
  bool Reset() { return Close(true); }
  // As Reset(), returning what the close returned (the system's code of a failed close), or `none` when
  // nothing was held.
  template <class Result>
  Result Close(Result none) {
    const Value old = std::exchange(value_, Traits::Null());
    return Traits::IsValid(old) ? Result(traits_.Close(old)) : none;
  }
  // Closes the held handle and takes `value`, to be closed through `traits`. Handed the value it already
  // holds, it keeps it open: closing it would leave the owner holding a handle the system has let go.
  bool Reset(Value value, Traits traits) {
    if (Traits::IsValid(value) && value == value_) {
      traits_ = std::move(traits);
      return true;
    }
    const bool closed = Reset();
    value_ = value;
    traits_ = std::move(traits);
    return closed;
  }
  template <class T = Traits, std::enable_if_t<std::is_empty_v<T>, int> = 0>
  bool Reset(Value value) {
    return Reset(value, Traits());
  }

  // Gives the handle up to the caller, who then closes it.
  Value Release() { return std::exchange(value_, Traits::Null()); }

 private:
  Value value_ = Traits::Null();
  Traits traits_{};
};

namespace detail {

inline CallResult CloseFileOn(Platform& platform, Handle file) { return platform.CloseFile(file); }
// The platform's other closes cannot fail in a way anyone could act on; they count as done.
inline bool CloseThreadOn(Platform& platform, Handle thread) {
  platform.CloseThread(thread);
  return true;
}
inline bool CloseMappingOn(Platform& platform, Handle mapping) {
  platform.CloseMapping(mapping);
  return true;
}
inline bool UnmapViewOn(Platform& platform, void* view) {
  platform.UnmapView(view);
  return true;
}
inline bool CloseEventOn(Platform& platform, Handle event) {
  platform.CloseEvent(event);
  return true;
}

}  // namespace detail

// Traits of a handle the platform handed out, bound to that platform. An owner is made from the handle and
// the platform that opened it: `ScopedFile file(handle, os)`.
template <class V, auto kClose>
class PlatformHandleTraits {
 public:
  using Value = V;

  PlatformHandleTraits() = default;
  // Not explicit, so that an owner is made from the handle and its platform alone.
  PlatformHandleTraits(Platform& platform) : platform_(&platform) {}

  static Value Null() { return nullptr; }
  static bool IsValid(Value value) { return value != nullptr; }
  auto Close(Value value) const { return kClose(*platform_, value); }

 private:
  Platform* platform_ = nullptr;
};

using ScopedFile = ScopedGeneric<PlatformHandleTraits<Handle, &detail::CloseFileOn>>;
using ScopedThread = ScopedGeneric<PlatformHandleTraits<Handle, &detail::CloseThreadOn>>;
using ScopedMapping = ScopedGeneric<PlatformHandleTraits<Handle, &detail::CloseMappingOn>>;
using ScopedView = ScopedGeneric<PlatformHandleTraits<void*, &detail::UnmapViewOn>>;
using ScopedEvent = ScopedGeneric<PlatformHandleTraits<Handle, &detail::CloseEventOn>>;

}  // namespace ww::platform

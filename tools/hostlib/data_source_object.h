// The DataSource a host hands to Initialize, laid out the way the player lays it out: an object whose first
// field points at a table of three functions with the 32-bit Windows member convention (FillBuffer,
// NegotiateBufferSize, StreamChanged; natively the object is simply the first argument). Each slot forwards
// to the member of the same name on `Owner`, so a host writes its source as a plain class:
//
//   int32_t FillBuffer(host::RawTransferBuffer* buffer);
//   int32_t NegotiateBufferSize(uint32_t* byteCount);
//   int32_t StreamChanged(uint32_t previousStreamId, uint32_t newStreamId);
//
// An owner that keeps these private names DataSourceObject<Owner> a friend.
#pragma once

#include <cstdint>
#include <type_traits>

#include "hostlib/raw_abi.h"

namespace host {

template <class Owner>
class DataSourceObject {
 public:
  explicit DataSourceObject(Owner* owner) : table_(Table()), owner_(owner) {
    // The plug-in finds the table in the object's first field.
    static_assert(std::is_standard_layout_v<DataSourceObject>, "the table must be the object's first field");
  }
  DataSourceObject(const DataSourceObject&) = delete;
  DataSourceObject& operator=(const DataSourceObject&) = delete;

  // What the host passes to Initialize.
  void* Raw() { return this; }

 private:
  static Owner& From(void* self) { return *static_cast<DataSourceObject*>(self)->owner_; }

  static int32_t HOST_THISCALL FillBuffer(void* self, void* buffer) {
    return From(self).FillBuffer(static_cast<RawTransferBuffer*>(buffer));
  }
  static int32_t HOST_THISCALL NegotiateBufferSize(void* self, uint32_t* byteCount) {
    return From(self).NegotiateBufferSize(byteCount);
  }
  static int32_t HOST_THISCALL StreamChanged(void* self, uint32_t previousStreamId, uint32_t newStreamId) {
    return From(self).StreamChanged(previousStreamId, newStreamId);
  }

  // Made on first use, so that no source built during static initialisation finds it empty.
  static void* const* Table() {
    static void* const table[kSourceSlotCount] = {
        reinterpret_cast<void*>(&DataSourceObject::FillBuffer),
        reinterpret_cast<void*>(&DataSourceObject::NegotiateBufferSize),
        reinterpret_cast<void*>(&DataSourceObject::StreamChanged),
    };
    return table;
  }

  void* const* table_;
  Owner* owner_;
};

}  // namespace host

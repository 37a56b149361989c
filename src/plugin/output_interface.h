// The operation table the host knows, in its binding slot order. The host calls each slot by index with
// the 32-bit Windows member convention (the compiler's own for virtual members on that target).
#pragma once

#include <cstdint>

#include "host/config_page.h"
#include "host/plugin_info.h"

namespace ww {

class DataSource;

class OutputInterface {
 public:
  // Slot 0: ONE entry that behaves like a scalar deleting destructor: destroys the object, frees its memory
  // when bit 0 of `flags` is set, returns the object's address. A C++ virtual destructor would take two
  // table entries on this compiler and shift every slot after it.
  virtual void* DeletingDestructor(uint32_t flags) = 0;
  virtual int32_t Release() = 0;                                               // 1
  virtual int32_t Initialize(void* ownerWindow, DataSource* source) = 0;      // 2
  virtual int32_t Shutdown() = 0;                                              // 3
  virtual int32_t GetInfo(PluginInfo* out) = 0;                                // 4
  virtual int32_t GetConfigPage(ConfigRequest* request) = 0;                   // 5
  virtual int32_t Open(uint32_t tag, uint32_t* sampleRate, uint16_t* channels,  // 6
                       uint16_t* bitsPerSample) = 0;
  // The flag arrives in a 32-bit stack slot; only its low byte counts.
  virtual int32_t Close(uint32_t immediate) = 0;                               // 7
  virtual int32_t Pause() = 0;                                                 // 8
  virtual int32_t Resume() = 0;                                                // 9
  virtual int32_t NoOperation() = 0;                                           // 10
  virtual int32_t GetPosition(uint32_t* milliseconds) = 0;                     // 11
  virtual int32_t GetBytesWritten(uint32_t* bytes) = 0;                        // 12
  virtual int32_t AcceptValue(uint32_t value) = 0;                             // 13
  virtual int32_t QueryValue(int32_t* out) = 0;                                // 14
  virtual int32_t IsActive(int32_t* out) = 0;                                  // 15

 protected:
  // Destroyed only through slot 0 or Release.
  ~OutputInterface() = default;
};

}  // namespace ww

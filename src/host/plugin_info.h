// The record that GetInfo fills and the host reads in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ww {

struct PluginGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

struct PluginInfo {
  const char* name;
  const char* copyright;
  PluginGuid id;
  int32_t trailer;
};

static_assert(sizeof(PluginGuid) == 16, "GUID layout");
#if defined(__i386__)
// Holds only with 4-byte pointers: 4 + 4 + 16 + 4 = 28. With 8-byte pointers the sum is 36, padded
// to 40, hence the i386 condition.
static_assert(sizeof(PluginInfo) == 28, "PluginInfo is read in place by the host");
static_assert(offsetof(PluginInfo, name) == 0 && offsetof(PluginInfo, copyright) == 4, "PluginInfo texts");
static_assert(offsetof(PluginInfo, id) == 8 && offsetof(PluginInfo, trailer) == 24, "PluginInfo id, trailer");
#endif

inline constexpr const char* kPluginName = ".WAV Writer Plugin V1.4";
inline constexpr const char* kPluginCopyright = "Copyright (c) 2026 The WaveWriter developers";
// {07CCED02-C611-47ED-ABC5-450DCD3B478F}
inline constexpr PluginGuid kPluginGuid = {0x07CCED02u, 0xC611u, 0x47EDu,
                                           {0xAB, 0xC5, 0x45, 0x0D, 0xCD, 0x3B, 0x47, 0x8F}};

}  // namespace ww

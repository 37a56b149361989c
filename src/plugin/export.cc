// The library's one export: the host builds its output object through it.
#include <new>

#include "host/status.h"
#include "platform/export.h"
#include "plugin/wave_writer.h"

WW_EXPORT int32_t CreateOutputInterface(ww::OutputInterface** out) {
  if (out == nullptr) return ww::OUTPUT_FAILED;
  ww::WaveWriter* writer = new (std::nothrow) ww::WaveWriter();
  if (writer == nullptr) return ww::OUTPUT_FAILED;
  *out = writer;
  return ww::OUTPUT_OK;
}

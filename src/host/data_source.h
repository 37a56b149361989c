// The host's buffer source, as the host lays it out: an operation table at offset 0 whose slots the writer
// thread calls with the 32-bit Windows member convention (the compiler's own for virtual members).
#pragma once

#include <cstdint>

namespace ww {

class TransferBuffer;

class DataSource {
 public:
  // Slot 0. Returns 0 when it has delivered into `buffer`, non-zero when nothing is ready yet.
  virtual int32_t FillBuffer(TransferBuffer* buffer) = 0;
  // Slot 1. `byteCount` holds 32768 on entry; the host may replace it. The result is ignored.
  virtual int32_t NegotiateBufferSize(uint32_t* byteCount) = 0;
  // Slot 2. Called after the new stream's file was opened (or failed to open). The result is ignored.
  virtual int32_t StreamChanged(uint32_t previousStreamId, uint32_t newStreamId) = 0;

 protected:
  // Not owned by the plug-in, and never destroyed through this type: no destructor slot in the table.
  ~DataSource() = default;
};

}  // namespace ww

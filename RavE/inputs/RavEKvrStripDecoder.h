// One independently coded strip of a Huffman-coded ".kvr" (a file whose
// sensor data lie in several strips, each a stream of its own that starts
// from the initial predictions at the strip's first row): its bytes are
// loaded on the caller's thread, which owns the storage, and then decoded
// into every row of the strip on the slot's own thread, or on the caller's
// when no thread runs.  The rows are the same either way.
#pragma once

#include <cstdint>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavY/RavYOneShotThread.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZStorage.h"

class RavEKvrStripDecoder : public RavYOneShotThread {
 public:
  ~RavEKvrStripDecoder() override {
    Discard();
    StopAndWait();
  }

  // Reads the strip's bytes (offset from the storage's start) for a decode
  // of rows x width samples; -1 for sizes beyond the buffers (nothing read)
  // or a failed allocation, else the read's status.  The strip is not
  // decoded yet.
  int16_t Load(RavZStorage* storage, int64_t offset, int64_t bytes, int32_t width, int32_t rows,
               const RavBHJMakerHuffmanRecord& record, int32_t strip);
  // Starts the decode on the slot's thread (launched on first use); without
  // a thread the decode waits for Finish, which runs it on the caller's.
  void Start();
  // The decode's result (0, or -2 when the strip does not decode into its
  // rows), once it has run; running it here when it has not started.
  int16_t Finish();
  // Forgets the loaded strip, waiting for a decode that runs.
  void Discard();

  int32_t GetStrip() const { return m_strip; }
  // Row r (0 .. rows - 1) of the decoded strip.
  const uint16_t* Row(int32_t r) const { return m_samples.GetData() + static_cast<int64_t>(r) * m_width; }

  // The decode itself: every row, in order.
  int16_t ThreadMain() override;

 private:
  RavZBuffer<uint8_t> m_bytes;
  RavZBuffer<uint16_t> m_samples;
  RavBHJMakerHuffmanRecord m_record;
  int32_t m_width = 0;
  int32_t m_rows = 0;
  int64_t m_byteCount = 0;
  int32_t m_strip = -1;
  bool m_triggered = false;  // handed to the thread, not yet joined
  bool m_pending = false;    // loaded, not yet decoded
  int16_t m_result = -2;
};

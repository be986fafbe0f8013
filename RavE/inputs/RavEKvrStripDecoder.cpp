// One Huffman-coded strip of a ".kvr" (see RavEKvrStripDecoder.h).
#include "RavE/inputs/RavEKvrStripDecoder.h"

#include <climits>

#include "RavE/inputs/RavEMakerRows.h"

int16_t RavEKvrStripDecoder::Load(RavZStorage* storage, int64_t offset, int64_t bytes, int32_t width, int32_t rows,
                                  const RavBHJMakerHuffmanRecord& record, int32_t strip) {
  // A decode still running reads m_bytes and writes m_samples, so it is joined before either
  // buffer is reallocated or refilled.
  Discard();
  // The product is taken in 64 bits, so 70000 x 40000 (2.8 billion samples) is refused before the
  // narrowing cast below.
  if (width < 1 || rows < 1 || bytes < 0 || bytes > INT32_MAX || int64_t{width} * rows > INT32_MAX) return -1;
  const auto samples = static_cast<int32_t>(int64_t{width} * rows);
  if (m_samples.GetValidCount() != samples && !m_samples.Alloc(samples, true)) return -1;
  // One byte more than the strip, so that an empty strip still has a block.
  if (m_bytes.GetValidCount() < bytes + 1 && !m_bytes.Alloc(static_cast<int32_t>(bytes + 1), true)) return -1;
  const int16_t st = RavEReadAt(storage, offset, m_bytes.GetData(), bytes);
  if (st != 0) return st;
  m_width = width;
  m_rows = rows;
  m_record = record;
  m_strip = strip;
  m_bytes.GetData()[bytes] = 0;
  m_byteCount = bytes;
  // Set last: after any earlier return nothing is pending, so Start does nothing and Finish gives
  // the -2 that Discard stored.
  m_pending = true;
  return 0;
}

void RavEKvrStripDecoder::Start() {
  if (!m_pending || m_triggered) return;
  const int32_t state = GetState();
  if (state != kStarted && state != kRunning && Launch() != 0) return;
  // A failed trigger leaves m_pending set, which makes Finish decode on the caller's thread.
  m_triggered = Trigger() == 0;
}

int16_t RavEKvrStripDecoder::Finish() {
  if (m_triggered) {
    m_result = Join();
    m_triggered = false;
    m_pending = false;
  } else if (m_pending) {
    m_result = ThreadMain();
    m_pending = false;
  }
  // With nothing pending this repeats the stored result, so a second call does not decode again.
  return m_result;
}

void RavEKvrStripDecoder::Discard() {
  if (m_triggered) Join();
  m_triggered = false;
  m_pending = false;
  m_strip = -1;
  m_result = -2;
}

int16_t RavEKvrStripDecoder::ThreadMain() {
  RavZStorageMemBrowse source(m_bytes.GetData(), static_cast<LONG>(m_byteCount));
  RavBHJLossLessDecoder decoder;
  if (!decoder.BeginMakerHuffman(&source, m_width, m_rows, m_record, m_byteCount)) return -2;
  for (int32_t r = 0; r < m_rows; ++r) {
    uint16_t* row = m_samples.GetData() + static_cast<int64_t>(r) * m_width;
    // Rows before a failing one stay written in m_samples; only the -2 tells that the strip is
    // incomplete.
    if (!decoder.DecodeRows(row, 0, m_width)) return -2;
  }
  return 0;
}

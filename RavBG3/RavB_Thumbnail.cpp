/*
 * Scales a 24-bit picture row by row through a ring buffer. PutLine copies each input row into the
 * ring and, when the ring is full, asks the zoom for output rows; the zoom fetches its input
 * through SourceRow, which hands out the oldest buffered row. Begin must succeed before PutLine or
 * GetResult is used. GetResult produces the output rows still owed, gives the picture away and
 * ends the session, after which Begin may be called again.
 */
#include "RavBG3/RavB_Thumbnail.h"

#include <cstring>
#include <new>

RavB_Thumbnail::~RavB_Thumbnail() { EndZoom(); }

// Does nothing when there is no zoom, so the error paths, GetResult and the destructor can all
// call it.
void RavB_Thumbnail::EndZoom() {
  if (m_zoom != nullptr) m_zoom->Close();
  m_zoom.reset();
}

int64_t RavB_Thumbnail::Begin(int32_t inputWidth, int32_t inputHeight, int32_t outputWidth, int32_t outputHeight) {
  if (m_started) {
    m_status = kStartedTwice;
    return 0;
  }
  if (inputWidth < 1 || inputHeight < 1 || outputWidth < 1 || outputHeight < 1) {
    m_status = kBadSize;
    return 0;
  }
  try {
    // Rounds the row up to a multiple of 4: 5 pixels take 15 bytes and give (15 + 3) / 4 * 4 = 16.
    m_outputStride = static_cast<int32_t>((3 * int64_t{outputWidth} + 3) / 4 * 4);
    m_outputSize = int64_t{m_outputStride} * outputHeight;
    m_output.reset(new (std::nothrow) uint8_t[static_cast<size_t>(m_outputSize)]());
    if (m_output == nullptr) {
      m_status = kNoMemory;
      return 0;
    }
    m_zoom.reset(new (std::nothrow) RavFZoom);
    // The -1 makes an info[0] that Init leaves untouched count as a refusal. info[1] must match
    // the size of the parameter structure compiled in here before that structure is handed over.
    int32_t info[2] = {-1, 0};
    if (m_zoom == nullptr || m_zoom->Init(info) != 0 || info[0] != 0 ||
        info[1] != static_cast<int32_t>(sizeof(_RAVFAREAPARAM))) {
      EndZoom();
      m_status = kZoomRefused;
      return 0;
    }
    m_zoom->GetDefaultParam(&m_param);
    m_param.outWidth = outputWidth;
    m_param.outHeight = outputHeight;
    m_param.outFormat = 24;
    m_param.context = this;
    m_input = _RAVFIMAGEINFO{};
    m_input.width = m_input.refWidth = inputWidth;
    m_input.height = m_input.refHeight = inputHeight;
    m_input.pixelFormat = 24;
    if (m_zoom->Open(&m_input, nullptr, SourceRow, &m_param) != 0) {
      EndZoom();
      m_status = kZoomRefused;
      return 0;
    }
    // Input rows per output row, rounded up, plus one: 1000 rows scaled to 300 give 1299 / 300 =
    // 4, so 5 ring rows. The result is never below 2.
    m_ringRows = static_cast<int32_t>((int64_t{inputHeight} + outputHeight - 1) / outputHeight + 1);
    const int64_t rowBytes = 3 * int64_t{inputWidth};
    m_ring.assign(static_cast<size_t>(rowBytes * m_ringRows), 0);
    m_ringIndex.resize(static_cast<size_t>(m_ringRows));
    for (int32_t i = 0; i < m_ringRows; ++i) m_ringIndex[static_cast<size_t>(i)] = i * rowBytes;
  } catch (const std::bad_alloc&) {
    EndZoom();
    m_status = kNoMemory;
    return 0;
  }
  m_inputWidth = inputWidth;
  m_inputHeight = inputHeight;
  m_outputWidth = outputWidth;
  m_outputHeight = outputHeight;
  m_writeRow = m_readRow = m_rowsBuffered = 0;
  m_rowsReceived = m_rowsProduced = 0;
  // Set last, so a Begin that fails leaves PutLine and GetResult refusing to work.
  m_started = true;
  return m_outputSize;
}

int16_t RavB_Thumbnail::SourceRow(void* context, void* line) {
  auto* self = static_cast<RavB_Thumbnail*>(context);
  // When GetLine fails after this, its caller replaces the code with kZoomFailed or
  // kZoomFailedAtEnd.
  if (self->m_rowsBuffered == 0) {
    self->m_status = kRingEmpty;
    return -1;
  }
  std::memcpy(line, self->m_ring.data() + self->m_ringIndex[static_cast<size_t>(self->m_readRow)],
              static_cast<size_t>(3 * int64_t{self->m_inputWidth}));
  self->m_readRow = (self->m_readRow + 1) % self->m_ringRows;
  --self->m_rowsBuffered;
  return 0;
}

int32_t RavB_Thumbnail::PutLine(const uint8_t* row) {
  if (!m_started) {
    m_status = kNotStarted;
    return -1;
  }
  // The ring is still full here only if an earlier GetLine did not succeed; otherwise the loop
  // below has drained it or the reset has emptied it.
  if (m_rowsBuffered == m_ringRows) {
    m_status = kRingFull;
    return -1;
  }
  if (m_rowsReceived >= m_inputHeight) {
    m_status = kTooManyRows;
    return -1;
  }
  std::memcpy(m_ring.data() + m_ringIndex[static_cast<size_t>(m_writeRow)], row,
              static_cast<size_t>(3 * int64_t{m_inputWidth}));
  m_writeRow = (m_writeRow + 1) % m_ringRows;
  ++m_rowsBuffered;
  ++m_rowsReceived;
  // A full ring holds every row the next output row can need.
  while (m_rowsBuffered == m_ringRows && m_rowsProduced < m_outputHeight) {
    if (m_zoom->GetLine(this, m_output.get() + int64_t{m_rowsProduced} * m_outputStride) != 0) {
      m_status = kZoomFailed;
      return -1;
    }
    ++m_rowsProduced;
  }
  // With the picture complete, further input rows are still accepted and counted, but the ring is
  // emptied after each one and cannot fill up.
  if (m_rowsProduced == m_outputHeight) m_writeRow = m_readRow = m_rowsBuffered = 0;
  return 0;
}

std::unique_ptr<uint8_t[]> RavB_Thumbnail::GetResult() {
  if (!m_started) {
    m_status = kNotStarted;
    return nullptr;
  }
  // Rows still owed come from the rows buffered; a source that stopped
  // short leaves the zoom asking an empty ring.
  while (m_rowsProduced < m_outputHeight) {
    if (m_zoom->GetLine(this, m_output.get() + int64_t{m_rowsProduced} * m_outputStride) != 0) {
      m_status = kZoomFailedAtEnd;
      return nullptr;
    }
    ++m_rowsProduced;
  }
  EndZoom();
  // Swapping with a temporary frees the memory, which clear() would keep.
  std::vector<uint8_t>().swap(m_ring);
  m_started = false;
  return std::move(m_output);
}

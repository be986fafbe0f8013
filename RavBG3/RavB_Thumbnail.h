// Row-streaming thumbnail scaler: 24-bit rows go in one at a time and a
// small ring holds only the rows the zoom of the fast development library
// still needs; each full ring lets the zoom produce the next output row.
// The result is a top-down picture of outputWidth x outputHeight 24-bit
// pixels, rows padded to 4 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fastdevelop/RavFZoom.h"

class RavB_Thumbnail {
 public:
  // Status codes of the last failure.
  enum Status : int32_t {
    kNone = 0,
    kNoMemory = 1,
    kBadSize = 2,
    kZoomRefused = 3,
    kTooManyRows = 4,
    kNotStarted = 5,
    kTooFewRows = 6,
    kStartedTwice = 7,
    kZoomFailed = 8,
    kRingEmpty = 100,
    kRingFull = 101,
    kZoomFailedAtEnd = 102,
  };

  RavB_Thumbnail() = default;
  ~RavB_Thumbnail();
  RavB_Thumbnail(const RavB_Thumbnail&) = delete;
  RavB_Thumbnail& operator=(const RavB_Thumbnail&) = delete;

  // The output size in bytes, 0 on failure.
  int64_t Begin(int32_t inputWidth, int32_t inputHeight, int32_t outputWidth, int32_t outputHeight);
  // One input row of inputWidth x 3 bytes; 0 or -1.
  int32_t PutLine(const uint8_t* row);
  // The finished picture (the caller's from then on), or null.
  std::unique_ptr<uint8_t[]> GetResult();

  int32_t GetStatus() const { return m_status; }
  int32_t GetOutputStride() const { return m_outputStride; }

 private:
  static int16_t SourceRow(void* context, void* line);
  void EndZoom();

  std::unique_ptr<RavFZoom> m_zoom;
  _RAVFIMAGEINFO m_input{};
  _RAVFAREAPARAM m_param{};
  bool m_started = false;
  int32_t m_status = kNone;
  int64_t m_outputSize = 0;
  std::vector<uint8_t> m_ring;
  std::vector<int64_t> m_ringIndex;
  int32_t m_ringRows = 0;
  int32_t m_writeRow = 0;
  int32_t m_readRow = 0;
  int32_t m_rowsBuffered = 0;
  int32_t m_inputWidth = 0;
  int32_t m_inputHeight = 0;
  int32_t m_rowsReceived = 0;
  std::unique_ptr<uint8_t[]> m_output;
  int32_t m_outputWidth = 0;
  int32_t m_outputHeight = 0;
  int32_t m_rowsProduced = 0;
  int32_t m_outputStride = 0;
};

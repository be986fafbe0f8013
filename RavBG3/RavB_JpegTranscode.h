// Lossless rewrite of a JPEG stream with one extra APP0 segment: the
// coefficients of the input are copied unchanged into a new stream that
// starts with a JFIF 1.02 segment (the input's density) followed by the
// given APP0 payload, then the tables, frame and scans.
#pragma once

#include <cstdint>

#include "RavBG3/RavB_JpegFIO.h"

class RavB_JpegTranscode {
 public:
  // Neither callback object nor the payload is owned.
  RavB_JpegTranscode(RavB_JpegFIO* output, RavB_JpegFIO* input, const uint8_t* payload, int32_t payloadBytes)
      : m_output(output), m_input(input), m_payload(payload), m_payloadBytes(payloadBytes) {}

  // 0 once both streams were written and closed (whatever their Close
  // answers); the failing Open status; -1 after a libjpeg error of either
  // object, which destroys both (the callback objects stay open).
  int32_t Rewrite();

  // libjpeg's code of the last message of the input and output objects.
  int32_t GetInputMessageCode() const { return m_inputCode; }
  int32_t GetOutputMessageCode() const { return m_outputCode; }

 private:
  RavB_JpegFIO* m_output;
  RavB_JpegFIO* m_input;
  const uint8_t* m_payload;
  int32_t m_payloadBytes;
  int32_t m_inputCode = 0;
  int32_t m_outputCode = 0;
};

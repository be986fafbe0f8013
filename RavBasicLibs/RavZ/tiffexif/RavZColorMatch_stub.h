// STUB: stand-in for the colour conversion object, which the colour library
// provides later.  The TIFF/EXIF object embeds one, copies it with itself and
// sets up its tone stage after reading; this stub only records that set-up so
// that it can be checked.  It is replaced by RavZ/color/RavZColorMatch.h, and
// this file is then deleted.
#pragma once

#include <cstdint>

class RavZColorMatch_stub {
 public:
  RavZColorMatch_stub() { SetDefaults(); }
  virtual ~RavZColorMatch_stub() = default;

  // Copies every member of the other object.
  void Assign(const RavZColorMatch_stub& other) { *this = other; }
  // Resets the tone set-up to its defaults.
  void SetDefaults() {
    m_toneParamsSet = false;
    m_gamma = 0.0;
    m_whiteLevel = 0.0;
    m_curve = nullptr;
    m_extra[0] = m_extra[1] = m_extra[2] = m_extra[3] = 0.0;
  }
  // Records the tone stage's parameters: gamma, white level, curve or none
  // and four further values.
  int16_t SetToneParams(double gamma, double whiteLevel, const void* curve, double a, double b, double c,
                        double d) {
    m_toneParamsSet = true;
    m_gamma = gamma;
    m_whiteLevel = whiteLevel;
    m_curve = curve;
    m_extra[0] = a;
    m_extra[1] = b;
    m_extra[2] = c;
    m_extra[3] = d;
    return 0;
  }

  bool m_toneParamsSet = false;
  double m_gamma = 0.0;
  double m_whiteLevel = 0.0;
  const void* m_curve = nullptr;
  double m_extra[4] = {0.0, 0.0, 0.0, 0.0};
};

using RavZColorMatch = RavZColorMatch_stub;

// Smart sharpening: a response curve on each pixel's local detail instead of
// a fixed kernel.  Small details (noise) are reduced, middle ones amplified
// by a gain, large ones (edges) with a gentler slope; an extreme that stands
// out from all its neighbours is pulled back instead of amplified.
//
// Two line stages in one object: RavFSmartSharpPreprocess turns each source
// pixel into the pixel and its detail (the pixel minus the mean of the 24
// others of its 5 x 5 neighbourhood, from running sums), in intermediate
// pixels of eight 16-bit channels (format 128); RavFSmartSharp reads three
// lines of those and applies the curve.  With four-channel lines of channel
// layout 5 only the fourth (luminance) channel is sharpened.
#pragma once

#include "fastdevelop/RavFBase.h"

struct _RavFSmartSharpParam {
  int32_t gain;          // middle band gain in 1/256 (0)
  int32_t fixedN;        // the chain block's window field; not read here (3)
  int32_t noiseLevel;    // T1: details up to it are reduced (32)
  int32_t edgeLevel;     // T2: end of the middle band (112)
  int32_t noiseSlope;    // S1 in 1/256 (128)
  int32_t edgeSlope;     // S2 in 1/256 above T2 (64)
  int32_t impulseRange;  // L (200)
  int32_t negativeGain;  // gain of negative details; negative: gain (-1)
  int32_t coupling;      // F, clamped to 0..256 (0)
};
static_assert(sizeof(_RavFSmartSharpParam) == 36, "nine 32-bit fields");

inline constexpr int32_t kRavFPixelFormatSmartSharp = 128;

class RavFSmartSharpPreprocess : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void*) override { return 0; }
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 || f == 64 ? 0 : RAVF_ERR_FORMAT; }
  void GetKernelRect(RavZRect* result, const _RAVFIMAGEINFO*, const void*) override {
    if (result) result->Set(-2, -2, 3, 3);
  }

 private:
  _RAVFIMAGEINFO m_info{};
};

class RavFSmartSharp : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 || f == 64 ? 0 : RAVF_ERR_FORMAT; }
  void GetKernelRect(RavZRect* result, const _RAVFIMAGEINFO*, const void*) override {
    if (result) result->Set(-1, -1, 2, 2);
  }

  // The correction of one channel: value p's detail v after the impulse
  // test against the second largest or smallest neighbour detail t2.
  static int64_t Correction(int32_t v, int32_t secondLargest, int32_t secondSmallest,
                            const _RavFSmartSharpParam& param);

 private:
  static int16_t PullPreprocessed(void* self, void* line);

  _RavFSmartSharpParam m_param{};
  _RAVFIMAGEINFO m_info{};
  RavFSmartSharpPreprocess m_pre;
  void* m_context = nullptr;
};

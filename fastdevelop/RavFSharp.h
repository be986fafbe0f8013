// The unsharp-mask stage of the fast development chain: a neighbourhood
// filter whose kernel is a disc of equal weights around the centre, sized
// from the whole image, with a centre weight that makes the result the pixel
// plus a fixed fraction of its difference from the disc's mean (weights -1)
// or a weighted mean (weights +1).  Filtering, edges and the fourth-channel
// rules are the neighbourhood filter's.
#pragma once

#include "fastdevelop/RavFNxN.h"

struct _RavFSharpParam {
  int32_t radiusFactor;       // disc radius = factor x max(reference size) / 16384, at least 1 (96)
  int32_t amount;             // centre weight = |disc sum| x 256 / amount; <0: 1; 0: identity (85)
  uint8_t subtract;           // weights -1 and window from radius / 2; clear: +1 and 2 x radius (1)
  uint8_t thinPlus;           // +1 discs: even rows weigh 0 from thinPlusMinN on (1)
  uint8_t thinMinus;          // -1 discs: the same from thinMinusMinN on (0)
  int32_t thinPlusMinN;       // (7)
  int32_t thinMinusMinN;      // (7)
  int32_t maxN;               // largest N, clamped to 3..63 (21)
  int32_t fixedN;             // 3 or more fixes N; 1 or 2 mean 3; 0 or less: from the radius (0)
  uint8_t fourthChannelRule;  // handed to the filter (0)
};
static_assert(offsetof(_RavFSharpParam, thinPlusMinN) == 12 && offsetof(_RavFSharpParam, maxN) == 20 &&
                  offsetof(_RavFSharpParam, fourthChannelRule) == 28 && sizeof(_RavFSharpParam) == 32,
              "the sharpening block's layout");

class RavFSharp : public RavFNxN {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  void GetKernelRect(RavZRect* result, const _RAVFIMAGEINFO* info, const void* param) override;

  const _RavFSharpParam& GetSharpParam() const { return m_sharp; }

 private:
  struct Window {
    int32_t n;
    int32_t largest;
    double limit;
  };
  static Window ChooseWindow(const _RavFSharpParam& p, const _RAVFIMAGEINFO* info);

  _RavFSharpParam m_sharp{};
};

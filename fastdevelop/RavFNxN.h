// The neighbourhood filter of the fast development library: an integer
// kernel of up to 63 x 63 weights, a multiplier, a divisor and an offset,
// the result clamped to 16 bits.
//
// Along a line the filter keeps one running sum per channel: the first pixel
// pays the whole kernel, every further pixel only the non-zero entries of the
// kernel's column differences (about two per row for a box or disc).  For
// larger kernels those entries are prepared as lists, with the +1 and -1
// weights apart so that they need no multiplication.  Sums are 64-bit: the
// weights are any 32-bit values.  The division multiplies by a cached
// reciprocal where the scaled sum fits 32 bits and divides exactly beyond.
//
// Four-channel lines filter the colour channels and copy the fourth, or,
// with channel layout 5, filter only the fourth (a luminance) under a rule
// that may keep the smaller or the larger of old and new.
#pragma once

#include "RavZ/foundation/RavZReciprocal.h"
#include "fastdevelop/RavFBase.h"

struct _RavFNxNParam {
  int32_t n;                  // kernel size N (3)
  int32_t kernel[63][63];     // weights K[row][column]; rows and columns 0..N-1 used
  int32_t divisor;            // at least 1 (1)
  int32_t offset;             // added after the division (0)
  int32_t maxN;               // largest N, clamped to 3..63 at open (21)
  int32_t multiplier;         // applied to the sum before the division (1)
  uint8_t fourthChannelRule;  // layout 5: 0 replace, 1 keep smaller, 2 keep larger, else leave (0)
};

class RavFNxN : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 || f == 64 ? 0 : RAVF_ERR_FORMAT; }
  void GetKernelRect(RavZRect* result, const _RAVFIMAGEINFO* info, const void* param) override;
  // Prepares the column differences, their entry lists and the reciprocal.
  virtual void PrepareKernel();

  static constexpr int32_t kMaxListEntries = 252;
  struct Entry {
    int16_t column;
    int16_t row;
    int64_t weight;
  };

  // What PrepareKernel made, for the tests.
  const _RavFNxNParam& GetParam() const { return m_param; }
  bool HasGeneralList() const { return m_generalValid; }
  bool HasSplitLists() const { return m_splitValid; }
  int32_t GetGeneralCount() const { return m_generalCount; }
  int32_t GetPlusCount() const { return m_plusCount; }
  int32_t GetMinusCount() const { return m_minusCount; }
  int32_t GetOtherCount() const { return m_otherCount; }

 protected:
  // The N for a block (the defaults when null), as Open clamps it.
  static int32_t ClampedN(const _RavFNxNParam& p);

  _RavFNxNParam m_param{};
  _RAVFIMAGEINFO m_info{};

 private:
  template <int Stride, bool Luma>
  void FilterLine(unsigned char** lines, uint16_t* out) const;
  template <int Stride, bool Luma, bool Clamp>
  void Update(const uint16_t* const* rows, int32_t base, int64_t* sums) const;
  uint16_t Divide(int64_t sum, bool withOffset) const;

  int64_t m_diff[63][64];  // D[r][c] = K[r][c - 1] - K[r][c], c = 0..N
  Entry m_general[kMaxListEntries];
  Entry m_plus[kMaxListEntries];
  Entry m_minus[kMaxListEntries];
  Entry m_other[kMaxListEntries];
  int32_t m_generalCount = 0, m_plusCount = 0, m_minusCount = 0, m_otherCount = 0;
  bool m_generalValid = false;
  bool m_splitValid = false;
  RavZReciprocal m_reciprocal;
};

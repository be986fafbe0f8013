// A 3x3 colour matrix as nine 16.16 fixed-point coefficients, output by
// output, applied to three integers without floating point.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

class RavZMatrix3Fixed16 {
 public:
  // out_k = (c_k0 in0 + c_k1 in1 + c_k2 in2 + 32768) >> 16, the exact sum
  // rounded half up and cut to 32 bits.
  int16_t Transform(int32_t& out0, int32_t& out1, int32_t& out2, int32_t in0, int32_t in1, int32_t in2) const {
    // 64-bit products and sums: exact for any inputs, and as fast as
    // 32-bit ones on this processor.
    out0 = static_cast<int32_t>((Row64(0, in0, in1, in2) + 32768) >> 16);
    out1 = static_cast<int32_t>((Row64(1, in0, in1, in2) + 32768) >> 16);
    out2 = static_cast<int32_t>((Row64(2, in0, in1, in2) + 32768) >> 16);
    return 0;
  }
  // The exact sums, still scaled by 65536, saturated to 32 bits.
  int16_t TransformRaw(int32_t& out0, int32_t& out1, int32_t& out2, int32_t in0, int32_t in1, int32_t in2) const {
    out0 = Sat(Row64(0, in0, in1, in2));
    out1 = Sat(Row64(1, in0, in1, in2));
    out2 = Sat(Row64(2, in0, in1, in2));
    return 0;
  }

  int32_t c[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

 private:
  int64_t Row64(int k, int32_t a, int32_t b, int32_t d) const {
    return static_cast<int64_t>(c[3 * k]) * a + static_cast<int64_t>(c[3 * k + 1]) * b +
           static_cast<int64_t>(c[3 * k + 2]) * d;
  }
  static int32_t Sat(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
  }
};

// Fills the record from m: c_kj = component k of triple j, each
// floor(e x 65536 + 0.5) for an element e in -32768..32767; an element
// outside that range (or NaN) leaves its slot unchanged.
void RavZMatrix3ToFixed16(RavZMatrix3Fixed16* record, const RavZMatrix3& m);

// Contrast and tone curves of the maker's camera-style contrast: the level
// factors of the camera's contrast steps, the two adjustment curves that
// soften or harden a contrast curve, and the built-in tone tables and the
// tone-table curves made from the maker note's byte tables.
//
// The tables are given by their maker only at a few telling entries; the
// full tables here are interpolated linearly between those entries, rounded,
// keeping the stated runs at both ends (see the .cpp).
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"

// Points of the curves used here.
constexpr int32_t kRavEKvrContrastPoints = 4087;   // contrast curves, x step 1/4086
constexpr int32_t kRavEKvrToneTablePoints = 4096;  // tone-table curves, x step 1/4095
constexpr int32_t kRavEKvrUserTonePoints = 4088;   // user-tone curves, x step 1/4087

// Contrast of a camera contrast level: -4 0.3, -3 0.4, -2 0.5, -1 0.6, 0 0.7,
// 1 0.8, 2 0.9, 3 1.0, 4 1.125, 5 1.25, 6 1.5, 7 1.7, 8 1.9, 9 2.1; any
// other level 1.0.
double RavEKvrLevelFactor(int32_t level);

// Sets a to the first and b to the second adjustment curve (4087 points, x =
// i / 4086, y = table[i] / 4086).  -1 when either is missing or a curve
// cannot be allocated.
int16_t RavEKvrMakeToneCurves(RavZCurve* a, RavZCurve* b);

// Builds the two process-wide adjustment curves of n points (x = i / (n - 1),
// y = table[i] / (n - 1)) on the first call with n in 2..4087; later calls
// build nothing.  Copies them into the given outputs.  -1 for an n outside
// 2..4087 before they exist, or when they cannot be allocated (a later call
// tries again).
int16_t RavEKvrSharedToneCurves(int32_t n, RavZCurve* low = nullptr, RavZCurve* high = nullptr);

// The two built-in tone tables (4096 entries rising from 0 to 255), which
// = 0 or 1; and the two adjustment tables (4087 non-decreasing entries).
const uint8_t* RavEKvrBuiltinToneTable(int32_t which);
const uint16_t* RavEKvrAdjustmentTable(int32_t which);

// The tone-table curve of n bytes: points (i / (n - 1), t[i] / 255).  -1
// for n below 2 or a failed allocation (out unchanged).
int16_t RavEKvrByteTableCurve(RavZCurve& out, const uint8_t* table, int32_t n);
// The identity tone curve: 4096 points (i / 4095, i / 4095).
int16_t RavEKvrIdentityToneCurve(RavZCurve& out);

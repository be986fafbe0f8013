// The chain builder's three calculations from a raw-read parameter and the
// input's raw description: the exposure factors, the white-balance gains and
// the colour matrix of a development.
//
// Each answers 0 with its outputs written, or -1 with nothing written: for a
// method without a row in its table, for a record the method needs and the
// description lacks, and for a factor or gain that is not finite and above 0
// (a zero gain would later be divided by or taken the logarithm of).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

class RavBRawReadParam;
class RavERawInfo;

// The brightness group: total factor, the parameter's own factor and the
// camera's factor (the description's exposure scale when it has one).
//   method 0: 1, 1, 1;  1: camera, 1, camera;  2: f, f, 1;  3: f x camera, f, camera.
int16_t RavECalcBrightnessFactors(double* total, double* parameterFactor, double* cameraFactor,
                                  const RavBRawReadParam& param, const RavERawInfo* raw);

// The white-balance group: red and blue gains (see the table in the source).
// -1 (nothing written) when the file's gains the method takes (as shot, or
// a preset's record) lie beyond 16 of green's (RavZRawValueBounds.h).
int16_t RavECalcWBGains(double* red, double* blue, const RavBRawReadParam& param, const RavERawInfo* raw);

// The colour group: the camera-to-output matrix, the gamma and the colour
// space index (-1 none, 0 sRGB, 1 Adobe RGB, 2 the wide space).  Each output
// may be null.
int16_t RavECalcColorMatrix(RavZMatrix3* matrix, double* gamma, int32_t* index, const RavBRawReadParam& param,
                            const RavERawInfo* raw);

// Steps shared by the two conversions of the facade's develop parameter
// (RavEKorvelRawReadParam.cpp and RavEKorvelRawReadParam2.cpp).
#pragma once

#include <cstdint>

// The fine white-balance steps (RavEKvrApplyFineSteps) are the maker note's.
#include "RavE/inputs/RavEKorvelNoteValues.h"

class RavBRawReadParam;
class RavEKorvelDevelopParameter;
class RavZTiffExifKorvel;

// Degrees to radians.
inline constexpr double kRavEKvrRadiansPerDegree = 0.017453292519943295;

// Brightness: method 3 with 2^compensation for exposure mode 1, else 1; the
// second value is the brightness adjustment / 100 from 1 on.
void RavEKvrSetBrightness(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param);

// The maker's preset id of a white-balance mode (10 daylight 0, 12 cloudy
// 2, 14 shade 1, 16 fluorescent daylight 4, 18 fluorescent white 6, 20
// fluorescent daytime white 5, 22 tungsten 3, 24 flash 7, 33 the eighth
// record 8); -1 for a mode of no preset.
int32_t RavEKvrPresetIdOfMode(int32_t mode);

// The colour temperature moved by the mired shift: 1e6 / (1e6 / T + shift).
// False (T untouched) when T or the shifted mired is not above 0.
bool RavEKvrShiftedTemperature(double temperature, double miredShift, double& shifted);

// Highlight (method 2, with the exposure percentage when asked),
// peripheral illumination, distortion, the raw-information curve flag,
// chromatic aberration, the non-linear flag and rotation/affine; the
// deferred colour limit is cleared first.
void RavEKvrSetHighlightAndLens(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param,
                                bool withPercentage);

// Demosaic method 203 with the group's first three values kept and the
// parameter's noise-reduction level and demosaic values.
void RavEKvrSetDemosaic203(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param);

// The shared pixel-copy parameter (when valid and enabled).
void RavEKvrSetPixelCopy(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param);
// The parameter's own fine-colour lists (when its flag is set).
void RavEKvrSetFineColor(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param);

// Shadow correction with the table index of the mode-parameter conversion:
// -2 for models 8..15 (while enabled) whose tag 105 is 1, else -1; off
// (0, 0, 1.0) when the parameter's flag is clear.
void RavEKvrSetShadowCorrectByGroup8(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param,
                                     const RavZTiffExifKorvel* note);

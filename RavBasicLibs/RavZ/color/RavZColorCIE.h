// Colour-science functions: chromaticity conversions (xy, CIE 1960 uv,
// u'v', L*a*b*, L*u*v*), standard illuminants, the daylight locus, colour
// temperature with tint, the built-in RGB colour spaces and their matrices,
// and Bradford adaptation from D65 to D50.
//
// Statuses are 16-bit: 0 success, -1 failure, -10101 a singular matrix.  An
// output is written only on success unless a function says otherwise.  The
// Planckian locus tables are built once per process (BuildPlanckianTables,
// also run on the first use of a function that reads them).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"

class RavZString;

namespace RavZColorCIE {

// Conversions.
int16_t XYZToXY(RavZVector2* out, const RavZVector3& XYZ);
// in = (x, y, Y).
int16_t XYToXYZ(RavZVector3* out, const RavZVector3& xyY);
int16_t XYToUV1960(RavZVector2* out, const RavZVector2& xy);
int16_t UV1960ToXY(RavZVector2* out, const RavZVector2& uv);
int16_t XYToUV(RavZVector2* out, const RavZVector2& xy);
int16_t UVToXY(RavZVector2* out, const RavZVector2& uv);
int16_t XYZToUVY(RavZVector3* out, const RavZVector3& XYZ);
int16_t UVYToXYZ(RavZVector3* out, const RavZVector3& uvY);
int16_t XYZToLuv(RavZVector3* out, const RavZVector3& XYZ, const RavZVector3& white);
int16_t LuvToXYZ(RavZVector3* out, const RavZVector3& Luv, const RavZVector3& white);
int16_t XYZToLab(RavZVector3* out, const RavZVector3& XYZ, const RavZVector3& white);
int16_t LabToXYZ(RavZVector3* out, const RavZVector3& Lab, const RavZVector3& white);
// (length, angle in 0..2pi) of a - b.
int16_t GetPolarDifference(RavZVector2* out, const RavZVector2& a, const RavZVector2& b);
int16_t KelvinToMired(double* out, double kelvin);
// Index 0..6: A, B, C, D50, D55, D65, D75.
int16_t GetIlluminant(RavZVector2* out, int32_t index);
// CIE daylight for 3000..25000 K.
int16_t DaylightLocusXY(RavZVector2* out, double kelvin);

// Colour temperature and tint.
int16_t BuildPlanckianTables();
// True once the tables are built.
bool PlanckianTablesBuilt();
int16_t MiredTintToUV(RavZVector2* out, double mired, double tint);
int16_t TempTintToUV(RavZVector2* out, double kelvin, double tint);
int16_t TempTintToXY(RavZVector2* out, double kelvin, double tint);
int16_t TempTintToRGB(RavZVector3* out, const RavZVector2* primaries, const RavZVector2& white, double kelvin,
                      double tint);
int16_t UVToMiredTint(double* mired, const RavZVector2& uv, double* tint);
int16_t UVToTempTint(double* kelvin, const RavZVector2& uv, double* tint);
int16_t XYToTemp(double* kelvin, const RavZVector2& xy, double* tint);
int16_t RGBToTemp(double* kelvin, const RavZVector3& rgb, const RavZVector2* primaries, const RavZVector2& white,
                  double* tint);
int16_t GetDaylightTint(double* tint, double kelvin);
int16_t OffsetXY(RavZVector2* out, const RavZVector2& base, double strength, double balance);
int16_t GetUVOffsetParams(double* strength, double* balance, const RavZVector2& duv);
int16_t XYToTempTint(double* strength, double* balance, double* kelvin, double* tint, const RavZVector2& xy,
                     int32_t iterationLimit);

// RGB colour spaces.  Primaries are three chromaticities: red, green, blue.
int16_t GetSRGBPrimaries(RavZVector2* primaries, RavZVector2* white);
int16_t GetAdobeRGBPrimaries(RavZVector2* primaries, RavZVector2* white);
int16_t GetInternalPrimaries(RavZVector2* primaries, RavZVector2* white);
// (0.0722, 0.7152, 0.2126): blue, green, red.
RavZVector3* GetLumaWeightsBGR(RavZVector3* out);
int16_t XYToRGBRatio(RavZVector3* out, const RavZVector2& xy, const RavZVector2* primaries,
                     const RavZVector2& white);
int16_t RGBRatioToXY(RavZVector2* out, const RavZVector3& rgb, const RavZVector2* primaries,
                     const RavZVector2& white);
int16_t XYToSRGBRatio(RavZVector3* out, const RavZVector2& xy);
int16_t SRGBRatioToXY(RavZVector2* out, const RavZVector3& rgb);
int16_t RGBRatio3ToXY(RavZVector2* out, const RavZVector3* rgb, const RavZVector2* primaries,
                      const RavZVector2& white);
int16_t SRGBRatio3ToXY(RavZVector2* out, const RavZMatrix3& m);
int16_t MakeRGBToXYZMatrix(RavZMatrix3* out, const RavZVector2* primaries, const RavZVector2& white,
                           bool normalise);
int16_t MakeXYZToRGBMatrix(RavZMatrix3* out, const RavZVector2* primaries, const RavZVector2& white,
                           bool normalise);
int16_t MakeRGBToRGBMatrix(RavZMatrix3* out, const RavZVector2* sourcePrimaries, const RavZVector2& sourceWhite,
                           const RavZVector2* targetPrimaries, const RavZVector2& targetWhite);
RavZMatrix3* GetInternalToSRGBMatrix(RavZMatrix3* out);
RavZMatrix3* GetSRGBToInternalMatrix(RavZMatrix3* out);
RavZMatrix3* GetAdobeRGBToInternalMatrix(RavZMatrix3* out);
RavZMatrix3* GetInternalToXYZMatrix(RavZMatrix3* out, bool normalised);
// Bradford D65 -> D50; a null output only builds the matrix.
int16_t AdaptD65ToD50(RavZVector3* out, const RavZVector3& XYZ);
// out[k] = AdaptD65ToD50(in[k]) for k = 0, 1, 2, stopping at the first failure.
int16_t Adapt3D65ToD50(RavZVector3* out, const RavZVector3* in);

// Spectral tables (RavZColorSpectreTables.cpp), read by linear interpolation
// at 5-nm rows; outside a table's range they read 0.
// x̄, ȳ, z̄ (CIE 1931 2°), 360..830 nm.
RavZVector3* GetColorMatching(RavZVector3* out, double lambda);
// Types 0 A, 2 C, 3 D50, 4 D55, 5 D65, 6 D75 (380..780 nm); the name is set
// for a valid type even outside the range; other types give 0.
double GetIlluminantPower(double lambda, int32_t type, RavZString* name);
// Patches 0..23 of the 24-patch colour-checker chart (380..780 nm).
double GetChartReflectance(double lambda, int32_t patch, RavZString* name);

}  // namespace RavZColorCIE

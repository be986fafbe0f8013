// The maker note's values that the development takes as they are: the
// black levels (tag 512), the white level (126), the as-shot white-balance
// gains (513), the two colour matrices (515), the camera's tone table
// (1026), the exposure factor (61), the fine white-balance factors (546)
// and the reference gains the white-balance calculator stands on (542).
// Counts, types and offsets can be whole while the values are ones
// no camera writes, and each of those would develop silently into a black,
// flat or tinted picture (or fail in one chain and not in another).  The
// maker's raw input refuses them at its opening, so every development of
// the file, at every size, and the information tool's verdict, which opens
// the input the same way, refuse them alike.
//
// A tag that is missing is not judged here, but for the calculator's
// reference gains below: the development gives it its default (black 0,
// the samples' own white, unit gains) or, where it needs the tag, refuses
// the file itself.  A tag that is there must be readable (an entry the
// note's reader had to leave out, for a type of no known size, a value too
// large or past the end of the file, is there and unreadable) and lie in
// the range a camera writes, each colour alone:
// - each of the four black levels lies at least a quarter of the samples'
//   scale (1024 levels at 12 bits, 4096 at 14) below the white the samples
//   are scaled from (the note's white level when it lies in 1..0x3FFE, as
//   the input takes it, else the samples' own): a black next to the white
//   develops a flat white;
// - the red and blue gains lie within a factor of 16 of green's (a wider
//   spread leaves the weaker colour a few levels, or none, of its range);
// - every colour either colour matrix gives a neutral grey lies between 1/8
//   and 8 of the grey, and the matrix's condition number (maximum row sum
//   norm) is at most 100: a singular, nearly singular, negative or tiny
//   matrix develops black or one colour black;
// - the tone table never falls and spans at least 128 of its 255 levels;
// - the exposure factor lies between 1/16 and 16;
// - each fine white-balance factor lies between 0.8 and 1.25 a step, and
//   the camera's own steps between -9 and 9;
// - a white level the samples are scaled from fits their depth (at most
//   4095 over 12-bit samples): above it the picture comes out dark;
// - the gains the white-balance calculator stands on (the reference gains
//   of tag 542, or on model 1, which keeps none, its daylight preset of
//   tag 525) are there, readable, every word written (0xFFFF is the note's
//   mark of a value not written) and within the gain spread: in their
//   place (unit gains) every Kelvin development would be off the camera's
//   presets.
// The white-balance presets (tags 525 to 532, or the records of tag 557)
// are judged by the same gain rule when one is chosen for a development.
//
// Then what the values make together (RavEKvrReachOf): each development the
// file offers must bring the sensor's range to every colour's output as
// enough distinct levels, with its black near 0 and its white near the top
// (the thresholds below).  Judged are the development as shot (tag 513's
// gains with the camera's fine steps of tag 546 taken back out) and the
// white-balance calculator's gains at the ends of the temperature range
// (2500 and 10000 K, tint 0), each refused with the file; and each preset,
// refused when it is chosen.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/foundation/RavZRawValueBounds.h"
#include "RavZ/makernote/RavZKorvelSampleScale.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"

// The input scales the samples, and the note's black levels, onto the
// 12-bit working scale from the white of RavZKvrSampleWhite
// (RavZ/makernote/RavZKorvelSampleScale.h).

// The widest factor between the red or blue as-shot gain and green's, and
// the working range's divisor: the bounds every raw input shares
// (RavZRawValueBounds.h).
inline constexpr double kRavEKvrGainSpread = kRavZRawGainSpread;
// A black level lies at least (samples' white + 1) / this below the white.
inline constexpr int32_t kRavEKvrWorkingRangeDivisor = kRavZRawWorkingRangeDivisor;
// The colours a colour matrix gives a neutral grey, relative to the grey.
inline constexpr double kRavEKvrGreyResponseMin = 1.0 / 8.0;
inline constexpr double kRavEKvrGreyResponseMax = 8.0;
// The largest condition number of a colour matrix.
inline constexpr double kRavEKvrMatrixConditionMax = 100.0;
// The fewest 8-bit levels the tone table rises through.
inline constexpr int32_t kRavEKvrToneSpanMin = 128;
// The exposure factor's range, the quick reader's too
// (RavZKorvelSampleScale.h).
inline constexpr double kRavEKvrExposureMin = kRavZKvrExposureMin;
inline constexpr double kRavEKvrExposureMax = kRavZKvrExposureMax;
// A fine white-balance factor's range a step, and the camera's steps.
inline constexpr double kRavEKvrFineFactorMin = 0.8;
inline constexpr double kRavEKvrFineFactorMax = 1.25;
inline constexpr int32_t kRavEKvrFineStepsMax = 9;

// The fewest distinct 8-bit output levels a colour's sensor range must
// reach, the highest level its black may develop to and the lowest its
// white may.  A camera's 12-to-8-bit tone curve reaches nearly all 256
// levels at unit gain (the fixture writer's 2.2 gamma 249, an sRGB-shaped
// curve with its linear toe all 256); a gain or exposure factor steps over
// some of the deep shadows' levels, leaving about 233 at 4 times green's and
// 184 at 16, the widest the gain rule lets through.  160 keeps that room and
// refuses a colour that has lost more than a third of its tones (a table
// flat but for a step leaves 2 or 3, fine steps that multiply to 55 38).  The
// development subtracts the black without stretching the range back, so a
// camera's white develops to the top less what its black takes (248 of 255
// for a black of 1/16 of the scale, 224 for 1/4, through a 2.2 gamma) and
// its black to 0: an eighth of the range (32) still lets a lifted black
// through and three quarters (192) a dim white, and neither lets through a
// black or white the eye takes for grey.
inline constexpr int32_t kRavEKvrOutputLevelsMin = 160;
inline constexpr int32_t kRavEKvrOutputBlackMax = 32;
inline constexpr int32_t kRavEKvrOutputWhiteMin = 192;
// The ends of the white-balance calculator's range a development may ask.
inline constexpr double kRavEKvrKelvinLow = 2500.0;
inline constexpr double kRavEKvrKelvinHigh = 10000.0;

// The note's values one development's transfer from a sensor sample to an
// output level is made of: onto the working scale from the white the
// samples are scaled from (the note's white level where it scales them,
// else the samples' own), less the colour's black level on the same scale
// (the two greens' mean on green sites), times the exposure factor and the
// colour's gain, clipped to the working white, and through the camera's tone
// table (4096 entries, 8-bit levels, interpolated).
struct RavEKvrTransfer {
  int32_t bits = 12;              // the samples' depth: 12 or 14
  int32_t white = 0;              // the note's white level (tag 126); 0: none
  uint16_t black[4] = {};         // tag 512: red, first green, second green, blue
  double exposure = 1.0;          // tag 61
  const uint8_t* tone = nullptr;  // tag 1026; null: a 2.2 gamma, a camera curve's shape
};
// What one colour's sensor range develops into.
struct RavEKvrReach {
  int32_t levels = 0;  // the distinct output levels (of 256) it reaches
  int32_t black = 0;   // the level the colour's black develops to
  int32_t white = 0;   // the level the sensor's white develops to
};
// The reach of a sensor site (0 red, 1 first green, 2 second green, 3 blue)
// under a gain (the colour's white-balance gain; green's is 1).
RavEKvrReach RavEKvrReachOf(const RavEKvrTransfer& t, int32_t site, double gain);
// Whether a reach is one a development may have.
bool RavEKvrReachUsable(const RavEKvrReach& r);

// The first value the development cannot use, as a sentence naming its tag;
// empty when all are usable.  sampleWhite is the white of the sensor
// samples (2^bits - 1), the white level when the note has none.
std::string RavEKvrNoteValueFault(const RavZTiffExifKorvel& note, int32_t sampleWhite);

// f^|s| (the power of a fine-adjustment factor for a step count).
double RavEKvrStepPower(double factor, int32_t steps);
// Multiplies R and B by the fine-adjustment factors f0..f7 for the steps
// s1 and s2 (f0, f1 axis 1 negative; f2, f3 positive; f4, f5 axis 2
// negative; f6, f7 positive).
void RavEKvrApplyFineSteps(const double f[8], int32_t s1, int32_t s2, double& R, double& B);
// The factors the as-shot development multiplies tag 513's red and blue
// gains by: the camera's own fine steps (tag 546) taken back out (a product
// of powers that underflowed or overflowed is left out); 1 and 1 without
// usable factors.
void RavEKvrCameraFineUndo(const RavZTiffExifKorvel& note, double& R, double& B);

// The maker's white-balance presets by id (the index of the raw
// description's preset records): 0 daylight, 1 shade, 2 cloudy, 3 tungsten,
// 4 fluorescent daylight, 5 fluorescent daytime white, 6 fluorescent white,
// 7 flash.  Models before the group of 11 to 15 keep preset id k in tag
// 525 + k.
inline constexpr int32_t kRavEKvrPresetCount = 8;
const char* RavEKvrPresetName(int32_t id);

// Why preset id cannot be developed, as a sentence naming where the note
// keeps it: its tag (or its record of tag 557) is there but unreadable, its
// gains lie beyond the gain spread, or a development with them leaves a
// colour short of the reach above.  Empty when it is usable, when the note
// does not hold it (the preset then keeps its default), and for the early
// firmware whose presets come from fixed calibration.
std::string RavEKvrPresetFault(const RavZTiffExifKorvel& note, int32_t id);

// Whether the note holds preset id, as a development takes it: the newer
// models' record of tag 557 with its light of tag 556, the early firmware's
// fixed presets (ids 0 to 3), else tag 525 + id (a missing tag would stand
// in with unit gains, no white balance at all).
bool RavEKvrPresetHeld(const RavZTiffExifKorvel& note, int32_t id);

// Whether the note gives a colour temperature's white balance: its
// reference gains (tag 542, or model 1's daylight preset) can be read and
// its white-balance calculator set up (tag 541 among its values).  Without
// it a development by temperature has no gains.
bool RavEKvrKelvinBalanceUsable(const RavZTiffExifKorvel& note);

// The maker note's values that the development takes as they are: the
// black levels (tag 512), the white level (126), the as-shot white-balance
// gains (513), the two colour matrices (515), the camera's tone table
// (1026), the exposure factor (61) and the fine white-balance factors
// (546).  Counts, types and offsets can be whole while the values are ones
// no camera writes, and each of those would develop silently into a black,
// flat or tinted picture (or fail in one chain and not in another).  The
// maker's raw input refuses them at its opening, so every development of
// the file, at every size, and the information tool's verdict, which opens
// the input the same way, refuse them alike.
//
// A tag that is missing is not judged here: the development gives it its
// default (black 0, the samples' own white, unit gains) or, where it needs
// the tag, refuses the file itself.  A tag that is there must be readable
// (an entry the note's reader had to leave out, for a type of no known
// size, a value too large or past the end of the file, is there and
// unreadable) and lie in the range a camera writes, each colour alone:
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
//   the camera's own steps between -9 and 9.
// The white-balance presets (tags 525 to 532, or the records of tag 557)
// are judged by the same gain rule when one is chosen for a development.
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
// The exposure factor's range.
inline constexpr double kRavEKvrExposureMin = 1.0 / 16.0;
inline constexpr double kRavEKvrExposureMax = 16.0;
// A fine white-balance factor's range a step, and the camera's steps.
inline constexpr double kRavEKvrFineFactorMin = 0.8;
inline constexpr double kRavEKvrFineFactorMax = 1.25;
inline constexpr int32_t kRavEKvrFineStepsMax = 9;

// The first value the development cannot use, as a sentence naming its tag;
// empty when all are usable.  sampleWhite is the white of the sensor
// samples (2^bits - 1), the white level when the note has none.
std::string RavEKvrNoteValueFault(const RavZTiffExifKorvel& note, int32_t sampleWhite);

// The maker's white-balance presets by id (the index of the raw
// description's preset records): 0 daylight, 1 shade, 2 cloudy, 3 tungsten,
// 4 fluorescent daylight, 5 fluorescent daytime white, 6 fluorescent white,
// 7 flash.  Models before the group of 11 to 15 keep preset id k in tag
// 525 + k.
inline constexpr int32_t kRavEKvrPresetCount = 8;
const char* RavEKvrPresetName(int32_t id);

// Why preset id cannot be developed, as a sentence naming where the note
// keeps it: its tag (or its record of tag 557) is there but unreadable, or
// its gains lie beyond the gain spread.  Empty when it is usable, when the
// note does not hold it (the preset then keeps its default), and for the
// early firmware whose presets come from fixed calibration.
std::string RavEKvrPresetFault(const RavZTiffExifKorvel& note, int32_t id);

// The maker note's values that the development takes as they are: the
// black levels (tag 512), the white level (126), the as-shot white-balance
// gains (513), the two colour matrices (515) and the camera's tone table
// (1026).  Counts, types and offsets can be whole while the values are
// ones no camera writes, and each of those would develop silently into a
// black, flat or tinted picture (or fail in one chain and not in another).
// The maker's raw input refuses them at its opening, so every development
// of the file, at every size, and the information tool's verdict, which
// opens the input the same way, refuse them alike.
//
// A tag that is missing is not judged here: the development gives it its
// default (black 0, the samples' own white, unit gains) or, where it needs
// the tag, refuses the file itself.  A tag that is there must be readable
// and usable:
// - the white the samples are scaled from (the note's white level when it
//   lies in 1..0x3FFE, as the input takes it, else the samples' own) lies
//   above each colour's black level (red, the mean of the two greens,
//   blue);
// - the red and blue gains lie within a factor of 16 of green's (a wider
//   spread leaves the weaker colour a few levels, or none, of its range);
// - neither colour matrix is singular;
// - the tone table never falls and ends above where it starts.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/makernote/RavZTiffExifKorvel.h"

// Whether the input scales its samples from the note's white level (tag
// 126): only a level in 1..0x3FFE; any other leaves them as stored.
inline bool RavEKvrScalesFromWhite(int32_t white) { return white >= 1 && white < 0x3FFF; }

// 14-bit samples are delivered on the 12-bit working scale (0..4095) that
// the development's stages measure in (the demosaics' flatness and
// difference thresholds, the direction corrections', the sharpening's): a
// sample v becomes (4095 v + w / 2) / w, at most 65535, where w is the
// note's white level when it scales and 0x3FFF otherwise.  The note's black
// levels go onto the same scale (kept on purpose: docs/kept-behaviours.md).
inline int32_t RavEKvrWorkingWhite14(int32_t noteWhite) {
  return RavEKvrScalesFromWhite(noteWhite) ? noteWhite : 0x3FFF;
}
inline uint16_t RavEKvrWorkingSample14(int64_t v, int32_t white) {
  const int64_t scaled = (4095 * v + white / 2) / white;
  return static_cast<uint16_t>(scaled > 65535 ? 65535 : scaled);
}

// The widest factor between the red or blue as-shot gain and green's.
inline constexpr double kRavEKvrGainSpread = 16.0;

// The first value the development cannot use, as a sentence naming its tag;
// empty when all are usable.  sampleWhite is the white of the sensor
// samples (2^bits - 1), the white level when the note has none.
std::string RavEKvrNoteValueFault(const RavZTiffExifKorvel& note, int32_t sampleWhite);

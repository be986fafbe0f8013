// Working pixel records of the multi-stage demosaic chains.
//
// A multi-stage demosaic passes its intermediate results from stage to stage
// as plain records, one per sample, each with a pixel-format code of its own
// that the stage template answers and checks.  Colour channels follow the
// 48-bit pixel: c0 blue, c1 green, c2 red, linear sensor values up to 16
// bits.  The records are unpacked: their fields are laid out in natural
// alignment with no gaps, and the static_asserts below pin every size and
// offset, because filters of other subsystems step through lines of these
// records at the record size and read the first three channels directly.
//
// The three classification bytes mean the same in every record:
// - dirHV above 128: the neighbourhood changes more along the row than down
//   the column (a vertical structure), so interpolation follows the column;
//   below 128 the row; 128 neither.  Distance from 128 is the evidence; the
//   byte stays within 1..255 (pre-stages never write 0).
// - dirDiag above 128: follow the falling diagonal (upper left to lower
//   right); below 128 the rising one; 128 neither.
// - mag: how far apart the two neighbour groups that decided lie, 0..255.
#pragma once

#include <cstddef>
#include <cstdint>

// Pixel-format codes of the records.
inline constexpr int32_t kRavEPixelFormatBayerSR = 47;
inline constexpr int32_t kRavEPixelFormatKX10P = 4000;
inline constexpr int32_t kRavEPixelFormatKX15P = 4001;
inline constexpr int32_t kRavEPixelFormatKX16P = 4002;
inline constexpr int32_t kRavEPixelFormatKX16SRP = 4003;
inline constexpr int32_t kRavEPixelFormatKX1x = 4010;    // "PF_KX1x"
inline constexpr int32_t kRavEPixelFormatKX1xSR = 4011;  // "PF_KX1xSR"

// A site of a dual-pixel sensor (format 47): the Bayer sample, then the two
// values of the site's dual-pixel sensor, which the demosaic stages carry
// along without interpreting them.
struct _RAVEPIXEL_BAYER_SR {
  uint16_t sample;
  uint16_t dp1;
  uint16_t dp2;
};

// Pre-stage record of the KX10 demosaic (format 4000).
struct _RAVEKX10PPIXEL {
  uint16_t sample;  // the Bayer sample of the site, unchanged
  uint8_t mag;      // structure strength; 0 where nothing was classified
  uint8_t dirHV;    // 1..255, 128 neutral
  uint8_t dirDiag;  // 1..255, 128 neutral
  uint8_t spare;    // never written nor read
};

// Pre-stage record of the KX15 demosaic (format 4001).
struct _RAVEKX15PPIXEL {
  uint16_t c0;  // blue: the sample itself unless the pre-stage completed the site
  uint16_t c1;  // green
  uint16_t c2;  // red
  // 1: the site was flat and all three colours are filled (also at sites of
  // no Bayer position, with the sample in all three); 0: only the site's own
  // colour is valid.
  uint8_t flat;
  uint8_t mag;      // 0 when flat
  uint8_t dirHV;    // 128 when flat
  uint8_t dirDiag;  // 128 when flat
};

// Pre-stage record of the KX16-family demosaics (format 4002): first
// estimates of the three colours from the 3x3 neighbourhood, the site's own
// sample, the flat flag with the pattern size and the two direction bytes,
// and the two activities of the site.  A flat record has mag 0 and both
// direction bytes 128.
struct _RAVEKX16PPIXEL {
  uint16_t c0;   // blue estimate
  uint16_t c1;   // green estimate
  uint16_t c2;   // red estimate
  uint16_t raw;  // the site's own sample, unchanged
  uint8_t flat;  // 1: the neighbourhood is flat
  uint8_t mag;   // size of a line or peak pattern; 0 when flat or none found
  uint8_t dirHV;
  uint8_t dirDiag;
  uint16_t absH;  // |left - right|
  uint16_t absV;  // |up - down|
};

// The dual-pixel twin (format 4003): the sixteen bytes of _RAVEKX16PPIXEL,
// computed from the first value of each dual-pixel site, then the site's two
// further values copied unchanged.
struct _RAVEKX16SRPPIXEL {
  uint16_t c0;
  uint16_t c1;
  uint16_t c2;
  uint16_t raw;
  uint8_t flat;
  uint8_t mag;
  uint8_t dirHV;
  uint8_t dirDiag;
  uint16_t absH;
  uint16_t absV;
  uint16_t dp1;
  uint16_t dp2;
};

// Full-colour working record of the KX1x chains (format 4010), written by the
// main stages and rewritten by the correction stages.  A main stage writes
// the four correction flags as 0 and leaves at most one of dirHV and dirDiag
// away from 128.
struct _RAVEKX1xPIXEL {
  uint16_t c0;  // blue
  uint16_t c1;  // green
  uint16_t c2;  // red
  // Non-zero: the colours came from a flat neighbourhood; the correction
  // stages pass such a record through unchanged.
  uint8_t flat;
  uint8_t mag;
  uint8_t dirHV;
  uint8_t dirDiag;
  uint8_t fixedH;        // 1 when a correction along the row changed the record
  uint8_t fixedV;        // ... along the column
  uint8_t fixedRising;   // ... along the rising diagonal (north-east to south-west)
  uint8_t fixedFalling;  // ... along the falling diagonal (north-west to south-east)
};

// The dual-pixel twin (format 4011): the fourteen bytes of _RAVEKX1xPIXEL,
// then two values of the site's dual-pixel sensor.
struct _RAVEKX1xSRPIXEL {
  uint16_t c0;
  uint16_t c1;
  uint16_t c2;
  uint8_t flat;
  uint8_t mag;
  uint8_t dirHV;
  uint8_t dirDiag;
  uint8_t fixedH;
  uint8_t fixedV;
  uint8_t fixedRising;
  uint8_t fixedFalling;
  uint16_t dp1;      // the site's first dual-pixel value, passed through
  uint16_t dp2mean;  // mean of the second values of the site's 2x2 block
};

static_assert(sizeof(_RAVEPIXEL_BAYER_SR) == 6 && offsetof(_RAVEPIXEL_BAYER_SR, dp1) == 2 &&
              offsetof(_RAVEPIXEL_BAYER_SR, dp2) == 4);
static_assert(sizeof(_RAVEKX10PPIXEL) == 6 && offsetof(_RAVEKX10PPIXEL, mag) == 2 &&
              offsetof(_RAVEKX10PPIXEL, dirHV) == 3 && offsetof(_RAVEKX10PPIXEL, dirDiag) == 4);
static_assert(sizeof(_RAVEKX15PPIXEL) == 10 && offsetof(_RAVEKX15PPIXEL, c1) == 2 &&
              offsetof(_RAVEKX15PPIXEL, c2) == 4 && offsetof(_RAVEKX15PPIXEL, flat) == 6 &&
              offsetof(_RAVEKX15PPIXEL, mag) == 7 && offsetof(_RAVEKX15PPIXEL, dirHV) == 8 &&
              offsetof(_RAVEKX15PPIXEL, dirDiag) == 9);
static_assert(sizeof(_RAVEKX1xPIXEL) == 14 && offsetof(_RAVEKX1xPIXEL, c1) == 2 &&
              offsetof(_RAVEKX1xPIXEL, c2) == 4 && offsetof(_RAVEKX1xPIXEL, flat) == 6 &&
              offsetof(_RAVEKX1xPIXEL, mag) == 7 && offsetof(_RAVEKX1xPIXEL, dirHV) == 8 &&
              offsetof(_RAVEKX1xPIXEL, dirDiag) == 9 && offsetof(_RAVEKX1xPIXEL, fixedH) == 10 &&
              offsetof(_RAVEKX1xPIXEL, fixedV) == 11 && offsetof(_RAVEKX1xPIXEL, fixedRising) == 12 &&
              offsetof(_RAVEKX1xPIXEL, fixedFalling) == 13);
// The first fourteen bytes of the dual-pixel record are the 4010 record.
static_assert(sizeof(_RAVEKX1xSRPIXEL) == 18 && offsetof(_RAVEKX1xSRPIXEL, flat) == 6 &&
              offsetof(_RAVEKX1xSRPIXEL, fixedFalling) == 13 && offsetof(_RAVEKX1xSRPIXEL, dp1) == 14 &&
              offsetof(_RAVEKX1xSRPIXEL, dp2mean) == 16);
static_assert(sizeof(_RAVEKX16PPIXEL) == 16 && offsetof(_RAVEKX16PPIXEL, raw) == 6 &&
              offsetof(_RAVEKX16PPIXEL, flat) == 8 && offsetof(_RAVEKX16PPIXEL, mag) == 9 &&
              offsetof(_RAVEKX16PPIXEL, dirHV) == 10 && offsetof(_RAVEKX16PPIXEL, dirDiag) == 11 &&
              offsetof(_RAVEKX16PPIXEL, absH) == 12 && offsetof(_RAVEKX16PPIXEL, absV) == 14);
// The first sixteen bytes of the dual-pixel pre-stage record are the 4002 record.
static_assert(sizeof(_RAVEKX16SRPPIXEL) == 20 && offsetof(_RAVEKX16SRPPIXEL, absV) == 14 &&
              offsetof(_RAVEKX16SRPPIXEL, dp1) == 16 && offsetof(_RAVEKX16SRPPIXEL, dp2) == 18);
static_assert(alignof(_RAVEKX1xPIXEL) == 2 && alignof(_RAVEKX1xSRPIXEL) == 2);

/*
 * Encodes an indexed picture as a MAKI02 file. Each row is cut into 16-bit units, and a unit is
 * either copied from an earlier position named by a flag of 1 to 15 or, with flag 0, stored in the
 * pixel data. A row's flags are XORed with those of the row before; flag A holds one bit per flag
 * byte telling whether it changed, and flag B holds the changes that are not zero. The header is
 * written last, since its offsets depend on the lengths of these streams.
 */
#include "support/RavTestMagEncoder.h"

namespace {

// Indexed by flag: kDx counts units, not pixels, and kDy counts rows. Flag 1 is the unit to the
// left, flag 15 the same unit 16 rows up.
constexpr int32_t kDx[16] = {0, -1, -2, -4, 0, -1, 0, -1, -2, 0, -1, -2, 0, -1, -2, 0};
constexpr int32_t kDy[16] = {0, 0, 0, 0, -1, -1, -2, -2, -2, -4, -4, -4, -8, -8, -8, -16};

void MagPut16(std::vector<uint8_t>& b, int32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void MagPut32(std::vector<uint8_t>& b, int64_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

RavTestMagFile RavTestEncodeMag(const RavTestMagImage& image) {
  RavTestMagFile file;
  const int32_t xEnd = image.xStart + image.width - 1;
  const int32_t align = image.colours256 ? 4 : 8;
  // The left edge is rounded down to a whole flag byte, which covers two units. With 16 colours,
  // xStart 10 and width 10, xEnd is 19, x0 is 8 and flagBytes is (16 - 8 + 15) / 8 = 2, covering x
  // 8 to 23.
  const int32_t x0 = (image.xStart >> (image.colours256 ? 2 : 3)) * align;
  const int32_t flagBytes = ((xEnd >> (image.colours256 ? 2 : 3)) * align - x0 + 2 * align - 1) / align;
  const int32_t units = 2 * flagBytes;
  const int32_t pixelsPerUnit = image.colours256 ? 2 : 4;
  // Sixteen rows are enough for flag 15: its row shares the slot of the current one, and each unit
  // there keeps its old value until row[u] is set after the search. The zeros at the start stand
  // for the rows above the picture.
  const int64_t ring = 16 * int64_t{units};
  std::vector<uint16_t> history(static_cast<size_t>(ring), 0);
  std::vector<uint8_t> previousFlags(static_cast<size_t>(flagBytes), 0);
  std::vector<uint8_t> flagA;
  std::vector<uint8_t> flagB;
  std::vector<uint8_t> pixels;
  uint8_t aByte = 0;
  int32_t aBits = 0;
  int32_t turn = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    uint16_t* row = history.data() + static_cast<size_t>(y & 15) * units;
    std::vector<uint8_t> flags(static_cast<size_t>(flagBytes), 0);
    for (int32_t u = 0; u < units; ++u) {
      uint16_t value = 0;
      for (int32_t k = 0; k < pixelsPerUnit; ++k) {
        const int32_t x = x0 + u * pixelsPerUnit + k - image.xStart;
        const uint8_t p = x >= 0 && x < image.width ? image.indices[static_cast<size_t>(y) * image.width + x] : 0;
        // The leftmost pixel ends in the highest bits: 16-colour pixels 1, 2, 3, 4 give 0x1234.
        value = static_cast<uint16_t>(image.colours256 ? (value << 8) | p : (value << 4) | (p & 15));
      }
      int32_t chosen = 0;
      for (int32_t t = 0; t < 15 && chosen == 0; ++t) {
        // The first flag tried moves on with every unit, so that where several positions match,
        // different flags get used.
        const int32_t flag = 1 + (turn + t) % 15;
        const int32_t refRow = (y + kDy[flag]) & 15;
        int64_t at = (int64_t{refRow} * units + u + kDx[flag]) % ring;
        // In C++ the remainder of a negative number is negative: unit 0 of slot 0 with kDx -1
        // gives -1, which becomes the last unit of slot 15.
        if (at < 0) at += ring;
        if (history[static_cast<size_t>(at)] == value) chosen = flag;
      }
      ++turn;
      ++file.vectorUses[chosen];
      if (chosen == 0) {
        pixels.push_back(static_cast<uint8_t>(value >> 8));
        pixels.push_back(static_cast<uint8_t>(value));
      }
      row[u] = value;
      flags[static_cast<size_t>(u / 2)] |= static_cast<uint8_t>((u & 1) == 0 ? chosen << 4 : chosen);
    }
    for (int32_t i = 0; i < flagBytes; ++i) {
      const uint8_t change = flags[static_cast<size_t>(i)] ^ previousFlags[static_cast<size_t>(i)];
      // Bits fill from the top and run on across rows, with no alignment at a row's end.
      aByte = static_cast<uint8_t>(aByte << 1 | (change != 0 ? 1 : 0));
      if (change != 0) flagB.push_back(change);
      if (++aBits == 8) {
        flagA.push_back(aByte);
        aByte = 0;
        aBits = 0;
      }
    }
    previousFlags = flags;
  }
  if (aBits > 0) flagA.push_back(static_cast<uint8_t>(aByte << (8 - aBits)));
  flagA.push_back(0);  // the decoder reads one flag A byte ahead

  std::vector<uint8_t>& b = file.bytes;
  const char* signature = "MAKI02  ";
  b.assign(signature, signature + 8);
  b.insert(b.end(), {'T', 'E', 'S', 'T'});
  b.insert(b.end(), image.comment.begin(), image.comment.end());
  b.push_back(0x1A);
  const int32_t paletteBytes = image.colours256 ? 768 : 48;
  // Offsets count from the zero byte after 0x1A, so the comment's length does not matter. The
  // header from there is 32 bytes, which puts flag A at 80 with 16 colours.
  const int64_t flagAOffset = 32 + paletteBytes;
  const int64_t flagBOffset = flagAOffset + static_cast<int64_t>(flagA.size());
  const int64_t pixelOffset = flagBOffset + static_cast<int64_t>(flagB.size());
  b.push_back(0);
  b.push_back(0);
  b.push_back(0);
  b.push_back(image.colours256 ? 0x80 : 0);
  MagPut16(b, image.xStart);
  MagPut16(b, image.yStart);
  MagPut16(b, xEnd);
  MagPut16(b, image.yStart + image.height - 1);
  MagPut32(b, flagAOffset);
  MagPut32(b, flagBOffset);
  MagPut32(b, static_cast<int64_t>(flagB.size()));
  MagPut32(b, pixelOffset);
  MagPut32(b, static_cast<int64_t>(pixels.size()));
  std::vector<uint8_t> palette = image.palette;
  // Padding or cutting the palette to its fixed size keeps the offsets above true.
  palette.resize(static_cast<size_t>(paletteBytes), 0);
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), flagA.begin(), flagA.end());
  b.insert(b.end(), flagB.begin(), flagB.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return file;
}

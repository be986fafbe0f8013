/*
 * Builds BMP files in memory for tests. A RavTestBmpImage holds the rows top to bottom with a
 * palette of three bytes per colour; RavTestBmpPattern fills one with repeatable contents, and
 * RavTestMakeBmp writes it out in the header form, row order and compression that the layout asks
 * for. Sizes and offsets that are known only at the end are written as 0 first and patched once
 * the pixels are in place. RavTestBmpOpaqueRows gives the same rows with the bits outside the
 * colour masks set, for comparison with decoded pixels.
 */
#include "support/RavTestBmpBuilder.h"

#include <cstring>

namespace {

// Low byte first. Bits above 16 are dropped, so a negative number cast to unsigned keeps its two's
// complement form.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Overwrites four bytes in place, low byte first; they must have been written before, as the
// vector is not extended.
void Patch32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The leftmost pixel sits in the highest bits: at 1 bit, pixel 10 is bit 5 of byte 1; at 4 bits,
// even pixels are the high half. Any other depth is read as one byte per pixel.
uint32_t GetPixel(const uint8_t* row, int32_t x, int32_t bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// Run-length codes of one row: runs of two or more equal pixels become
// encoded runs, three or more other pixels an absolute run, the rest single
// runs.
void EncodeRow(std::vector<uint8_t>& out, const uint8_t* row, int32_t width, bool nibbles) {
  const int32_t bits = nibbles ? 4 : 8;
  int32_t x = 0;
  while (x < width) {
    // The count has to fit into one byte, so a run stops at 255 and a longer one goes on as a new
    // run.
    int32_t run = 1;
    while (x + run < width && run < 255 && GetPixel(row, x + run, bits) == GetPixel(row, x, bits)) ++run;
    if (run >= 2) {
      const uint32_t v = GetPixel(row, x, bits);
      out.push_back(static_cast<uint8_t>(run));
      // With 4-bit pixels the byte holds two pixels that alternate, so both halves get the same
      // value.
      out.push_back(static_cast<uint8_t>(nibbles ? (v << 4 | v) : v));
      x += run;
      continue;
    }
    // The pixel at x differs from its neighbour or is the last one. The stretch grows until two
    // equal pixels begin: for 5 6 7 7 it ends after 5 6 and leaves 7 7 to the next turn.
    int32_t literal = 1;
    while (x + literal < width && literal < 255 &&
           !(x + literal + 1 < width &&
             GetPixel(row, x + literal, bits) == GetPixel(row, x + literal + 1, bits))) {
      ++literal;
    }
    // After a zero byte, the counts 0, 1 and 2 are escape codes for end of line, end of bitmap and
    // a move. An absolute run therefore needs at least 3 pixels, and shorter stretches become runs
    // of length 1.
    if (literal < 3) {
      for (int32_t i = 0; i < literal; ++i) {
        const uint32_t v = GetPixel(row, x + i, bits);
        out.push_back(1);
        out.push_back(static_cast<uint8_t>(nibbles ? v << 4 : v));
      }
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(literal));
      std::vector<uint8_t> bytes;
      for (int32_t i = 0; i < literal; ++i) {
        const uint32_t v = GetPixel(row, x + i, bits);
        if (!nibbles) {
          bytes.push_back(static_cast<uint8_t>(v));
        } else if (i % 2 == 0) {
          bytes.push_back(static_cast<uint8_t>(v << 4));
        } else {
          bytes.back() = static_cast<uint8_t>(bytes.back() | v);
        }
      }
      // Absolute runs are padded to an even number of bytes: five 4-bit pixels take 3 bytes and
      // get one more.
      if (bytes.size() % 2 != 0) bytes.push_back(0);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    x += literal;
  }
}

}  // namespace

// Replaces just the bits of this pixel and keeps its neighbours in a shared byte. The position
// must lie inside the image, as it is not checked.
void RavTestBmpImage::SetPixel(int32_t x, int32_t y, uint32_t value) {
  uint8_t* row = Row(y);
  switch (bits) {
    case 1:
      row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(0x80 >> (x & 7))) | ((value & 1) << (7 - (x & 7))));
      break;
    case 4:
      row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | (value & 0x0F))
                            : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (value << 4));
      break;
    default:
      for (int32_t b = 0; b < bits / 8; ++b) {
        row[x * (bits / 8) + b] = static_cast<uint8_t>(uint64_t{value} >> (8 * b));
      }
  }
}

RavTestBmpImage RavTestBmpPattern(int32_t width, int32_t height, int32_t bits, int32_t colours) {
  RavTestBmpImage image;
  image.width = width;
  image.height = height;
  image.bits = bits;
  image.rows.assign(static_cast<size_t>(image.RowBytes()) * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Pairs of equal pixels, so run-length coding has runs and literals.
      const uint32_t seed = static_cast<uint32_t>(x / 2 * 7 + y * 13 + (x > width / 2 ? x : 0));
      // The product wraps at 32 bits, which scatters neighbouring seeds; the shift leaves 25 bits.
      uint32_t value = seed * 2654435761u >> 7;
      // Keeps the value within the palette, or within the depth where no palette size is given.
      if (bits <= 8) value %= static_cast<uint32_t>(colours > 0 ? colours : 1 << bits);
      image.SetPixel(x, y, value);
    }
  }
  for (int32_t i = 0; i < colours; ++i) {
    image.palette.push_back(static_cast<uint8_t>(i * 3));
    image.palette.push_back(static_cast<uint8_t>(255 - i));
    image.palette.push_back(static_cast<uint8_t>(i * 11));
  }
  return image;
}

std::vector<uint8_t> RavTestMakeBmp(const RavTestBmpImage& image, const RavTestBmpLayout& layout) {
  const bool core = layout.header == RavTestBmpHeader::Core12;
  const uint32_t headerSize = core ? 12 : layout.header == RavTestBmpHeader::V5 ? 124 : 40;
  const int32_t colours = static_cast<int32_t>(image.palette.size() / 3);
  // A 40-byte header has no room for the masks, so they follow it; the V5 header contains them.
  const bool masksAfter =
      layout.header == RavTestBmpHeader::Info40 && (layout.compression == 3 || layout.compression == 6);

  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 0);  // file size, patched below
  Put32(out, 0);
  Put32(out, 0);  // pixel offset, patched below
  Put32(out, headerSize);
  if (core) {
    Put16(out, static_cast<uint32_t>(image.width));
    Put16(out, static_cast<uint32_t>(image.height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(image.bits));
  } else {
    Put32(out, static_cast<uint32_t>(image.width));
    // A negative height marks rows stored from the top down.
    Put32(out, static_cast<uint32_t>(layout.topDown ? -image.height : image.height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(image.bits));
    Put32(out, layout.compression);
    Put32(out, 0);  // image size, patched below
    Put32(out, 2835);
    Put32(out, 2835);
    // Lets a test claim another number of colours than the palette written below really has.
    Put32(out, layout.colorsUsed != 0 ? layout.colorsUsed : static_cast<uint32_t>(colours));
    Put32(out, 0);
    if (layout.header == RavTestBmpHeader::V5) {
      for (uint32_t mask : layout.masks) Put32(out, mask);
      Put32(out, layout.alphaMask);
      Put32(out, 0x73524742);  // colour space "sRGB"
      while (out.size() < 14 + headerSize) out.push_back(0);
    }
  }
  if (masksAfter) {
    for (uint32_t mask : layout.masks) Put32(out, mask);
    if (layout.compression == 6) Put32(out, layout.alphaMask);
  }
  for (int32_t i = 0; i < colours; ++i) {
    out.insert(out.end(), image.palette.begin() + 3 * i, image.palette.begin() + 3 * i + 3);
    if (!core) out.push_back(0);
  }
  const size_t pixelOffset = out.size();
  const int32_t rowBytes = image.RowBytes();
  // The row length without the padding at its end: five pixels of 4 bits are 20 bits, so 3 bytes.
  const int32_t packedBytes = (image.width * image.bits + 7) / 8;
  for (int32_t i = 0; i < image.height; ++i) {
    // Rows are stored from the bottom up by default, so the first one written is height - 1.
    const int32_t y = layout.topDown ? i : image.height - 1 - i;
    const uint8_t* row = image.rows.data() + static_cast<size_t>(rowBytes) * y;
    if (layout.compression == 1 || layout.compression == 2) {
      EncodeRow(out, row, image.width, layout.compression == 2);
      out.push_back(0);
      // 0 0 ends a line, and 0 1 after the last row ends the bitmap.
      out.push_back(i + 1 == image.height ? 1 : 0);
    } else {
      out.insert(out.end(), row, row + (layout.packedRows ? packedBytes : rowBytes));
    }
  }
  Patch32(out, 2, static_cast<uint32_t>(out.size()));
  Patch32(out, 10, static_cast<uint32_t>(pixelOffset));
  // Offset 34 is the image size only in the longer headers; after a 12-byte header it would hit
  // the palette or the pixels.
  if (!core) Patch32(out, 34, static_cast<uint32_t>(out.size() - pixelOffset));
  return out;
}

std::vector<uint8_t> RavTestBmpOpaqueRows(const RavTestBmpImage& image, const uint32_t masks[3]) {
  std::vector<uint8_t> rows = image.rows;
  if (image.bits != 16 && image.bits != 32) return rows;
  uint32_t colour = masks != nullptr ? masks[0] | masks[1] | masks[2] : 0;
  // Without masks the usual layouts apply: 15 colour bits of 16, or 24 of 32.
  if (colour == 0) colour = image.bits == 16 ? 0x7FFFu : 0x00FFFFFFu;
  // The bits that no colour uses. For 0x7FFF that is 0x8000, so only the second byte of a pixel
  // changes; masks that cover all 16 bits leave the rows as they are.
  const uint32_t padding = ~colour & (image.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
  const int32_t bytes = image.bits / 8;
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = rows.data() + static_cast<size_t>(image.RowBytes()) * y;
    for (int32_t x = 0; x < image.width; ++x) {
      for (int32_t b = 0; b < bytes; ++b) row[x * bytes + b] |= static_cast<uint8_t>(padding >> (8 * b));
    }
  }
  return rows;
}

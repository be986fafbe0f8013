#include "RavBG3/RavBGPcxCore.h"

#include <cstring>

#include "RavBG3/RavBGImageLimits.h"

namespace RavBGPcxCore {

namespace {

void Put16(uint8_t* at, int32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Run-length decoder state over the page's coded bytes; a run may continue
// from one line into the next.
struct RunReader {
  const uint8_t* data;
  uint64_t size;
  uint64_t at = 0;
  int32_t runLeft = 0;
  uint8_t runValue = 0;

  // Fills n bytes; false when the data ends before they are all there (a
  // cut file), a run code without its value byte included.
  bool Fill(uint8_t* out, int32_t n) {
    int32_t done = 0;
    while (done < n) {
      if (runLeft > 0) {
        const int32_t k = runLeft < n - done ? runLeft : n - done;
        std::memset(out + done, runValue, static_cast<size_t>(k));
        done += k;
        runLeft -= k;
        continue;
      }
      if (at >= size) return false;
      const uint8_t b = data[at++];
      if (b >= 192) {
        if (at >= size) return false;
        runLeft = b & 63;
        runValue = data[at++];
      } else {
        out[done++] = b;
      }
    }
    return true;
  }
};

}  // namespace

void WriteHeader(const Header& h, uint8_t out[kHeaderBytes]) {
  std::memset(out, 0, kHeaderBytes);
  out[0] = 10;
  out[1] = 5;
  out[2] = 1;
  out[3] = static_cast<uint8_t>(h.bitsPerPlane);
  Put16(out + 8, h.width - 1);
  Put16(out + 10, h.height - 1);
  Put16(out + 12, h.dpiX);
  Put16(out + 14, h.dpiY);
  std::memcpy(out + 16, h.palette16, 48);
  out[65] = static_cast<uint8_t>(h.planes);
  Put16(out + 66, h.bytesPerLine);
  Put16(out + 68, 1);
}

void EncodePlane(const uint8_t* plane, int32_t length, std::vector<uint8_t>& out) {
  int32_t i = 0;
  while (i < length) {
    const uint8_t b = plane[i];
    int32_t run = 1;
    while (i + run < length && run < 63 && plane[i + run] == b) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(192 + run));
      out.push_back(b);
    } else if (b < 64) {
      out.push_back(b);
    } else {
      out.push_back(193);
      out.push_back(b);
    }
    i += run;
  }
}

bool DecodePage(RavZByteView page, RavZDIB& dib) {
  RavZByteReader r(page, RavZByteOrder::Little);
  uint8_t manufacturer = 0, version = 0, encoding = 0, bits = 0;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0, dpiX = 0, dpiY = 0, bpl = 0;
  uint8_t palette16[48];
  if (!r.tryRead(manufacturer) || !r.tryRead(version) || !r.tryRead(encoding) || !r.tryRead(bits) ||
      !r.tryRead(xmin) || !r.tryRead(ymin) || !r.tryRead(xmax) || !r.tryRead(ymax) || !r.tryRead(dpiX) ||
      !r.tryRead(dpiY) || !r.getBytes(palette16, 48) || !r.skip(1)) {
    return false;
  }
  uint8_t planes = 0;
  if (!r.tryRead(planes) || !r.tryRead(bpl) || !r.seek(kHeaderBytes)) return false;
  if (manufacturer != 10 || version > 5 || encoding != 1) return false;
  if (xmax < xmin || ymax < ymin) return false;
  const int32_t width = xmax - xmin + 1;
  const int32_t height = ymax - ymin + 1;
  int32_t depth = 0;
  if (bits == 1 && planes == 1) depth = 1;
  else if (bits == 1 && planes == 4) depth = 4;
  else if (bits == 8 && planes == 1) depth = 8;
  else if (bits == 8 && planes == 3) depth = 24;
  else return false;
  // Each plane line must hold the pixels of a row; only those bytes are used.
  const int32_t need = bits == 1 ? (width + 7) / 8 : width;
  if (bpl < need) return false;
  // The coded lines end before an 8-bit page's palette block (a 12 byte and
  // 768 colour bytes at the end of the page).
  const bool paletteBlock = depth == 8 && page.size() >= uint64_t{kHeaderBytes} + kPaletteBlockBytes &&
                            page.data()[page.size() - kPaletteBlockBytes] == 12;
  const uint64_t coded = page.size() - kHeaderBytes - (paletteBlock ? kPaletteBlockBytes : 0);
  // Coded bytes give at most 63 bytes per 2; the page's lines must be
  // reachable from the bytes it has.
  const uint64_t lineBytes = uint64_t{planes} * bpl;
  if (uint64_t(height) * lineBytes > coded / 2 * 63 + (coded & 1)) return false;
  if (!RavBGImageAllowed(width, height, depth >= 8 ? depth / 8 : 1)) return false;
  if (!dib.Create(width, height, depth)) return false;
  dib.SetResolution(dpiX, dpiY);
  RunReader runs{page.data() + kHeaderBytes, coded};
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  for (int32_t y = 0; y < height; ++y) {
    // Rows the coded data does not reach: the page is cut.
    if (!runs.Fill(line.data(), static_cast<int32_t>(lineBytes))) return false;
    uint8_t* row = dib.GetLinePointer(y);
    if (row == nullptr) return false;
    switch (depth) {
      case 1:
      case 8: std::memcpy(row, line.data(), static_cast<size_t>(need)); break;
      case 24:
        for (int32_t x = 0; x < width; ++x) {
          row[3 * x] = line[static_cast<size_t>(2 * bpl + x)];
          row[3 * x + 1] = line[static_cast<size_t>(bpl + x)];
          row[3 * x + 2] = line[static_cast<size_t>(x)];
        }
        break;
      default:  // four planes of one bit
        for (int32_t x = 0; x < width; ++x) {
          int v = 0;
          for (int k = 0; k < 4; ++k) v |= ((line[static_cast<size_t>(k * bpl + x / 8)] >> (7 - x % 8)) & 1) << k;
          if (x % 2 == 0) row[x / 2] = static_cast<uint8_t>(v << 4);
          else row[x / 2] = static_cast<uint8_t>(row[x / 2] | v);
        }
        break;
    }
  }
  RGBQUAD colour{};
  if (depth == 1) {
    dib.SetPaletteEntry(0, RGBQUAD{0, 0, 0, 0});
    dib.SetPaletteEntry(1, RGBQUAD{255, 255, 255, 0});
  } else if (depth == 4) {
    for (int i = 0; i < 16; ++i) {
      colour.rgbRed = palette16[3 * i];
      colour.rgbGreen = palette16[3 * i + 1];
      colour.rgbBlue = palette16[3 * i + 2];
      dib.SetPaletteEntry(i, colour);
    }
  } else if (paletteBlock) {
    const uint8_t* block = page.data() + page.size() - kPaletteBlockBytes;
    for (int i = 0; i < 256; ++i) {
      colour.rgbRed = block[1 + 3 * i];
      colour.rgbGreen = block[2 + 3 * i];
      colour.rgbBlue = block[3 + 3 * i];
      dib.SetPaletteEntry(i, colour);
    }
  }
  return true;
}

}  // namespace RavBGPcxCore

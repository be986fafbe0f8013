// Checks for bench/memory.sh that a decode of a file turned by its EXIF
// orientation is the upright file's decode turned, pixel for pixel: reads
// two 16-bit RGB TIFFs as kvrdecode writes them and compares every pixel of
// TURNED with the pixel of UPRIGHT that the orientation maps it from (its
// mirror left to right first, then its clockwise turn).
//   turned_tiff_check UPRIGHT.tif TURNED.tif ORIENTATION     exit 0 when equal
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint16_t> rgb;
};

bool Load(const char* path, Picture* out) {
  TIFF* tif = TIFFOpen(path, "r");
  if (tif == nullptr) return false;
  uint16_t bits = 0, samples = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out->width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out->height);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  bool ok = bits == 16 && samples == 3 && out->width > 0 && out->height > 0;
  if (ok) {
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    for (uint32_t y = 0; y < out->height && ok; ++y)
      ok = TIFFReadScanline(tif, out->rgb.data() + static_cast<size_t>(y) * out->width * 3, y) == 1;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: turned_tiff_check UPRIGHT.tif TURNED.tif ORIENTATION\n");
    return 2;
  }
  const int o = std::atoi(argv[3]);
  Picture upright, turned;
  if (o < 1 || o > 8 || !Load(argv[1], &upright) || !Load(argv[2], &turned)) {
    std::fprintf(stderr, "turned_tiff_check: cannot read the pictures or the orientation\n");
    return 2;
  }
  const uint32_t w = upright.width, h = upright.height;
  const bool swap = o >= 5;
  if (turned.width != (swap ? h : w) || turned.height != (swap ? w : h)) {
    std::fprintf(stderr, "turned_tiff_check: %ux%u is not %ux%u turned by %d\n", turned.width, turned.height, w, h, o);
    return 1;
  }
  for (uint32_t y = 0; y < turned.height; ++y)
    for (uint32_t x = 0; x < turned.width; ++x) {
      uint32_t ux = x, uy = y;
      switch (o) {
        case 2: ux = w - 1 - x; break;
        case 3: ux = w - 1 - x, uy = h - 1 - y; break;
        case 4: uy = h - 1 - y; break;
        case 5: ux = y, uy = x; break;
        case 6: ux = y, uy = h - 1 - x; break;
        case 7: ux = w - 1 - y, uy = h - 1 - x; break;
        case 8: ux = w - 1 - y, uy = x; break;
        default: break;
      }
      if (std::memcmp(&turned.rgb[(static_cast<size_t>(y) * turned.width + x) * 3],
                      &upright.rgb[(static_cast<size_t>(uy) * w + ux) * 3], 6) != 0) {
        std::fprintf(stderr, "turned_tiff_check: orientation %d differs at %u,%u\n", o, x, y);
        return 1;
      }
    }
  return 0;
}

/*
 * Writes TIFF and PNG test files from one repeatable pixel pattern, and reads image files back as
 * 8-bit RGBA for comparison. The writers build their rows with Pattern and PutBits before handing
 * them to libtiff or libpng; RavTestWriteTiff also answers the packed rows as the expected data.
 * Reading goes through libtiff, libpng or an ImageMagick command started by RavTestRun. Each way
 * fills a RavTestRgbaImage with rows top first and four bytes per pixel.
 */
#include "support/RavTestImageFiles.h"

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Depends only on its arguments, so a sample can be worked out again later, as the transparent PNG
// key is. Sample 0 of pixel (1, 0) is 8759 at 16 bits, 1094 at 12, 50 at 8 and 2 at 4.
uint32_t Pattern(uint32_t x, uint32_t y, uint32_t s, int bits) {
  const uint32_t v = x * 4099u + y * 9001u + s * 13007u + 0x1234u;
  if (bits >= 16) return v & 0xFFFF;
  if (bits == 12) return (v >> 3) & 0xFFF;
  return (x * 37u + y * 71u + s * 101u + 13u) & ((1u << bits) - 1);
}

// Writes `value` of `bits` bits at bit position `bit` of a row, most
// significant bit first.
void PutBits(uint8_t* row, uint64_t bit, uint32_t value, int bits) {
  // Bits are only ever set, so the row must start zeroed. Value 5 in 4 bits at position 4 turns a
  // zero byte into 0x05.
  for (int i = bits - 1; i >= 0; --i, ++bit) {
    if ((value >> i) & 1) row[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
}

// Keeps libtiff's warnings out of the test output. The handler is global to the process and stays
// installed after the call.
void QuietHandler(const char*, const char*, va_list) {}

}  // namespace

std::vector<uint8_t> RavTestWriteTiff(const std::string& path, const RavTestTiffLayout& layout) {
  TIFFSetWarningHandler(QuietHandler);
  // libtiff takes the file's byte order from the mode: b is big-endian, l little-endian.
  TIFF* tif = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
  if (tif == nullptr) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (layout.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
  // JPEG codes blocks of 8 rows, so its strips need that height. Two rows elsewhere give even a
  // small image several strips.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.compression == COMPRESSION_JPEG ? 8 : 2);
  if (layout.samples == 4) {
    // Only an RGB image has a spare fourth sample to declare as alpha; with other photometrics
    // nothing is declared.
    const uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    if (layout.photometric == PHOTOMETRIC_RGB) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint16_t> map = layout.colourMap;
  if (layout.photometric == PHOTOMETRIC_PALETTE) {
    // The map holds n reds, then n greens, then n blues, so a map given by the test needs 3 × n
    // entries.
    const size_t n = size_t{1} << layout.bits;
    if (map.empty()) {
      map.resize(3 * n);
      for (size_t i = 0; i < n; ++i) {
        // Multiplying by 257 repeats the byte in both halves, 0x32 becoming 0x3232. The 8-bit
        // colours are those of the PNG palette below.
        map[i] = static_cast<uint16_t>(((i * 40 + 10) & 0xFF) * 257);
        map[n + i] = static_cast<uint16_t>(((255 - i * 30) & 0xFF) * 257);
        map[2 * n + i] = static_cast<uint16_t>(((i * 17) & 0xFF) * 257);
      }
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  // Rows are packed and rounded up to whole bytes: five 4-bit samples are 20 bits and take 3
  // bytes.
  const size_t lineBytes = (size_t{layout.width} * layout.samples * layout.bits + 7) / 8;
  std::vector<uint8_t> all(lineBytes * layout.height, 0);
  for (uint32_t y = 0; y < layout.height; ++y) {
    uint8_t* row = all.data() + lineBytes * y;
    for (uint32_t x = 0; x < layout.width; ++x) {
      for (uint32_t s = 0; s < layout.samples; ++s) {
        const uint32_t value = Pattern(x, y, s, layout.bits);
        const uint64_t index = uint64_t{x} * layout.samples + s;
        if (layout.bits == 16) {
          const uint16_t v16 = static_cast<uint16_t>(value);
          // Samples stay in the machine's byte order, which libtiff expects; it swaps them when
          // the file's order differs.
          std::memcpy(row + 2 * index, &v16, 2);
        } else {
          PutBits(row, index * layout.bits, value, layout.bits);
        }
      }
    }
    // libtiff may swap bytes inside the buffer it is given, so it gets a copy and the answered
    // rows stay unchanged.
    std::vector<uint8_t> copy(row, row + lineBytes);
    if (TIFFWriteScanline(tif, copy.data(), y, 0) != 1) {
      TIFFClose(tif);
      return {};
    }
  }
  TIFFClose(tif);
  return all;
}

bool RavTestWritePng(const std::string& path, const RavTestPngLayout& layout) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int channels = layout.colourType == 2 ? 3 : layout.colourType == 6 ? 4 : layout.colourType == 4 ? 2 : 1;
  const size_t sample = layout.depth == 16 ? 2 : 1;
  // Depths below 8 exist only for single-channel PNG types, so channels can be left out there: ten
  // 1-bit pixels take 2 bytes.
  const size_t rowBytes = layout.depth >= 8 ? size_t{layout.width} * channels * sample
                                          : (size_t{layout.width} * layout.depth + 7) / 8;
  std::vector<uint8_t> rows(rowBytes * layout.height, 0);
  std::vector<png_bytep> pointers(layout.height);
  for (uint32_t y = 0; y < layout.height; ++y) {
    uint8_t* row = rows.data() + rowBytes * y;
    pointers[y] = row;
    for (uint32_t x = 0; x < layout.width; ++x) {
      for (int s = 0; s < channels; ++s) {
        const uint32_t value = Pattern(x, y, static_cast<uint32_t>(s), layout.depth);
        const uint64_t index = uint64_t{x} * channels + static_cast<uint64_t>(s);
        if (layout.depth == 16) {
          // PNG stores 16-bit samples high byte first, whatever the machine's order.
          row[2 * index] = static_cast<uint8_t>(value >> 8);
          row[2 * index + 1] = static_cast<uint8_t>(value);
        } else {
          PutBits(row, index * layout.depth, value, layout.depth);
        }
      }
    }
  }
  // libpng reports an error by jumping back here, so this must be set up before the writing calls.
  // A partly written file stays on disk.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // Palette files whose indices pass the palette are wanted too.
  png_set_check_for_invalid_index(png, 0);
  png_set_IHDR(png, info, layout.width, layout.height, layout.depth, layout.colourType,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(static_cast<size_t>(layout.paletteEntries));
  for (int i = 0; i < layout.paletteEntries; ++i) {
    // The casts wrap: entry 9 is 114, 241, 153.
    palette[static_cast<size_t>(i)] = {static_cast<png_byte>(i * 40 + 10), static_cast<png_byte>(255 - i * 30),
                                       static_cast<png_byte>(i * 17)};
  }
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), layout.paletteEntries);
  // One form of transparency is written at most: the byte list wins over the grey value, and that
  // over the pixel.
  if (!layout.trns.empty()) {
    png_set_tRNS(png, info, layout.trns.data(), static_cast<int>(layout.trns.size()), nullptr);
  } else if (layout.trnsGrey >= 0) {
    png_color_16 grey{};
    grey.gray = static_cast<png_uint_16>(layout.trnsGrey);
    png_set_tRNS(png, info, nullptr, 0, &grey);
  } else if (layout.trnsPixel >= 0) {
    // The pixel number counts row by row: 19 in a width of 8 is pixel (3, 2). Its own pattern
    // value becomes the key, so at least that pixel is transparent.
    const uint32_t x = static_cast<uint32_t>(layout.trnsPixel) % layout.width;
    const uint32_t y = static_cast<uint32_t>(layout.trnsPixel) / layout.width;
    png_color_16 key{};
    key.gray = key.red = static_cast<png_uint_16>(Pattern(x, y, 0, layout.depth));
    key.green = static_cast<png_uint_16>(Pattern(x, y, 1, layout.depth));
    key.blue = static_cast<png_uint_16>(Pattern(x, y, 2, layout.depth));
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may only reach the disk here, so a failed close counts as a failed write.
  return std::fclose(file) == 0;
}

// Only standard output is captured, and it is handed over even when the command fails. The answer
// is the wait status from pclose, not the bare exit code: zero means success, and exit code 1
// arrives as 256 on Linux.
int RavTestRun(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int status = pclose(pipe);
  if (out != nullptr) *out = std::move(text);
  return status;
}

bool RavTestReadTiffRgba(const std::string& path, RavTestRgbaImage& image) {
  TIFFSetWarningHandler(QuietHandler);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  uint32_t width = 0;
  uint32_t height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint32_t> raster(size_t{width} * height);
  // Asks for the top row first, since libtiff's plain RGBA call starts at the bottom. The final 0
  // lets it carry on after a read error.
  const bool ok = TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1;
  TIFFClose(tif);
  if (!ok) return false;
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.pixels.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    // The macros take the channels out of the packed value by shifting, so the result does not
    // depend on byte order.
    image.pixels[4 * i] = static_cast<uint8_t>(TIFFGetR(raster[i]));
    image.pixels[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
    image.pixels[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
    image.pixels[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
  }
  return true;
}

bool RavTestReadPngRgba(const std::string& path, RavTestRgbaImage& image) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> rows;
  std::vector<png_bytep> pointers;
  // Both vectors are declared above this point, so a jump back from libpng cannot bypass their
  // construction.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // These steps turn every PNG type into 8-bit RGBA: palettes, low depths and tRNS are expanded,
  // 16-bit samples keep their high byte, grey becomes RGB, and images without alpha get 0xFF.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the transformations and come before the rows are read, so that libpng delivers the
  // converted layout of four bytes per pixel.
  png_read_update_info(png, info);
  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  rows.assign(size_t{width} * height * 4, 0);
  pointers.resize(height);
  for (uint32_t y = 0; y < height; ++y) pointers[y] = rows.data() + size_t{width} * 4 * y;
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  // The caller's image is touched only once everything was read, so it is unchanged after a
  // failure.
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.pixels = std::move(rows);
  return true;
}

bool RavTestReadWithImageMagick(const std::string& path, RavTestRgbaImage& image) {
  std::string size;
  // The path stands between single quotes in the shell command, so it must not contain one.
  if (RavTestRun("convert-im6.q16 '" + path + "' -format '%w %h' info: 2>/dev/null", &size) != 0) return false;
  std::istringstream in(size);
  if (!(in >> image.width >> image.height)) return false;
  std::string bytes;
  if (RavTestRun("convert-im6.q16 '" + path + "' -depth 8 rgba:- 2>/dev/null", &bytes) != 0) return false;
  // The raw output has no header, so its length is checked against the size asked for first: 8 × 5
  // pixels must give 160 bytes. Width and height are already set when this fails.
  if (bytes.size() != size_t(image.width) * size_t(image.height) * 4) return false;
  image.pixels.assign(bytes.begin(), bytes.end());
  return true;
}

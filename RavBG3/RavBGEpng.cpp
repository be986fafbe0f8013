/*
 * Collects the rows of an image in memory and turns them into a PNG in one go. The calls run Open,
 * SetImage, WriteHeader, WriteLine per row, then Finish or Close. Open and Close clear the size
 * and the resolution, so these have to be set after Open, while the palette outlives both. Finish
 * hands the collected image to WriteFile, which owns the file and the libpng objects and leaves
 * the libpng calls that may jump to WriteJump.
 */
#include "RavBG3/RavBGEpng.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "RavBG3/RavBGPngCommon.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZBGFio.h"

using namespace RavBGStatus;

namespace {

// libpng state of one write.  Trivially destructible: libpng's errors jump
// back over WriteJump.
struct PngWrite {
  RavZBGFioBase* fio;
  png_structp png;
  png_infop info;
  png_uint_32 width;
  png_uint_32 height;
  int bits;
  png_color plte[256];
  png_uint_32 xPerMetre;
  png_uint_32 yPerMetre;
  const uint8_t* image;
  size_t lineBytes;
  uint8_t* row;
};

// A libpng error lands back in the setjmp, which then answers kLibraryFailed. The jump runs no
// destructors, so nothing in here may own memory or a file: what needs releasing hangs off s and
// is released by WriteFile on both outcomes. No local changed after the setjmp is read on the
// error path, where its value would be indeterminate.
int32_t WriteJump(PngWrite* s) {
  if (setjmp(png_jmpbuf(s->png)) != 0) return kLibraryFailed;
  png_set_write_fn(s->png, s->fio, RavBGPngWrite, RavBGPngFlush);
  png_set_IHDR(s->png, s->info, s->width, s->height, 8, s->bits == 8 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s->bits == 8) png_set_PLTE(s->png, s->info, s->plte, 256);
  // Without a type 5 property both values are 0, and the chunk is written all the same.
  png_set_pHYs(s->png, s->info, s->xPerMetre, s->yPerMetre, PNG_RESOLUTION_METER);
  png_write_info(s->png, s->info);
  png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  for (png_uint_32 y = 0; y < s->height; ++y) {
    const uint8_t* in = s->image + size_t{y} * s->lineBytes;
    if (s->bits == 24) {
      // Blue, green, red become red, green, blue.
      for (png_uint_32 x = 0; x < s->width; ++x) {
        s->row[3 * x] = in[3 * x + 2];
        s->row[3 * x + 1] = in[3 * x + 1];
        s->row[3 * x + 2] = in[3 * x];
      }
    } else {
      // Going by the IHDR, libpng takes width bytes of an 8-bit row, so line bytes past the width
      // don't reach the file.
      std::memcpy(s->row, in, s->lineBytes);
    }
    png_write_row(s->png, s->row);
  }
  png_write_end(s->png, s->info);
  return 0;
}

}  // namespace

RavBGEpng::RavBGEpng(const char* path) {
  if (path != nullptr) m_path = path;
}

// Close writes an image still being collected, so destroying the core can create the file. The
// status is lost here; call Finish or Close first to learn it.
RavBGEpng::~RavBGEpng() {
  RavBGGuard(0, [&] {
    if (m_open != 0) Close();
    Reset();
    return 0;
  });
}

void RavBGEpng::Reset() {
  m_open = 0;
  m_width = m_height = m_lineBytes = m_bits = 0;
  m_xPerMetre = m_yPerMetre = 0;
  ReleaseBuffers();
}

void RavBGEpng::ReleaseBuffers() {
  // The swap gives the memory back at once, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_image);
  m_linesWritten = 0;
  m_writing = 0;
}

int32_t RavBGEpng::Open(int32_t mode) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    if (mode != 1) return kBadArgument;
    Reset();
    m_open = 1;  // the file is created at Finish
    return 0;
  });
}

int32_t RavBGEpng::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    // A close while writing writes the file (Finish) and answers its status.
    const int32_t finished = m_writing != 0 ? Finish() : 0;
    // Testing this after Finish does no harm: m_writing is set by WriteHeader on an open core, and
    // Reset clears both flags together.
    if (m_open == 0) return kNotOpen;
    Reset();
    return finished;
  });
}

int32_t RavBGEpng::SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) {
  if (image != 0) return kBadArgument;
  m_width = width;
  m_height = height;
  m_bits = bits;
  if (bits != 8 && bits != 24) return kBadArgument;
  const int32_t stride = RavZDIBStride(width, bits);
  if (width < 1 || height < 1 || stride < 0) return kBadArgument;
  m_lineBytes = stride;
  return 0;
}

int32_t RavBGEpng::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                int32_t* format, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, m_lineBytes, m_bits, 0);
}

int32_t RavBGEpng::SetProperty(int32_t type, const void* record, int32_t, int32_t image, int32_t selector) {
  // Other types are ignored and answered with 0, so a caller may send properties this core has no
  // use for.
  if (type != 5) return 0;
  if (record != nullptr) {
    RavBGResolution resolution;
    std::memcpy(&resolution, record, sizeof resolution);
    m_xPerMetre = RavBGConvertResolution(resolution.unit, resolution.x, 2);
    m_yPerMetre = RavBGConvertResolution(resolution.unit, resolution.y, 2);
  }
  return image != 0 || !IsSelector(selector) ? kBadArgument : 0;
}

int32_t RavBGEpng::GetProperty(int32_t type, void* out, int32_t which, int32_t, int32_t) {
  return RavBGAnswerNames(type, out, which, "png", "PNG [*.png]");
}

int32_t RavBGEpng::WriteHeader(int32_t image) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_writing != 0) return kAlreadyWriting;
    if (image != 0 || m_lineBytes <= 0 || m_height <= 0) return kBadArgument;
    ReleaseBuffers();
    // Multiplied in 64 bits so that the limit test sees the true size: lines of 90000 bytes and
    // 30000 rows give 2700000000, which is over 2147483647 and refused.
    const int64_t bytes = int64_t{m_lineBytes} * m_height;
    if (bytes > 0x7FFFFFFF) return kBadArgument;
    // Rows the caller never writes stay zero: palette index 0 in 8 bits, black in 24 bits.
    m_image.assign(static_cast<size_t>(bytes), 0);
    m_writing = 1;
    return 0;
  });
}

int32_t RavBGEpng::WriteLine(const void* row) {
  if (m_open == 0) return kNotOpen;
  if (m_writing == 0) return kNotReading;
  if (m_linesWritten >= m_height) return kPastEnd;
  if (row == nullptr) return kBadArgument;
  // Reads m_lineBytes bytes from the caller. The first row written becomes the top row of the PNG.
  std::memcpy(m_image.data() + size_t(m_linesWritten) * size_t(m_lineBytes), row, size_t(m_lineBytes));
  ++m_linesWritten;
  return 0;
}

int32_t RavBGEpng::Finish() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_writing == 0) return kNotWriting;
    // Cleared before the write, so that after a failure Close does not try to write the file
    // again.
    m_writing = 0;
    const int32_t status = WriteFile();
    ReleaseBuffers();
    return status;
  });
}

int32_t RavBGEpng::WriteFile() {
  RavZBGFio file;
  if (m_path.empty() || file.OpenWrite(m_path.c_str()) != 0) return kLibraryFailed;
  PngWrite s{};
  s.fio = &file;
  s.width = static_cast<png_uint_32>(m_width);
  s.height = static_cast<png_uint_32>(m_height);
  s.bits = m_bits;
  // Entries hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x00FF8000 gives 255,
  // 128, 0. Entries past the end of a short palette stay black from the zeroed s.
  for (size_t i = 0; i < 256 && i < m_palette.size(); ++i) {
    const uint32_t entry = m_palette[i];
    s.plte[i] = png_color{static_cast<png_byte>(entry >> 16), static_cast<png_byte>(entry >> 8),
                          static_cast<png_byte>(entry)};
  }
  s.xPerMetre = static_cast<png_uint_32>(m_xPerMetre);
  s.yPerMetre = static_cast<png_uint_32>(m_yPerMetre);
  s.image = m_image.data();
  s.lineBytes = static_cast<size_t>(m_lineBytes);
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, RavBGPngError, RavBGPngWarning);
  s.info = s.png != nullptr ? png_create_info_struct(s.png) : nullptr;
  s.row = static_cast<uint8_t*>(std::malloc(s.lineBytes));
  int32_t status = kLibraryFailed;
  if (s.png != nullptr && s.info != nullptr && s.row != nullptr) status = WriteJump(&s);
  // Reached after success and after a jump alike; an info pointer that is still null is accepted.
  if (s.png != nullptr) png_destroy_write_struct(&s.png, &s.info);
  std::free(s.row);
  // A failed close turns a successful write into a failure.
  if (file.Close() != 0 && status == 0) status = kLibraryFailed;
  return status;
}

// The line window of the buffered filter over random sources and requests:
// sources up to 40 x 40 pixels of 2 bytes, requests within 64 pixels of
// the source, margins 0 to 5 (or none set), fill pixel on or off, 0 to 3
// snapshot slots.  Every read ends without fault or hang, and every pixel
// delivered is the real one, the real one of the same parity nearest to a
// made-up position, or the fill pixel.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEImageServerFilterBuffer.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavZ/foundation/RavZByteReader.h"

namespace {

// Stops the run, naming the check that failed.
[[noreturn]] void Fail(int check) {
  std::fprintf(stderr, "line_window: check %d failed\n", check);
  std::abort();
}

uint16_t Sample(int32_t x, int32_t y) { return static_cast<uint16_t>(0x100 + y * 64 + x); }

class Source : public RavEImageServer {
 public:
  explicit Source(const RavZRect& image) : m_image(image) {}
  int32_t GetClassID() override { return 6010; }
  void GetImageRect(RavZRect* out) override { *out = m_image; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_BAYER; }
  int32_t GetBitsPerPixel() override { return 16; }
  int32_t GetBytesPerPixel() override { return 2; }
  void GetChannelBlack(RavZChannelInfo* out) override { *out = RavZChannelInfo{}; }
  void GetChannelInfo(RavZChannelInfo* out) override { *out = RavZChannelInfo{}; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress*) override {
    ClipRequestRect(&m_rect, rect, false);
    // The filter only ever asks for rows and columns of the image.
    if ((m_rect & m_image) != m_rect) Fail(1);
    m_y = m_rect.top;
    return 0;
  }
  int16_t GetLine(void* line) override {
    if (m_y >= m_rect.bottom) Fail(2);  // never past the rectangle
    if (line) {
      auto* p = static_cast<uint8_t*>(line);
      for (int32_t x = m_rect.left; x < m_rect.right; ++x, p += 2) {
        const uint16_t v = Sample(x, m_y);
        std::memcpy(p, &v, 2);
      }
    }
    ++m_y;
    return 0;
  }
  int16_t CloseSequentialRead() override { return 0; }

  RavZRect m_image, m_rect;
  int32_t m_y = 0;
};

class Stage : public RavEImageServerFilterBuffer {
 public:
  int32_t GetClassID() override { return 3998; }
};

int32_t Parity(int32_t v, int32_t lo, int32_t hi) {
  if (v < lo) return lo + ((lo - v) & 1);
  if (v >= hi) return hi - 2 + ((v - hi) & 1);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RavZByteReader r(data, size);
  const int32_t w = r.u8() % 41, h = r.u8() % 41;
  const int32_t ox = static_cast<int8_t>(r.u8()) % 8, oy = static_cast<int8_t>(r.u8()) % 8;
  const RavZRect image(ox, oy, ox + w, oy + h);
  const int32_t left = ox + static_cast<int32_t>(r.u8() % 169) - 64;
  const int32_t top = oy + static_cast<int32_t>(r.u8() % 169) - 64;
  const RavZRect request(left, top, left + 1 + r.u8() % 40, top + 1 + r.u8() % 40);
  const uint8_t marginByte = r.u8();
  const bool fill = (r.u8() & 1) != 0;
  const int32_t slots = r.u8() % 4;

  RavZObjContainer<RavEImageServer> holder(new Source(image));
  Stage stage;
  stage.SetSource(holder);
  if (marginByte < 216) stage.SetWindowMargins(marginByte % 6, (marginByte / 6) % 6, slots);
  const uint8_t fillBytes[2] = {0xCD, 0xAB};
  if (fill) stage.SetFillPixel(fillBytes);
  if (stage.OpenSequentialRead(&request, nullptr) != 0) {
    if (stage.CloseSequentialRead() != -1) Fail(3);
    return 0;
  }
  const int32_t width = request.Width();
  std::vector<uint16_t> line(static_cast<size_t>(width));
  for (int32_t y = request.top; y < request.bottom; ++y) {
    std::fill(line.begin(), line.end(), uint16_t{0x5A5A});
    if (stage.GetLine(line.data()) != 0) Fail(4);
    const bool rowInside = y >= image.top && y < image.bottom;
    for (int32_t x = request.left; x < request.right; ++x) {
      const bool inside = rowInside && x >= image.left && x < image.right;
      const uint16_t got = line[static_cast<size_t>(x - request.left)];
      uint16_t expected;
      if (!stage.IsWindowed() && !inside)
        expected = 0x5A5A;  // a plain read leaves columns off the source alone
      else if (fill && !inside)
        expected = 0xABCD;
      else
        expected = Sample(Parity(x, image.left, image.right), Parity(y, image.top, image.bottom));
      if (got != expected) Fail(5);
    }
    if (marginByte < 216 && slots > 0 && stage.IsWindowed() && !stage.GetWindowSnapshot(1)) Fail(6);
  }
  if (stage.CloseSequentialRead() != 0) Fail(7);
  return 0;
}

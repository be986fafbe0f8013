// The white-balance scan, object marking and estimator over hostile scan
// images: the bytes choose the layout (format, phase, size up to 256 x 256,
// stride, saturation), the grid and steps, up to eight object rectangles,
// the scene brightness and the pixels.  Every run ends with a status; the
// pixel block is exactly stride x height, so a read past it shows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZWBCalc.h"
#include "awb/RavKAWBFactTbl.h"

namespace {

// Drives one pass of the scan pipeline per input. The reader takes the parameters from the front
// of the input in a fixed order, and the bytes left over become the pixels, so adding or
// reordering a read changes what an existing input means. A successful scan fills the info object,
// which the marking step and then two estimator calls work on. The fact table is the only state
// shared between runs.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Past the end this gives 0 and leaves the position alone, so it never exceeds size and short
  // inputs still yield a full parameter set.
  uint8_t u8() { return at < size ? data[at++] : 0; }
  uint16_t u16() {
    // The low byte is read in its own statement because C++ does not fix the evaluation order of
    // the operands of |.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
};

// A fact table built once from the built-in estimate for a fixed camera.
struct FuzzCamera {
  FuzzCamera() {
    RavZVector2 primaries[3], white;
    RavZColorCIE::GetSRGBPrimaries(primaries, &white);
    const double reference[2] = {2.0, 1.6};
    RavKAWBEstimate estimate;
    if (calc.Setup(reference, 5500.0, 0.0, primaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                   nullptr, nullptr, nullptr) != 0 ||
        estimate.MakeUpIlluminants() != 0 || table.Make(&calc, &estimate, nullptr, nullptr) != 0) {
      std::abort();
    }
  }
  RavZWBCalc calc;
  RavKAWBFactTbl table;
};

const RavKAWBFactTbl* FuzzFactTable() {
  // Built on the first call and never deleted, so the returned pointer stays valid for the whole
  // process.
  static FuzzCamera* camera = new FuzzCamera;
  return &camera->table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  Bytes in{data, size};
  static const int32_t kFormats[4] = {kRavKCAWBFormat8, kRavKCAWBFormat12, kRavKCAWBFormat16, kRavKCAWBFormatRGB};
  const int32_t format = kFormats[in.u8() & 3];
  const int32_t phase = static_cast<int32_t>(in.u8() % 5) - 1;
  const int32_t width = 1 + in.u8();
  const int32_t height = 1 + in.u8();
  const int32_t stride0 = format == kRavKCAWBFormat12 ? (width + 1) / 2 * 3 : RavBImageDescStride(format, width);
  // Shifts the computed stride by -3 to +12 bytes, so rows can be too short or padded.
  const int32_t stride = stride0 + static_cast<int32_t>(in.u8() % 16) - 3;
  const int32_t level = 1 + (in.u16() % 5000);
  const int32_t saturation = in.u16() % 4200;
  const int32_t division = in.u8() % 81;
  const int32_t stepX = in.u8() % 5;
  const int32_t stepY = in.u8() % 5;
  const int32_t aPercent = in.u8() % 111;
  const int32_t channel = in.u8() % 9;
  _RAVKCAWB_AS_SHOT_INFO shot;
  // A signed byte in eighths, -16 to 15.875: 0xF8 is -8 and gives -1.0.
  shot.bv = static_cast<double>(static_cast<int8_t>(in.u8())) / 8;
  shot.flash = (in.u8() & 1) ? 101 : 100;
  const int32_t rectCount = in.u8() % 9;
  std::vector<_RAVZRECT> rects(static_cast<size_t>(rectCount));
  for (_RAVZRECT& r : rects) {
    // Signed 16-bit edges are left unordered, so a rectangle may be inverted, empty or outside the
    // image.
    r.left = static_cast<int16_t>(in.u16());
    r.top = static_cast<int16_t>(in.u16());
    r.right = static_cast<int16_t>(in.u16());
    r.bottom = static_cast<int16_t>(in.u16());
  }
  // Must precede the cast to size_t, where a negative stride would turn huge. A 12-bit image of
  // width 1 has stride0 3, and a shift of -3 makes it 0.
  if (stride <= 0) return 0;
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]);
  const size_t rest = in.at < size ? size - in.at : 0;
  for (size_t i = 0; i < bytes; ++i) pixels[i] = rest ? data[in.at + i % rest] : static_cast<uint8_t>(i * 7);
  uint16_t map[256];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint16_t>(i * 16);

  RAVKCAWB_SCAN_IMAGE image;
  RavBSetImageDesc(&image, format, phase, width, height, stride, level, saturation, pixels.get(),
                   format == kRavKCAWBFormat8 ? map : nullptr);
  RavKAWBScanInfo info;
  // A division of 0 allocates a 1 x 1 grid, while the scan below still receives the 0.
  if (info.Alloc(division > 0 ? division : 1, division > 0 ? division : 1, level, "fuzz") != 0) return 0;
  RAVKCAWB_DEBUG_INFO debug;
  const int32_t st = RavKCAWB_Scan(&info, &image, division, stepX, stepY, aPercent, channel, &shot, &debug);
  if (st != 0 && st != RAVZ_ST_AWB_BAD_ARGUMENT && st != RAVZ_ST_AWB_NO_BLOCK && st != RAVZ_ST_AWB_NOT_PROVIDED) {
    std::abort();
  }
  if (st != 0) return 0;
  RAVKCAWB_MARK_REQUEST request;
  request.image = RavZRect(0, 0, width, height);
  request.count = rectCount;
  request.rects = rects.data();
  // Unlike the scan, marking has no accepted error status: whatever the rectangles, it must return
  // 0.
  if (RavKCAWB_MarkAreas(&info, &request) != 0) std::abort();
  double gains[2] = {0, 0}, confidence = 0;
  const double reference[2] = {2.0, 1.6};
  const int16_t r = RavKAWB::Calc1(gains, &confidence, &info, &shot, nullptr, reference, FuzzFactTable(), &debug);
  if (r != 0 && r != RAVZ_ST_AWB_BAD_ARGUMENT && r != RAVZ_ST_AWB_OUT_OF_GRID) std::abort();
  // Repeats the estimate with the optional pointers null; its status is ignored, so only a crash
  // or sanitizer report counts.
  RavKAWB::Calc1(gains, nullptr, &info, &shot, nullptr, nullptr, nullptr, nullptr);
  debug.SetScanInfo(&info);
  return 0;
}

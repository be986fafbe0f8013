// The line-stream zoom over hostile sizes, factors, starts, formats and
// modes.  The first bytes choose a source of up to 64 x 64 pixels, the output
// size (or the steps, or a scale), the starts, the format pairing and the
// mode; the rest are the source pixels.  Every output line is pulled, with
// skips and seeks mixed in, and every output byte is read.  Asking the
// source for a line past its end aborts: the zoom must never do that.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fastdevelop/RavFZoom.h"
#include "RavZ/foundation/RavZByteReader.h"

namespace {

struct Source {
  int32_t width = 0;
  int32_t height = 0;
  size_t rowBytes = 0;
  std::vector<uint8_t> pixels;
  int32_t next = 0;

  static int16_t Read(void* context, void* line) {
    auto* s = static_cast<Source*>(context);
    if (s->next >= s->height) abort();
    std::memcpy(line, s->pixels.data() + s->rowBytes * static_cast<size_t>(s->next), s->rowBytes);
    ++s->next;
    return 0;
  }
  static int16_t Rewind(void* context) {
    static_cast<Source*>(context)->next = 0;
    return 0;
  }
  static int32_t Skip(void* context, int32_t n) {
    auto* s = static_cast<Source*>(context);
    if (n > s->height - s->next) abort();
    s->next += n;
    return n;
  }
};

constexpr int32_t kFormats[][2] = {{8, 8},   {8, 16},  {24, 24}, {24, 48}, {48, 48},
                                   {48, 24}, {32, 32}, {32, 64}, {64, 64}, {64, 32}};
constexpr int32_t kModes[] = {0, 2, 4, 8, 10, 16, 32, 64, 128};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RavZByteReader r(data, size);
  Source src;
  src.width = r.u8() % 64 + 1;
  src.height = r.u8() % 64 + 1;
  const auto& formats = kFormats[r.u8() % 10];
  const uint8_t modeByte = r.u8();
  const int32_t mode = modeByte < 9 * 16 ? kModes[modeByte % 9] : modeByte;
  const uint8_t sizing = r.u8();
  const int32_t outWidth = r.u8() % 128 + 1;
  const int32_t outHeight = r.u8() % 128 + 1;
  const double xValue = (r.u16le() + 1) / 256.0;
  const double yValue = (r.u16le() + 1) / 256.0;
  const double xStart = r.u16le() / 256.0;
  const double yStart = r.u16le() / 256.0;
  const uint8_t flags = r.u8();
  const uint32_t opsSeed = r.u32le();

  const int32_t bpp = formats[0] / 8;
  src.rowBytes = static_cast<size_t>(src.width) * bpp;
  src.pixels.assign(src.rowBytes * static_cast<size_t>(src.height), 0);
  const uint64_t rest = r.remaining();
  for (size_t i = 0; rest > 0 && i < src.pixels.size(); ++i) src.pixels[i] = data[r.position() + i % rest];

  _RAVFIMAGEINFO in{};
  in.width = in.refWidth = src.width;
  in.height = in.refHeight = src.height;
  in.pixelFormat = formats[0];

  // An upstream 1:1 zoom may stand between the source and the zoom, which
  // then reads and skips through it.
  RavFZoom upstream;
  _RAVFAREAPARAM up{};
  const bool chained = (flags & 1) != 0;
  if (chained) {
    upstream.Init(nullptr);
    upstream.GetDefaultParam(&up);
    up.context = &src;
    up.outWidth = src.width;
    up.outHeight = src.height;
    if (upstream.Open(&in, nullptr, Source::Read, &up) != 0) return 0;
  }

  RavFZoom zoom;
  int32_t info[2] = {0, 0};
  zoom.Init(info);
  _RAVFAREAPARAM p{};
  zoom.GetDefaultParam(&p);
  p.outFormat = formats[1];
  p.mode = mode;
  p.context = &src;
  p.rewindFunc = (flags & 2) ? Source::Rewind : nullptr;
  p.skipFunc = (flags & 4) && !chained ? Source::Skip : nullptr;
  p.sourceStage = chained ? &upstream : nullptr;
  p.xStart = xStart;
  p.yStart = yStart;
  switch (sizing % 4) {
    case 0:  // sizes only: factors from the sizes
      p.outWidth = outWidth;
      p.outHeight = outHeight;
      break;
    case 1:  // explicit steps
      p.outWidth = outWidth;
      p.outHeight = outHeight;
      p.xStep = xValue;
      p.yStep = yValue;
      break;
    case 2:  // explicit sizes with a scale
      p.outWidth = outWidth;
      p.outHeight = outHeight;
      p.scale = xValue;
      break;
    default:  // size from the scale
      p.scale = xValue;
      break;
  }
  _RAVFIMAGEINFO out{};
  if (zoom.Open(&in, &out, chained ? nullptr : Source::Read, &p) != 0) return 0;
  // Sizes from a scale may be large: keep each input's work bounded.
  const int64_t lineBytes = int64_t{out.width} * (out.pixelFormat / 8);
  if (lineBytes > 1 << 16 || out.height > 1024) return 0;

  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  uint32_t state = opsSeed | 1;
  uint32_t sink = 0;
  const int32_t maxOps = out.height * 2 + 16;
  for (int32_t op = 0; op < maxOps && zoom.GetOutputLineCount() < out.height; ++op) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const uint32_t pick = state % 16;
    if (pick == 0) {
      zoom.SkipLines(static_cast<int32_t>(state >> 8) % 5);
    } else if (pick == 1) {
      zoom.SeekLine(static_cast<int32_t>(state >> 8) % (out.height + 2));
    } else if (zoom.GetLine(nullptr, line.data()) != 0) {
      break;
    }
    for (uint8_t b : line) sink += b;
  }
  zoom.Close();
  zoom.End();
  return static_cast<int>(sink & 0);
}

// Images in memory and a pull helper for the tests of the filter stages.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "RavE/pipeline/RavEImageServer.h"
#include "support/RavTestMemorySource.h"

// words 16-bit values per pixel, row-major.
struct TestPixels {
  int32_t width = 0;
  int32_t height = 0;
  int32_t words = 1;
  std::vector<uint16_t> v;

  static TestPixels Make(int32_t w, int32_t h, int32_t words,
                         const std::function<uint16_t(int32_t x, int32_t y, int32_t c)>& f) {
    TestPixels p;
    p.width = w;
    p.height = h;
    p.words = words;
    p.v.resize(static_cast<size_t>(w) * h * words);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int32_t c = 0; c < words; ++c) p.at(x, y, c) = f(x, y, c);
    return p;
  }
  uint16_t& at(int32_t x, int32_t y, int32_t c = 0) {
    return v[(static_cast<size_t>(y) * width + x) * words + c];
  }
  uint16_t at(int32_t x, int32_t y, int32_t c = 0) const {
    return v[(static_cast<size_t>(y) * width + x) * words + c];
  }
};

// A memory source of the pixels in the given format (2 bytes per word).
inline RavTestMemorySourceHolder SourceOf(const TestPixels& p, int32_t format) {
  return RavTestMemorySourceHolder(format, p.words * 2, p.width, p.height, p.v.data(), p.height);
}

// Opens rect on the stage, pulls every line (words per output pixel) and
// closes; the first failing status, or 0.
inline int16_t PullRect(RavEImageServer& stage, const RavZRect& rect, int32_t words, TestPixels* out) {
  out->width = rect.Width();
  out->height = rect.Height();
  out->words = words;
  out->v.assign(static_cast<size_t>(out->width) * out->height * words, 0);
  int16_t status = stage.OpenSequentialRead(&rect, nullptr);
  if (status != 0) return status;
  for (int32_t y = 0; y < out->height && status == 0; ++y)
    status = stage.GetLine(out->v.data() + static_cast<size_t>(y) * out->width * words);
  const int16_t closed = stage.CloseSequentialRead();
  return status != 0 ? status : closed;
}

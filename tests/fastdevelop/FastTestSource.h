// A line source for the fast-stage tests: serves the rows of an image held in
// memory, counts the calls, and can fail on one chosen line.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fastdevelop/RavFBase.h"

struct FastTestSource {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
  std::vector<uint8_t> pixels;  // height rows of width x bytesPerPixel bytes
  int32_t next = 0;             // next line served
  int32_t calls = 0;
  int32_t failLine = -1;        // answer failStatus when asked for this line
  int16_t failStatus = -5;

  FastTestSource(int32_t w, int32_t h, int32_t bpp) : width(w), height(h), bytesPerPixel(bpp) {
    pixels.assign(static_cast<size_t>(w) * h * bpp, 0);
  }
  size_t RowBytes() const { return static_cast<size_t>(width) * bytesPerPixel; }
  uint8_t* Row(int32_t y) { return pixels.data() + RowBytes() * y; }
  void Set16(int32_t x, int32_t y, int32_t c, uint16_t v) {
    std::memcpy(Row(y) + static_cast<size_t>(x) * bytesPerPixel + c * 2, &v, 2);
  }
  uint16_t Get16(int32_t x, int32_t y, int32_t c) {
    uint16_t v;
    std::memcpy(&v, Row(y) + static_cast<size_t>(x) * bytesPerPixel + c * 2, 2);
    return v;
  }

  _RAVFIMAGEINFO Info() const {
    _RAVFIMAGEINFO info{};
    info.width = info.refWidth = width;
    info.height = info.refHeight = height;
    info.pixelFormat = bytesPerPixel * 8;
    return info;
  }

  // The callback: context is the source itself.  Asking past the last line
  // is a test failure (answered with -99).
  static int16_t Read(void* context, void* line) {
    auto* s = static_cast<FastTestSource*>(context);
    ++s->calls;
    if (s->next == s->failLine) return s->failStatus;
    if (s->next >= s->height) return -99;
    std::memcpy(line, s->Row(s->next), s->RowBytes());
    ++s->next;
    return 0;
  }
  static int16_t Rewind(void* context) {
    static_cast<FastTestSource*>(context)->next = 0;
    return 0;
  }
  static int32_t Skip(void* context, int32_t n) {
    auto* s = static_cast<FastTestSource*>(context);
    const int32_t k = n < s->height - s->next ? n : s->height - s->next;
    s->next += k;
    return k;
  }
};

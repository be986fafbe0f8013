// Chains of fast development line stages for tests, fuzz targets and
// benchmarks: each stage pulls its source lines through the stage before it.
//
// A stage's GetLine takes a context that it hands to its source callback.
// Link k holds stage k and the context stage k's GetLine needs: the memory
// source's context for the first stage, link k - 1 for the others (whose
// callback, RavTestFastLink::Pull, asks stage k - 1 for its next line).
//
// Header-only: the fuzz targets and benchmarks link the engine targets and
// nothing of the test tree.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "fastdevelop/RavFBase.h"

struct RavTestFastLink {
  RavFBase* stage = nullptr;
  void* context = nullptr;  // what stage's GetLine passes to its source
  static int16_t Pull(void* link, void* line) {
    auto* l = static_cast<RavTestFastLink*>(link);
    return l->stage->GetLine(l->context, line);
  }
};

struct RavTestFastStep {
  RavFBase* stage;
  const void* param;    // null: the stage's defaults
  int32_t outFormat;    // pixel format of the stage's lines
};

// A memory image served line by line (any pixel format).
struct RavTestFastImage {
  _RAVFIMAGEINFO info{};
  std::vector<uint8_t> bytes;
  int32_t next = 0;

  RavTestFastImage() = default;
  RavTestFastImage(int32_t width, int32_t height, int32_t format) {
    info.width = info.refWidth = width;
    info.height = info.refHeight = height;
    info.pixelFormat = format;
    bytes.assign(RowBytes() * static_cast<size_t>(height), 0);
  }
  size_t RowBytes() const { return static_cast<size_t>(info.width) * RavFBytesPerPixel(info.pixelFormat); }
  uint8_t* Row(int32_t y) { return bytes.data() + RowBytes() * static_cast<size_t>(y); }
  uint16_t* Row16(int32_t y) { return reinterpret_cast<uint16_t*>(Row(y)); }
  template <class T>
  T* RowAs(int32_t y) {
    return reinterpret_cast<T*>(Row(y));
  }
  static int16_t Read(void* context, void* line) {
    auto* s = static_cast<RavTestFastImage*>(context);
    if (s->next >= s->info.height) return -99;
    std::memcpy(line, s->Row(s->next), s->RowBytes());
    ++s->next;
    return 0;
  }
};

// Opens the steps over the source, pulls every line of the last into *out
// (its format in out->info; the lines pre-filled with fill), closes every
// stage.  The first failing status is answered.
inline int16_t RavTestFastRun(RavTestFastImage& source, const std::vector<RavTestFastStep>& steps,
                              RavTestFastImage* out, uint8_t fill = 0) {
  source.next = 0;
  std::vector<RavTestFastLink> links(steps.size());
  _RAVFIMAGEINFO info = source.info;
  int16_t status = 0;
  size_t opened = 0;
  for (size_t k = 0; k < steps.size() && status == 0; ++k) {
    links[k].stage = steps[k].stage;
    links[k].context = k == 0 ? static_cast<void*>(&source) : static_cast<void*>(&links[k - 1]);
    status = steps[k].stage->Open(&info, nullptr, k == 0 ? &RavTestFastImage::Read : &RavTestFastLink::Pull,
                                  steps[k].param);
    if (status == 0) ++opened;
    info.pixelFormat = steps[k].outFormat;
  }
  if (status == 0 && out) {
    *out = RavTestFastImage(info.width, info.height, info.pixelFormat);
    out->info = info;
    std::memset(out->bytes.data(), fill, out->bytes.size());
    for (int32_t y = 0; y < info.height && status == 0; ++y)
      status = links.back().stage->GetLine(links.back().context, out->Row(y));
  }
  for (size_t k = 0; k < opened; ++k) steps[k].stage->Close();
  return status;
}

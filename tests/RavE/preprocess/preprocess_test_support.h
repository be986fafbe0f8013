// Fixtures of the pre-processing stage tests: images in memory as sources,
// a pull of a whole pass, and typed views of the lines that come out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPixelFormat.h"
#include "support/RavTestMemorySource.h"

// An image of 16-bit samples, `channels` per pixel (1 Bayer, 3 BGR48 or
// dual-pixel, 7 for the 4010 record), row-major.
struct TestImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 1;
  std::vector<uint16_t> v;

  TestImage() = default;
  TestImage(int32_t w, int32_t h, int32_t c, uint16_t fill = 0)
      : width(w), height(h), channels(c), v(static_cast<size_t>(w) * h * c, fill) {}
  template <class F>
  static TestImage Make(int32_t w, int32_t h, int32_t c, F f) {
    TestImage img(w, h, c);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int32_t k = 0; k < c; ++k) img.at(x, y, k) = static_cast<uint16_t>(f(x, y, k));
    return img;
  }
  uint16_t& at(int32_t x, int32_t y, int32_t c = 0) {
    return v[(static_cast<size_t>(y) * width + x) * channels + c];
  }
  uint16_t at(int32_t x, int32_t y, int32_t c = 0) const {
    return v[(static_cast<size_t>(y) * width + x) * channels + c];
  }
};

// A memory source that adds its class id to the chain key and leaves the
// region key and rectangle as they are, so the stage above shows its own
// widening.
class KeyedMemorySource : public RavTestMemorySource {
 public:
  using RavTestMemorySource::RavTestMemorySource;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey*, RavZRect*) override {
    if (!key) return -1;
    key->AddInt32(static_cast<uint32_t>(GetClassID()));
    return 0;
  }
};

// A memory source over an image, held in a container.
struct ImageSource {
  ImageSource(const TestImage& img, int32_t format, int32_t bayer = 0, uint16_t white = 65535)
      : source(new KeyedMemorySource(format, img.channels * 2, img.width, img.height, img.v.data(), img.height)) {
    container.SetObject(source);
    source->SetBayer(bayer);
    source->SetWhite(white, white, white, white);
  }
  RavTestMemorySource* operator->() { return source; }
  KeyedMemorySource* source;
  RavZObjContainer<RavEImageServer> container;
};

// Pulls rect (the stage's image when null) and returns its bytes; status
// receives the first failure (or the close's status).
inline std::vector<uint8_t> PullBytes(RavEImageServer& stage, const RavZRect* rect = nullptr,
                                      int16_t* status = nullptr) {
  RavZRect r;
  if (rect)
    r = *rect;
  else
    stage.GetImageRect(&r);
  const size_t lineBytes = static_cast<size_t>(r.Width()) * static_cast<size_t>(stage.GetBytesPerPixel());
  std::vector<uint8_t> out(lineBytes * static_cast<size_t>(r.Height()), 0xCD);
  int16_t st = stage.OpenSequentialRead(&r, nullptr);
  if (st == 0) {
    for (int32_t y = 0; y < r.Height() && st == 0; ++y) st = stage.GetLine(out.data() + lineBytes * y);
    const int16_t closed = stage.CloseSequentialRead();
    if (st == 0) st = closed;
  }
  if (status) *status = st;
  return out;
}

// The pull as an image of 16-bit samples with `channels` per pixel.
inline TestImage Pull(RavEImageServer& stage, int32_t channels, const RavZRect* rect = nullptr) {
  RavZRect r;
  if (rect)
    r = *rect;
  else
    stage.GetImageRect(&r);
  int16_t status = -99;
  const std::vector<uint8_t> bytes = PullBytes(stage, &r, &status);
  EXPECT_EQ(status, 0);
  TestImage img(r.Width(), r.Height(), channels);
  if (status == 0 && bytes.size() == img.v.size() * 2) std::memcpy(img.v.data(), bytes.data(), bytes.size());
  return img;
}

// Records of a working format, as pulled.
template <class Record>
std::vector<Record> PullRecords(RavEImageServer& stage, const RavZRect* rect = nullptr) {
  int16_t status = -99;
  const std::vector<uint8_t> bytes = PullBytes(stage, rect, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stage.GetBytesPerPixel(), static_cast<int32_t>(sizeof(Record)));
  std::vector<Record> out(bytes.size() / sizeof(Record));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Record));
  return out;
}

// A stage held in a container, so that a following stage can take it as
// its source.
template <class T>
struct Held {
  Held() : stage(new T) { container.SetObject(stage); }
  T* operator->() { return stage; }
  T& operator*() { return *stage; }
  T* stage;
  RavZObjContainer<RavEImageServer> container;
};

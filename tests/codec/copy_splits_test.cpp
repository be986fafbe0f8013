// The codec's road with the settings a client can give: each development
// copied out in one call and in bands of an odd height, at every reduction
// and turn of the transform, under every thread setting of the engine, gives
// the bytes of the first (one pipeline thread, no line jobs, one call).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "frontend_test_support.h"
#include "support/RavTestDetailedKvrScene.h"
#include "support/RavTestPlainSimd.h"
#include "support/RavTestThreadService.h"

namespace {

class CodecCopySplits : public CodecFrontEnd {};

struct CopySplitsRow {
  const char* name;
  std::function<HRESULT(IWICDevelopRaw*)> settings;
  uint16_t orientation = 1;
};

struct CopySplitsThreads {
  int32_t processors;
  bool service;
  int32_t workers;     // 0: no thread service
  bool plain = false;  // the plain twins of the SIMD kernels
};

// The picture at 1 / factor and turned, copied whole (band 0) or in bands of
// the given height; empty when a call fails.
std::vector<uint16_t> CopyTurned(IWICBitmapSourceTransform* transform, UINT factor, WICBitmapTransformOptions turn,
                                 UINT band) {
  UINT w = 0, h = 0;
  IWICBitmapFrameDecode* frame = nullptr;
  if (transform->QueryInterface(IID_IWICBitmapFrameDecode, reinterpret_cast<void**>(&frame)) != S_OK) return {};
  frame->GetSize(&w, &h);
  frame->Release();
  if (factor > 1) {
    w /= factor;
    h /= factor;
    if (transform->GetClosestSize(&w, &h) != S_OK) return {};
  }
  const bool swap = turn == WICBitmapTransformRotate90 || turn == WICBitmapTransformRotate270;
  const UINT ow = swap ? h : w, oh = swap ? w : h;
  std::vector<uint16_t> pixels(size_t{ow} * oh * 3);
  if (band == 0) {
    if (transform->CopyPixels(nullptr, w, h, nullptr, turn, ow * 6, ow * oh * 6,
                              reinterpret_cast<BYTE*>(pixels.data())) != S_OK)
      return {};
    return pixels;
  }
  for (UINT y = 0; y < oh; y += band) {
    const UINT rows = std::min(band, oh - y);
    const WICRect r = {0, static_cast<INT>(y), static_cast<INT>(ow), static_cast<INT>(rows)};
    if (transform->CopyPixels(&r, w, h, nullptr, turn, ow * 6, rows * ow * 6,
                              reinterpret_cast<BYTE*>(pixels.data() + size_t{y} * ow * 3)) != S_OK)
      return {};
  }
  return pixels;
}

TEST_F(CodecCopySplits, EveryCopyOfEveryThreadSettingIsTheFirst) {
  const CopySplitsRow rows[] = {
      {"as shot", {}},
      {"sharpness", [](IWICDevelopRaw* raw) { return raw->SetSharpness(1.0); }},
      {"noise reduction", [](IWICDevelopRaw* raw) { return raw->SetNoiseReduction(0.0); }},
      {"tone and colour",
       [](IWICDevelopRaw* raw) {
         HRESULT hr = raw->SetContrast(1.0);
         if (SUCCEEDED(hr)) hr = raw->SetSaturation(0.5);
         if (SUCCEEDED(hr)) hr = raw->SetGamma(1.8);
         if (SUCCEEDED(hr)) hr = raw->SetExposureCompensation(0.7);
         if (SUCCEEDED(hr)) hr = raw->SetWhitePointKelvin(3800);
         return hr;
       }},
      {"rotation setting", [](IWICDevelopRaw* raw) { return raw->SetRotation(90); }},
      {"file orientation", {}, 6},
  };
  constexpr CopySplitsThreads kThreads[] = {
      {1, true, 0}, {8, false, 0}, {8, true, 1}, {8, true, 4}, {8, true, 4, true}};
  constexpr UINT kFactors[] = {1, 2, 4, 8};
  constexpr WICBitmapTransformOptions kTurns[] = {WICBitmapTransformRotate0, WICBitmapTransformRotate90,
                                                  WICBitmapTransformRotate180, WICBitmapTransformRotate270};
  std::vector<uint16_t> plain;  // the as-shot picture, full size, upright
  for (const CopySplitsRow& row : rows) {
    const std::vector<uint8_t> bytes = RavTestDetailedSceneFile(row.orientation);
    // The first copies, per reduction and turn.
    std::vector<std::vector<uint16_t>> first;
    for (const CopySplitsThreads& t : kThreads) {
      RavEInitDevelopThreadDefaults(t.processors, t.service);
      const RavTestPlainSimdScope simd(t.plain);
      std::unique_ptr<RavTestThreadService> threads;
      if (t.workers > 0) {
        threads = std::make_unique<RavTestThreadService>(t.workers);
        ASSERT_TRUE(threads->IsStarted());
      }
      const std::string where = std::string(row.name) + ", " + std::to_string(t.processors) + " processors, " +
                                std::to_string(t.workers) + " workers" + (t.plain ? ", plain kernels" : "");
      OpenFile file(bytes);
      ASSERT_EQ(file.initialize, S_OK) << where;
      if (row.settings) {
        ASSERT_EQ(row.settings(file.raw.p), S_OK) << where;
      }
      ComPtr<IWICBitmapSourceTransform> transform;
      ASSERT_EQ(file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out()), S_OK) << where;
      size_t index = 0;
      for (const UINT factor : kFactors) {
        for (const WICBitmapTransformOptions turn : kTurns) {
          const std::string at = where + ", 1/" + std::to_string(factor) + ", turn " + std::to_string(turn);
          for (const UINT band : {0u, 37u}) {
            const std::vector<uint16_t> pixels = CopyTurned(transform.p, factor, turn, band);
            ASSERT_FALSE(pixels.empty()) << at << ", bands of " << band;
            if (index == first.size()) {
              first.push_back(pixels);
            } else {
              EXPECT_TRUE(pixels == first[index]) << at << ", bands of " << band;
            }
          }
          ++index;
        }
      }
      // A development of its own for each reduction.
      EXPECT_GE(file.Frame()->DevelopCount(), static_cast<int32_t>(std::size(kFactors))) << where;
    }
    if (plain.empty()) {
      plain = first[0];
    } else {
      EXPECT_FALSE(first[0] == plain) << row.name << " changes nothing";
    }
  }
  RavEInitDevelopThreadDefaults(8, false);
}

}  // namespace

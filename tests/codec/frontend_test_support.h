// Shared set-up of the front-end tests: the module attached per suite, and
// helpers that open a decoder and its frame over a fixture stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZDecodedImageLimit.h"
#include "codec/KVRCodecModule.h"
#include "codec/KVRDecoder.h"
#include "codec/KVRRawFrameDecode.h"
#include "support/RavTestTempDir.h"
#include "support/kvr_builder.h"

// The base of the front-end suites: the module attached for the suite (the
// engine started in a temporary folder, a registry file of its own), as a
// host process has it, and detached after it.
class CodecFrontEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* tmp = std::getenv("TMPDIR");
    s_tmp = tmp ? tmp : "";
    s_dir = new RavTestTempDir();
    setenv("TMPDIR", s_dir->path().c_str(), 1);
    setenv("KVR_REGISTRY_FILE", s_dir->file("registry.reg").c_str(), 1);
    ASSERT_TRUE(KVRModuleProcessAttach(nullptr));
  }
  static void TearDownTestSuite() {
    KVRModuleProcessDetach();
    unsetenv("KVR_REGISTRY_FILE");
    if (s_tmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", s_tmp.c_str(), 1);
    delete s_dir;
    s_dir = nullptr;
  }

 private:
  static inline RavTestTempDir* s_dir = nullptr;
  static inline std::string s_tmp;
};

inline IStream* KvrStream(const std::vector<uint8_t>& bytes, const wchar_t* name = L"x.kvr") {
  IStream* s = nullptr;
  EXPECT_EQ(RavPlatformCreateNamedMemoryStream(bytes.data(), bytes.size(), name, &s), S_OK);
  return s;
}

template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { Reset(); }
  void Reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T** operator&() {
    Reset();
    return &p;
  }
  void** Out() { return reinterpret_cast<void**>(&*this); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A decoder initialised over the file, and its frame.
struct OpenFile {
  ComPtr<IStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICDevelopRaw> raw;
  HRESULT initialize = E_FAIL;

  explicit OpenFile(const std::vector<uint8_t>& bytes, const wchar_t* name = L"x.kvr") {
    stream.p = KvrStream(bytes, name);
    EXPECT_EQ(KVRCreateDecoder(IID_IWICBitmapDecoder, decoder.Out()), S_OK);
    initialize = decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(initialize)) {
      EXPECT_EQ(decoder->GetFrame(0, &frame), S_OK);
      EXPECT_EQ(frame->QueryInterface(IID_IWICDevelopRaw, raw.Out()), S_OK);
    }
  }
  KVRRawFrameDecode* Frame() const { return static_cast<KVRRawFrameDecode*>(static_cast<IWICDevelopRaw*>(raw.p)); }
  // The whole output as 16-bit words (R, G, B).
  std::vector<uint16_t> Copy(HRESULT* status = nullptr, const WICRect* rect = nullptr) {
    UINT w = 0, h = 0;
    frame->GetSize(&w, &h);
    if (rect) {
      w = static_cast<UINT>(rect->Width);
      h = static_cast<UINT>(rect->Height);
    }
    std::vector<uint16_t> pixels(static_cast<size_t>(w) * h * 3);
    const HRESULT hr = frame->CopyPixels(rect, w * 6, w * h * 6, reinterpret_cast<BYTE*>(pixels.data()));
    if (status) *status = hr;
    else EXPECT_EQ(hr, S_OK);
    return pixels;
  }
};

// The decode of the whole picture at 1 / factor, with the settings given
// (none: as shot): the decoder's status from initialising to copying, and
// the pixels (R, G, B words) when it decodes.
struct DecodedFile {
  HRESULT hr = E_FAIL;
  std::vector<uint16_t> pixels;
  UINT width = 0, height = 0;
};
inline DecodedFile DecodeFile(const std::vector<uint8_t>& bytes, UINT factor,
                              const std::function<HRESULT(IWICDevelopRaw*)>& settings = {}) {
  DecodedFile out;
  OpenFile file(bytes);
  out.hr = file.initialize;
  if (FAILED(out.hr)) return out;
  if (settings) out.hr = settings(file.raw.p);
  if (FAILED(out.hr)) return out;
  UINT w = 0, h = 0;
  out.hr = file.frame->GetSize(&w, &h);
  ComPtr<IWICBitmapSourceTransform> transform;
  if (SUCCEEDED(out.hr)) out.hr = file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out());
  if (SUCCEEDED(out.hr) && factor > 1) {
    // The sides W / factor and H / factor ask for that reduction.
    w /= factor;
    h /= factor;
    out.hr = transform->GetClosestSize(&w, &h);
  }
  if (FAILED(out.hr)) return out;
  out.pixels.resize(static_cast<size_t>(w) * h * 3);
  out.hr = transform->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6, w * h * 6,
                                 reinterpret_cast<BYTE*>(out.pixels.data()));
  if (FAILED(out.hr)) {
    out.pixels.clear();
  } else {
    out.width = w;
    out.height = h;
  }
  return out;
}

inline double Mean(const std::vector<uint16_t>& v) {
  double sum = 0;
  for (uint16_t x : v) sum += x;
  return v.empty() ? 0 : sum / v.size();
}

// A whole file through the codec in one of two routes, chosen by the
// input's size so that every file and its mutations take both:
// - odd sizes, the decoder as a client opens it: the capability query,
//   Initialize (which develops the frame, its thumbnail, the preview and the
//   thumbnail), the frame, its thumbnail and the preview;
// - even sizes, a frame of its own: Initialize (the frame and its
//   thumbnail), the closest size at an eighth and one copy of every pixel.
// Every development costs a fixed amount whatever the image's size, so the
// five developments of the whole road split over two routes (four and
// three) give about half as many again executions.  Both routes read the
// settings blob of tag 60728 (also the input's first 96 bytes read as one).
// Inputs above 1 MB are skipped; the decoded-image limit is 256 KiB (the
// seeds are 64 x 32 frames, 12 KiB), so a mutated size cannot make a run
// develop a large image.  The seeds come in pairs, name.kvr and
// name_frame.kvr (one zero byte more), so that each takes both routes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "codec/KVRDecoder.h"
#include "codec/KVRRawFrameDecode.h"
#include "codec/KVRRawSettings.h"
#include "fuzz/RavFuzzCodecAttach.h"
#include "fuzz/RavFuzzPlainSchedule.h"

namespace {

constexpr uint32_t kImageLimit = 256u << 10;

volatile uint32_t g_sink = 0;

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The decoder as a client opens it; no pixels are copied.
void ThroughDecoder(IStream* stream) {
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICBitmapSource* picture = nullptr;
  DWORD capability = 0;
  if (SUCCEEDED(KVRCreateDecoder(IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder))) &&
      SUCCEEDED(decoder->QueryCapability(stream, &capability)) &&
      SUCCEEDED(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame))) {
    UINT w = 0, h = 0;
    frame->GetSize(&w, &h);
    g_sink = g_sink + w + h;
    if (SUCCEEDED(frame->GetThumbnail(&picture))) Release(picture);
    if (SUCCEEDED(decoder->GetPreview(&picture))) Release(picture);
  }
  Release(frame);
  Release(decoder);
}

// A frame of its own: the pixels at an eighth, every byte read.
void ThroughFrame(IStream* stream) {
  auto* frame = new (std::nothrow) KVRRawFrameDecode();
  if (frame == nullptr) return;
  UINT w = 0, h = 0;
  if (SUCCEEDED(frame->Initialize(stream, nullptr)) && SUCCEEDED(frame->GetSize(&w, &h))) {
    w /= 9;
    h /= 9;
    frame->GetClosestSize(&w, &h);
    const uint64_t bytes = static_cast<uint64_t>(w) * 6 * h;
    if (bytes > 0 && bytes <= kImageLimit) {
      std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
      if (SUCCEEDED(frame->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6,
                                      static_cast<UINT>(bytes), pixels.data()))) {
        uint32_t sum = 0;
        for (uint8_t b : pixels) sum += b;
        g_sink = g_sink + sum;
      }
    }
    IWICBitmapSource* thumbnail = nullptr;
    if (SUCCEEDED(frame->GetThumbnail(&thumbnail))) Release(thumbnail);
  }
  frame->Release();
}

}  // namespace

// A run develops the whole chain: the plain schedule (RavFuzzPlainSchedule.h)
// gives about twice the executions.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { return RavFuzzPlainSchedule(argc, argv); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool attached = RavFuzzAttachCodec("kvr_decoder_fuzz", kImageLimit);
  if (!attached || size > (1u << 20)) return 0;
  if (size >= kKVRSettingsBlobBytes) {
    KVRRawSettings asShot, read;
    read.ReadBlob(data, asShot);
    g_sink = g_sink + read.kelvin + static_cast<uint32_t>(KVRRotationIndex(read.rotation));
  }
  IStream* stream = nullptr;
  if (RavPlatformCreateNamedMemoryStream(data, size, L"f.kvr", &stream) != S_OK) return 0;
  if (size % 2 == 1)
    ThroughDecoder(stream);
  else
    ThroughFrame(stream);
  Release(stream);
  return 0;
}

// A whole file through the codec as a client drives it: a memory stream
// named "f.kvr", the capability query, Initialize, the closest size at an
// eighth, one copy of every pixel, the thumbnail and preview, and the
// settings blob of tag 60728 (also the input's first 96 bytes read as one).
// Inputs above 1 MB are skipped; the decoded-image limit is 64 MiB.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZDecodedImageLimit.h"
#include "codec/KVRCodecModule.h"
#include "codec/KVRDecoder.h"
#include "codec/KVRRawSettings.h"

namespace {

volatile uint32_t g_sink = 0;

void Detach() { KVRModuleProcessDetach(); }

bool Attach() {
  // A folder of our own for the engine's section files.
  static std::string folder = "/tmp/kvr_decoder_fuzz_" + std::to_string(::getpid());
  setenv("TMPDIR", folder.c_str(), 1);
  std::system(("mkdir -p " + folder).c_str());
  if (!KVRModuleProcessAttach(nullptr)) return false;
  RavZSetDecodedImageLimit(64u << 20);
  std::atexit(Detach);
  return true;
}

template <class T>
void Release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool attached = Attach();
  if (!attached || size > (1u << 20)) return 0;
  if (size >= kKVRSettingsBlobBytes) {
    KVRRawSettings asShot, read;
    read.ReadBlob(data, asShot);
    g_sink = g_sink + read.kelvin + static_cast<uint32_t>(KVRRotationIndex(read.rotation));
  }
  IStream* stream = nullptr;
  if (RavPlatformCreateNamedMemoryStream(data, size, L"f.kvr", &stream) != S_OK) return 0;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICBitmapSourceTransform* transform = nullptr;
  IWICBitmapSource* picture = nullptr;
  DWORD capability = 0;
  if (SUCCEEDED(KVRCreateDecoder(IID_IWICBitmapDecoder, reinterpret_cast<void**>(&decoder))) &&
      SUCCEEDED(decoder->QueryCapability(stream, &capability)) &&
      SUCCEEDED(decoder->Initialize(stream, WICDecodeMetadataCacheOnDemand)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame))) {
    UINT w = 0, h = 0;
    if (SUCCEEDED(frame->QueryInterface(IID_IWICBitmapSourceTransform, reinterpret_cast<void**>(&transform))) &&
        SUCCEEDED(frame->GetSize(&w, &h))) {
      w /= 9;
      transform->GetClosestSize(&w, &h);
      const uint64_t bytes = static_cast<uint64_t>(w) * 6 * h;
      if (bytes > 0 && bytes <= (64u << 20)) {
        std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
        if (SUCCEEDED(frame->CopyPixels(nullptr, w * 6, static_cast<UINT>(bytes), pixels.data()))) {
          uint32_t sum = 0;
          for (uint8_t b : pixels) sum += b;
          g_sink = g_sink + sum;
        }
      }
    }
    if (SUCCEEDED(frame->GetThumbnail(&picture))) Release(picture);
    if (SUCCEEDED(decoder->GetPreview(&picture))) Release(picture);
  }
  Release(transform);
  Release(frame);
  Release(decoder);
  Release(stream);
  return 0;
}

// A whole DNG file through the DNG input: the format checker's header test
// and probe, the opening for the pixel type the last byte chooses (-2, 16,
// 17 or 48), a pass over every row, one from row 7 at an odd column, the
// embedded picture of every flag word and the raw-read parameters.  Every
// delivered sample is read, so uninitialised output shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <stdlib.h>

#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZStorage.h"
#include "host/RavXTccbHost.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "fuzz/RavFuzzTempFolder.h"

namespace {

// Enough rows and columns to explore the structure, not the memory.
constexpr int64_t kDngMaxSamples = int64_t{1} << 20;

volatile uint32_t g_dngSink = 0;

bool StartDngInput() {
  const std::string& folder = RavFuzzTempFolder("fuzz_dng_input");
  if (folder.empty()) std::abort();
  if (RavXTccbHost::Begin(0x3200000, 16 << 20, folder.c_str(), true, true, 0x10000000, 65536, -1) != 0) std::abort();
  static RavEImageInfo prototype;
  RavESetPrototypeImageInfo(&prototype);
  RavZDecodeLimits limits;
  limits.maxPixels = kDngMaxSamples;
  limits.maxBytes = 8 * kDngMaxSamples;
  RavZSetDefaultDecodeLimits(limits);
  return true;
}

void DngPass(RavEImageServer& stage, const RavZRect* rect) {
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    stage.GetImageRect(&r);
  }
  if (r.IsEmpty()) return;
  const int32_t channels = stage.GetBytesPerPixel() / 2 > 0 ? stage.GetBytesPerPixel() / 2 : 1;
  std::vector<uint16_t> line(static_cast<size_t>(r.Width()) * channels);
  if (stage.OpenSequentialRead(&r, nullptr) != 0) return;
  uint32_t sum = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    if (stage.GetLine(line.data()) != 0) break;
    for (uint16_t v : line) sum += v;
  }
  stage.CloseSequentialRead();
  g_dngSink = g_dngSink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static const bool ready = StartDngInput();
  (void)ready;
  static constexpr int32_t kDngFormats[4] = {-2, 16, 17, 48};
  const int32_t format = kDngFormats[data[size - 1] % 4];
  const LONG length = static_cast<LONG>(size - 1);
  RavZStorageMemBrowse storage(data, length);

  RavEISInputBayerDNG input;
  RavZFileFormatChecker& checker = input;
  checker.CheckHeader(data, length);
  int64_t end = 0;
  checker.Probe(&storage, &end);

  if (input.OpenInternalProfiled(&storage, format) != 0) return 0;
  RavZRect image;
  input.GetImageRect(&image);
  if (static_cast<int64_t>(image.Width()) * image.Height() <= kDngMaxSamples) {
    DngPass(input, nullptr);
    const RavZRect later(image.left + 1, image.top + 7, image.right, image.bottom);
    DngPass(input, &later);
  }
  for (int32_t flags : {0xF00F1, 0xF00700, 0x1000}) {
    RavEImageHolder picture;
    input.MakeEmbeddedImage(&picture, &storage, input.GetImageInfo() ? input.GetImageInfo()->GetTiffExif() : nullptr, flags, -1);
    if (picture) {
      RavZRect r;
      picture->GetImageRect(&r);
      if (static_cast<int64_t>(r.Width()) * r.Height() <= kDngMaxSamples) DngPass(*picture.GetObject(), nullptr);
    }
  }
  RavBRawReadParam record;
  input.MakeUpRawReadParam(&record);
  input.CloseInput();
  return 0;
}

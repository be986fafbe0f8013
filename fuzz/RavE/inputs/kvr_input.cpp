// A whole ".kvr" file through the maker's raw input: the format checks, the
// opening (for the pixel format the input's last byte chooses), a pass over
// the full image, a pass from an odd column and row 10, the raw-read
// parameters from the maker note and the embedded JPEG of every flag.
// Every delivered sample is read, so uninitialised output shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// Enough rows and columns to explore the structure, not the memory.
constexpr int64_t kMaxSamples = int64_t{1} << 22;

volatile uint32_t g_sink = 0;

void Pass(RavEISInputBayerKVR& input, const RavZRect* rect) {
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    input.GetImageRect(&r);
  }
  if (r.IsEmpty()) return;
  std::vector<uint16_t> line(static_cast<size_t>(r.Width()));
  if (input.OpenSequentialRead(&r, nullptr) != 0) return;
  uint32_t sum = 0;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    if (input.GetLine(line.data()) != 0) break;
    for (uint16_t v : line) sum += v;
  }
  input.CloseSequentialRead();
  g_sink = g_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static const bool ready = [] {
    RavEImageInfo prototype;
    RavESetPrototypeImageInfo(&prototype);
    RavZTiffExifKorvel::SetModelEnableFlag8(1);
    RavZTiffExifKorvel::SetModelEnableFlag9(1);
    RavZTiffExifKorvel::SetModelEnableFlag10(1);
    RavZTiffExifKorvel::SetModelEnableFlag11(1);
    RavZTiffExifKorvel::SetModelEnableFlag12(1);
    RavZTiffExifKorvel::SetModelEnableFlag13(1);
    return true;
  }();
  (void)ready;
  static constexpr int32_t kFormats[3] = {-2, 16, 17};
  const int32_t format = kFormats[data[size - 1] % 3];
  const LONG length = static_cast<LONG>(size - 1);
  RavZStorageMemBrowse storage(data, length);

  RavEISInputBayerKVR input;
  RavZFileFormatChecker& checker = input;
  checker.CheckHeader(data, length);
  int64_t end = 0;
  checker.Probe(&storage, &end);

  if (input.OpenInternalProfiled(&storage, format) != 0) return 0;
  RavZRect image;
  input.GetImageRect(&image);
  if (static_cast<int64_t>(image.Width()) * image.Height() <= kMaxSamples) {
    Pass(input, nullptr);
    const RavZRect later(image.left + 1, image.top + 10, image.right, image.bottom);
    Pass(input, &later);
  }
  RavBRawReadParam record;
  input.MakeUpRawReadParam(&record);
  for (int32_t flags : {0x1, 0x100, 0x1000}) {
    RavZBufferINT8U jpeg;
    if (input.ReadEmbeddedJpeg(&jpeg, flags) == 0) {
      uint32_t sum = 0;
      for (int32_t i = 0; i < jpeg.GetValidCount(); ++i) sum += jpeg[i];
      g_sink = g_sink + sum;
    }
  }
  input.CloseInput();
  return 0;
}

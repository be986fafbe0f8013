// A TIFF file through the file-level TIFF reader: opened for its own pixel
// type (and for type 32), then every line of the image asked as types 32, 48
// and 64 through the line operation the TIFF development input uses.  The
// input's last byte chooses a reduction.  Every delivered byte is read, so
// uninitialised output shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavE/inputs/RavEImageServerInputTiff.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 20;

volatile uint32_t g_sink = 0;

void Lines(RavEImageServerInputTiff& input, RavZStorage* storage) {
  RavZRect image;
  input.GetImageRect(&image);
  if (image.IsEmpty() || static_cast<int64_t>(image.Width()) * image.Height() > kMaxPixels) return;
  RavZChannelInfo black{}, levels{};
  input.GetChannelBlack(&black);
  levels.SetAll(4095);
  std::vector<uint8_t> line(static_cast<size_t>(image.Width()) * 8);
  uint32_t sum = 0;
  for (int32_t type : {32, 48, 64}) {
    const size_t bytes = static_cast<size_t>(image.Width()) * (type / 8);
    for (int32_t y = image.top; y < image.bottom; ++y) {
      if (input.GetLineInternal(storage, line.data(), type, image, image, black, levels, y) != 0) break;
      for (size_t i = 0; i < bytes; ++i) sum += line[i];
    }
  }
  // And through a pass, as the pipeline reads it.
  if (input.OpenSequentialRead(nullptr, nullptr) == 0) {
    const size_t bytes = static_cast<size_t>(image.Width()) * input.GetBytesPerPixel();
    for (int32_t y = image.top; y < image.bottom; ++y) {
      if (input.GetLine(line.data()) != 0) break;
      for (size_t i = 0; i < bytes && i < line.size(); ++i) sum += line[i];
    }
    input.CloseSequentialRead();
  }
  g_sink = g_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static const bool ready = [] {
    RavEImageInfo prototype;
    RavESetPrototypeImageInfo(&prototype);
    return true;
  }();
  (void)ready;
  const int32_t reduction = 1 + data[size - 1] % 4;
  RavZStorageMemBrowse storage(data, static_cast<LONG>(size - 1));
  for (int32_t type : {-2, 32}) {
    RavEImageServerInputTiff input;
    input.SetReduction(reduction);
    storage.Seek(0, RAVZ_SEEK_SET);
    if (input.OpenInternalProfiled(&storage, type) != 0) continue;
    Lines(input, &storage);
    input.CloseInput();
  }
  return 0;
}

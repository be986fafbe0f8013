// Codec cores over memory.  The first byte picks the path: 0 the BMP core
// through the decoding bridge's OpenFio, 1 the TIFF core on the file object,
// 2 the PNG core on the file object.  Then the calling order of a reader:
// image information, the bitmap header into exactly the bytes the core asks
// for, every line into exactly its row bytes, a rewind and two lines, end,
// close.  Images over 4 Mpixels are passed over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "RavBG3/RavBGDpng.h"
#include "RavBG3/RavBGDtiffv34.h"
#include "RavBG3/RavBReadBGFio.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 22;

// Calls through a bridge or a core alike.
template <class Decoder>
void Exercise(Decoder& decoder) {
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowBytes = 0;
  if (decoder.GetImageInfo(&width, &height, &rowBytes, nullptr, nullptr, 0, -1) != 0) return;
  if (int64_t{width} * height > kMaxPixels || rowBytes <= 0) return;
  const int32_t headerSize = decoder.GetHeaderSize(0, -1);
  if (headerSize > 0) {
    std::vector<uint8_t> header(static_cast<size_t>(headerSize));
    decoder.GetBitmapInfo(header.data(), 0, -1);
  }
  if (decoder.BeginLines(0, -1) != 0) return;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  for (int32_t y = 0; y < height; ++y) {
    if (decoder.ReadLine(row.data()) != 0) break;
  }
  decoder.ReadLine(row.data());  // past the last line
  if (decoder.SeekLine(0) == 0) {
    decoder.ReadLine(row.data());
    decoder.ReadLine(row.data());
  }
  decoder.EndLines();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  RavBMRead_Mem memory;
  if (memory.Open(nullptr, data + 1, static_cast<int32_t>(size - 1)) != 0) return 0;
  RavBReadBGFio fio(&memory);
  switch (data[0] % 3) {
    case 0: {
      RavBGDecodeNoExifDLL bridge;
      if (bridge.OpenFio(&fio, 1) == 0) Exercise(bridge);
      bridge.Close();
      break;
    }
    case 1: {
      RavBGDtiffv34 core(&fio);
      if (core.Open() == 0) Exercise(core);
      core.Close();
      break;
    }
    default: {
      RavBGDpng core(&fio);
      if (core.Open() == 0) Exercise(core);
      core.Close();
      break;
    }
  }
  return 0;
}

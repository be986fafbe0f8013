// Fuzz target: the JPEG reader over bytes in memory, at each size it offers,
// every row read into a buffer and into the reader's own block (the first
// byte chooses strict warnings); then the JPEG decoder core over the same
// bytes, with a seek to a middle row.  Frames over 4 Mpixels are passed
// over.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavBG3/RavBGDjpgIntel.h"
#include "RavBG3/RavBGIOR_JPG3NoDLL.h"
#include "support/jpeg_frame_size.h"

namespace {

constexpr int64_t kMaxPixels = int64_t{1} << 22;

// Every row of the selected size; the rows' bytes are summed so that
// uninitialised ones show under the sanitizers.
void ReadRows(RavBGIOR_JPG3NoDLL& reader, bool ownBuffer) {
  if (reader.BeginRead() != 0) return;
  const int32_t rowBytes = reader.GetRowBytes();
  std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes > 0 ? rowBytes : 1));
  volatile uint32_t sum = 0;
  for (int32_t y = 0; y < reader.GetHeight(); ++y) {
    int32_t got = 0;
    const uint8_t* row = reader.ReadLines(1, &got, ownBuffer ? buffer.data() : nullptr);
    if (row == nullptr) break;
    for (int32_t i = 0; i < rowBytes; ++i) sum = sum + row[i];
  }
  reader.EndRead();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 17)) return 0;
  const uint8_t* bytes = data + 1;
  const size_t count = size - 1;
  if (rav_test::JpegFramePixels(bytes, count) > kMaxPixels) return 0;

  RavBMRead_Mem memory;
  if (memory.Open(nullptr, bytes, static_cast<int32_t>(count)) != 0) return 0;
  {
    RavBGIOR_JPG3NoDLL reader(0);
    reader.SetByteReader(&memory);
    RavBFormatValue strict;
    strict.SetByte(data[0] & 1, 0x73000013);
    reader.SetFormatString(0x73000013, &strict);
    if (reader.OpenFile(nullptr, nullptr, 0) == 0 && reader.SelectImage(0) == 0) {
      for (int32_t i = 0; i < reader.GetSizeCount(); ++i) {
        int32_t width = 0;
        int32_t height = 0;
        if (reader.GetImageSize(&width, &height, i) != 0 || reader.SelectSize(width, height) != 0) continue;
        std::vector<uint8_t> info(static_cast<size_t>(reader.GetImageInfoSize()));
        if (info.size() >= 40) reader.GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(info.data()));
        ReadRows(reader, true);
        ReadRows(reader, false);
      }
      reader.Close();
    }
    reader.CloseFile();
  }
  {
    RavBGDjpgIntel core(bytes, static_cast<uint32_t>(count), nullptr);
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    if (core.Open() == 0 && core.GetImageInfo(&width, &height, &rowBytes, nullptr, nullptr, 0, -1) == 0 &&
        core.BeginLines(0, -1) == 0) {
      std::vector<uint8_t> row(static_cast<size_t>(rowBytes > 0 ? rowBytes : 1));
      core.ReadLine(row.data());
      if (core.SeekLine(height / 2) == 0) {
        while (core.ReadLine(row.data()) == 0) {
        }
      }
      core.EndLines();
    }
    core.Close();
  }
  return 0;
}

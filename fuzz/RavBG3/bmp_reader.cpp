// BMP bytes through the true-colour facade (32-bit rows without masks), then
// through the BMP reader alone with rows bottom row first and the reader's
// own row storage.
#include <cstddef>
#include <cstdint>

#include "RavBG3/RavBGIOR24.h"
#include "RavZ/foundation/RavZDecodeLimits.h"

namespace {

constexpr int32_t kMaxRows = 4096;

RavBGIORAccess& Readers() {
  static RavBGIORAccess readers;
  return readers;
}

void ThroughFacade(const uint8_t* data, int32_t size) {
  RavBGIOR24 facade;
  facade.SetOutputFormat(0x8020);
  if (facade.OpenMemory(data, size, 0, &Readers()) != 0) return;
  const int32_t height = facade.GetHeight();
  int32_t got = 0;
  for (int32_t y = 0; y < height && y < kMaxRows; y += got) {
    if (facade.ReadLines(3, &got, nullptr) == nullptr || got < 1) break;
  }
  facade.Close();
}

void ThroughReader(const uint8_t* data, int32_t size) {
  RavBMRead_Mem bytes;
  if (bytes.Open(nullptr, data, size) != 0) return;
  RavBGIOR* reader = Readers().NewReaderOfKind(0);
  if (reader == nullptr) return;
  reader->SetByteReader(&bytes);
  if (reader->OpenFile(nullptr, nullptr, 0) == 0 && reader->SetRowOrder(2) == 0 && reader->SelectImage(0) == 0) {
    int32_t width = 0;
    int32_t height = 0;
    if (reader->GetImageSize(&width, &height, -1) == 0 && reader->SelectSize(width, height) == 0 &&
        reader->AllocImageInfo() != nullptr && reader->BeginRead() == 0) {
      const int32_t rows = reader->GetHeight();
      int32_t got = 0;
      for (int32_t y = 0; y < rows && y < kMaxRows; y += got) {
        if (reader->ReadLines(2, &got, nullptr) == nullptr || got < 1) break;
      }
      reader->SkipLines(1);
      reader->EndRead();
    }
    reader->Close();
  }
  if (reader->IsFileOpen()) reader->CloseFile();
  delete reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Images above 2^22 pixels are refused by the reader itself, so a run
  // explores structure rather than memory.
  static const bool limited = [] {
    RavZDecodeLimits limits;
    limits.maxPixels = int64_t{1} << 22;
    RavZSetDefaultDecodeLimits(limits);
    return true;
  }();
  (void)limited;
  if (size < 1 || size > (1u << 20)) return 0;
  ThroughFacade(data, static_cast<int32_t>(size));
  ThroughReader(data, static_cast<int32_t>(size));
  return 0;
}

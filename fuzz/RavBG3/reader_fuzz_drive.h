// Shared driver of the image-format reader fuzz targets: bytes through a
// memory byte reader into one reader; every image (up to a few) in both row
// orders, rows read with a caller buffer and through the reader's own storage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "RavBG3/RavBGIOR.h"
#include "RavZ/foundation/RavZDecodeLimits.h"

namespace RavFuzzReader {

// Limits the images the readers hold, so a run explores structure rather
// than memory.
inline void LimitImages() {
  static const bool limited = [] {
    RavZDecodeLimits limits;
    limits.maxPixels = int64_t{1} << 22;
    RavZSetDefaultDecodeLimits(limits);
    return true;
  }();
  (void)limited;
}

inline void ReadRows(RavBGIOR& reader, bool ownStorage) {
  const int32_t rows = reader.GetHeight();
  const int32_t rowBytes = reader.GetRowBytes();
  std::vector<uint8_t> buffer;
  if (!ownStorage && rowBytes > 0 && rowBytes < (1 << 20)) buffer.resize(static_cast<size_t>(rowBytes) * 3);
  // At most about 16 MiB of rows a pass: a few bytes can describe a wide,
  // tall image without data (a PSD layer with no channels), whose rows all
  // decode, and reading them all would take the run's time, not find more.
  const int64_t rowBudget = rowBytes > 0 ? std::max<int64_t>(3, (int64_t{1} << 24) / rowBytes) : rows;
  int32_t got = 0;
  for (int32_t y = 0, calls = 0; y < rows && y < rowBudget && calls < 4096; y += got, ++calls) {
    void* target = buffer.empty() ? nullptr : buffer.data();
    if (!ownStorage && target == nullptr) return;
    if (reader.ReadLines(3, &got, target) == nullptr || got < 1) break;
  }
  reader.ReadLines(1, &got, nullptr);
}

// make() builds a fresh reader for every pass.
inline void Drive(const std::function<std::unique_ptr<RavBGIOR>()>& make, const uint8_t* data, size_t size,
                  const std::function<void(RavBGIOR&)>& extra = {}) {
  LimitImages();
  if (size < 1 || size > (1u << 20)) return;
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<RavBGIOR> reader = make();
    if (!reader || reader->OpenFile(nullptr, data, static_cast<int32_t>(size)) != 0) return;
    reader->SetRowOrder(pass == 0 ? 1 : 2);
    int32_t images = reader->GetImageCount();
    if (images > 4) images = 4;
    for (int32_t i = 0; i < images; ++i) {
      if (reader->SelectImage(i) != 0) continue;
      int32_t width = 0;
      int32_t height = 0;
      int32_t x = 0;
      int32_t y = 0;
      reader->GetImagePosition(&x, &y);
      if (reader->GetImageSize(&width, &height, -1) == 0 && reader->SelectSize(width, height) == 0) {
        reader->AllocImageInfo();
        if (reader->BeginRead() == 0) {
          ReadRows(*reader, pass == 1);
          reader->Rewind();
          ReadRows(*reader, pass == 0);
          reader->EndRead();
        }
      }
      if (extra) extra(*reader);
      reader->Close();
    }
    if (reader->IsFileOpen()) reader->CloseFile();
  }
}

}  // namespace RavFuzzReader

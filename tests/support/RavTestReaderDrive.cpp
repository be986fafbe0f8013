/*
 * Runs one image through a reader from opening to the last row, and looks up single pixels in the
 * rows that came back. Each step needs the one before it, so the first failure returns early;
 * statuses not reached stay at -1 and rows stays empty, which makes ok() false.
 */
#include "support/RavTestReaderDrive.h"

#include <cstring>

std::vector<uint8_t> RavTestReadResult::Pixel(int32_t x, int32_t y) const {
  const uint8_t* row = rows.data() + static_cast<size_t>(rowBytes) * static_cast<size_t>(y);
  if (bits == 8) {
    // The palette follows the 40-byte header in entries of four bytes, blue first: index 3 is at
    // byte 52.
    const uint8_t* entry = info.data() + 40 + 4 * row[x];
    return {entry[0], entry[1], entry[2]};
  }
  if (bits == 4) {
    const int v = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
    const uint8_t* entry = info.data() + 40 + 4 * v;
    return {entry[0], entry[1], entry[2]};
  }
  if (bits == 1) {
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
    const int v = (row[x / 8] >> (7 - x % 8)) & 1;
    const uint8_t* entry = info.data() + 40 + 4 * v;
    return {entry[0], entry[1], entry[2]};
  }
  const int b = bits / 8;
  return std::vector<uint8_t>(row + b * x, row + b * x + b);
}

RavTestReadResult RavTestReadImage(RavBGIOR& reader, const std::vector<uint8_t>& bytes, int32_t image,
                                   int32_t rowOrder, bool withBuffer, int32_t rowsPerCall) {
  RavTestReadResult result;
  // data() of an empty vector may be null; this gives the reader a valid pointer with size 0.
  static const uint8_t kEmpty = 0;
  const void* data = bytes.empty() ? &kEmpty : bytes.data();
  result.openStatus = reader.OpenFile(nullptr, data, static_cast<int32_t>(bytes.size()));
  result.errorNo = reader.GetErrorNo();
  if (result.openStatus != 0) return result;
  reader.SetRowOrder(rowOrder);
  reader.GetImageCount();
  result.selectStatus = reader.SelectImage(image);
  result.errorNo = reader.GetErrorNo();
  if (result.selectStatus != 0) return result;
  int32_t w = 0;
  int32_t h = 0;
  if (reader.GetImageSize(&w, &h, -1) != 0 || reader.SelectSize(w, h) != 0) {
    result.errorNo = reader.GetErrorNo();
    return result;
  }
  const int32_t infoSize = reader.GetImageInfoSize();
  if (infoSize < 40) return result;
  result.info.assign(static_cast<size_t>(infoSize), 0);
  if (reader.GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(result.info.data())) != 0) return result;
  RavBBitmapInfoHeader header;
  std::memcpy(&header, result.info.data(), 40);
  result.width = header.biWidth;
  result.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  result.bits = header.biBitCount;
  // DIB rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, 16 bytes.
  result.rowBytes = (result.width * result.bits + 31) / 32 * 4;
  result.beginStatus = reader.BeginRead();
  result.errorNo = reader.GetErrorNo();
  if (result.beginStatus != 0) return result;
  std::vector<uint8_t> rows(static_cast<size_t>(result.rowBytes) * static_cast<size_t>(result.height));
  int32_t y = 0;
  while (y < result.height) {
    int32_t got = 0;
    const int32_t ask = rowsPerCall < result.height - y ? rowsPerCall : result.height - y;
    uint8_t* target = rows.data() + static_cast<size_t>(result.rowBytes) * static_cast<size_t>(y);
    const uint8_t* out = reader.ReadLines(ask, &got, withBuffer ? target : nullptr);
    // A call that delivers no row must end the loop, as y would never advance.
    if (out == nullptr || got < 1) break;
    if (!withBuffer) std::memcpy(target, out, static_cast<size_t>(result.rowBytes) * static_cast<size_t>(got));
    y += got;
  }
  result.errorNo = reader.GetErrorNo();
  reader.EndRead();
  // Rows are handed over only when all of them arrived, so a partial read leaves them empty even
  // though the three statuses are 0.
  if (y == result.height) result.rows = std::move(rows);
  return result;
}

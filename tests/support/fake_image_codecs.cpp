/*
 * Keeps a small image format with a six-byte header in memory, reads it back through a RavBGIOR
 * reader, and records what a RavBGIOW writer is given. OpenFile loads the header and palette
 * alone; ReadLines goes back to the byte reader for every row, so the source must stay readable
 * after the open. The registries create codecs with new and free them in DeleteReader and
 * DeleteWriter. Just before the newest writer is freed, its header, format values and rows are
 * copied into the registry for later checks.
 */
#include "support/fake_image_codecs.h"

#include <cstring>
#include <stdexcept>

std::vector<uint8_t> FakeImage::Encode() const {
  // Each field gets one byte, so larger values wrap: a width of 300 is stored as 44. A
  // transparentIndex of -1 becomes 0, the mark for none.
  std::vector<uint8_t> out = {static_cast<uint8_t>(bits),
                              static_cast<uint8_t>(compression),
                              static_cast<uint8_t>(width),
                              static_cast<uint8_t>(height),
                              static_cast<uint8_t>(palette.size() / 4),
                              static_cast<uint8_t>(transparentIndex + 1)};
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

FakeImage FakeImage::Gradient24(int32_t width, int32_t height) {
  FakeImage image;
  image.width = width;
  image.height = height;
  // Stride rounds rows up to 4 bytes: width 5 gives (120 + 31) / 32 * 4 = 16, so 15 pixel bytes
  // and one padding byte that stays zero.
  image.rows.assign(static_cast<size_t>(image.Stride() * height), 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.rows[static_cast<size_t>(y * image.Stride() + 3 * x)];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
    }
  }
  return image;
}

int16_t FakeImageReader::GetClassTag(char* text) {
  std::strcpy(text, "FakeReader");
  return 0;
}

int16_t FakeImageReader::OpenFile(const RavBFilePath* path, const void* data, int32_t size) {
  // The base class opens first and its failure status is passed on unchanged; the steps below
  // depend on the byte reader it leaves behind.
  const int16_t status = RavBGIOR::OpenFile(path, data, size);
  if (status != 0) return status;
  uint8_t head[6] = {};
  int32_t got = 0;
  // The order matters: the null test guards the seek and the read. A read that succeeds but
  // delivers fewer than six bytes is refused too.
  if (refuseOpen || GetByteReader() == nullptr || GetByteReader()->SeekStart(0) != 0 ||
      GetByteReader()->Read(6, &got, head) != 0 || got != 6) {
    SetErrorNo(kBadHeader);
    return -1;
  }
  // A fresh FakeImage drops the palette of an earlier open. Its rows member stays empty, because
  // ReadLines fetches rows from the source.
  m_image = FakeImage();
  m_image.bits = head[0];
  m_image.compression = head[1];
  m_image.width = head[2];
  m_image.height = head[3];
  m_image.palette.resize(size_t{head[4]} * 4);
  m_image.transparentIndex = head[5] - 1;
  if (!m_image.palette.empty()) {
    GetByteReader()->Read(static_cast<int32_t>(m_image.palette.size()), &got, m_image.palette.data());
  }
  return 0;
}

int16_t FakeImageReader::SelectSize(int32_t width, int32_t height) {
  // The one size that can be selected is the stored one; the reader has no scaled versions.
  return width == m_image.width && height == m_image.height ? 0 : -3;
}

int16_t FakeImageReader::GetImageSize(int32_t* width, int32_t* height, int32_t) {
  *width = m_image.width;
  *height = m_image.height;
  return 0;
}

// GetImageInfo fills exactly this many bytes, so callers size their buffer by it: two palette
// entries give 40 + 8 = 48.
int32_t FakeImageReader::GetImageInfoSize() { return 40 + static_cast<int32_t>(m_image.palette.size()); }

int16_t FakeImageReader::GetImageInfo(RavBBitmapInfoHeader* info) {
  std::memset(info, 0, sizeof *info);
  info->biSize = 40;
  info->biWidth = m_image.width;
  // A negative height marks a DIB whose rows run top to bottom, so the sign must agree with the
  // order in which ReadLines delivers them.
  info->biHeight = GetRowOrder() == 1 ? -m_image.height : m_image.height;
  info->biPlanes = 1;
  info->biBitCount = static_cast<uint16_t>(m_image.bits);
  info->biCompression = static_cast<uint32_t>(m_image.compression);
  info->biXPelsPerMeter = 2835;
  info->biYPelsPerMeter = 2835;
  info->biClrUsed = static_cast<uint32_t>(m_image.palette.size() / 4);
  if (!m_image.palette.empty()) std::memcpy(info + 1, m_image.palette.data(), m_image.palette.size());
  return 0;
}

// Reads from the current line on and gives all requested rows or none: a block running past the
// last row returns null. Without a caller's buffer the rows land in m_rowBlock, and that pointer
// holds only until the next such call.
const uint8_t* FakeImageReader::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  if (countOut != nullptr) *countOut = 0;
  const int32_t line = GetCurrentLine();
  if (count < 1 || line + count > m_image.height) return nullptr;
  const int32_t stride = m_image.Stride();
  auto* out = static_cast<uint8_t*>(buffer);
  if (out == nullptr) {
    m_rowBlock.assign(static_cast<size_t>(stride * count), 0);
    out = m_rowBlock.data();
  }
  const int32_t rowsStart = 6 + static_cast<int32_t>(m_image.palette.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t y = GetRowOrder() == 1 ? line + i : m_image.height - 1 - (line + i);
    int32_t got = 0;
    if (GetByteReader()->SeekStart(rowsStart + y * stride) != 0 ||
        GetByteReader()->Read(stride, &got, out + i * stride) != 0 || got != stride) {
      return nullptr;
    }
  }
  // The position and rowsRead move only after every row has arrived, so a failed call can be
  // repeated from the same line.
  SetCurrentLine(line + count);
  rowsRead += count;
  if (countOut != nullptr) *countOut = count;
  return out;
}

int16_t FakeImageReader::Rewind() {
  if (throwOnRewind) throw std::runtime_error("rewind");
  SetCurrentLine(0);
  return 0;
}

int16_t FakeImageReader::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  if (index == 0) return GetFormatString(0x73000001, value);
  return -1;
}

int16_t FakeImageReader::GetFormatString(uint32_t code, RavBFormatValue* value) {
  switch (code) {
    case 0x73000001: return value->SetText("fake", code);
    case 0x7300000e:
      return m_image.transparentIndex >= 0 ? value->SetInt(1, code) : int16_t{-1};
    case 0x7300000f:
      return m_image.transparentIndex >= 0 ? value->SetInt(m_image.transparentIndex, code) : int16_t{-1};
    case 0x73000010:
      if (layerRecord.empty()) return -1;
      return value->SetBytes(code, static_cast<int32_t>(layerRecord.size()), layerRecord.data());
    default: return -1;
  }
}

RavBGIOR* FakeReaderRegistry::NewReaderForPath(const RavBFilePath* path) {
  const RavBFilePath fake("x.fake");
  // SameExtension answers 0 for a match, so only the extension of the made-up name counts.
  return path != nullptr && fake.SameExtension(*path) == 0 ? NewReaderOfKind(0) : nullptr;
}

RavBGIOR* FakeReaderRegistry::NewReader(int32_t index) { return NewReaderOfKind(index); }

RavBGIOR* FakeReaderRegistry::NewReaderOfKind(int32_t kind) {
  if (kind != 0 && kind != 1) return nullptr;
  auto* reader = new FakeImageReader;
  // The settings are copied at creation; changing the registry afterwards does not affect readers
  // already handed out.
  reader->refuseOpen = kind == 1;
  reader->throwOnRewind = throwingReaders;
  reader->layerRecord = layerRecord;
  ++made;
  return reader;
}

int16_t FakeReaderRegistry::DeleteReader(RavBGIOR* reader) {
  if (reader != nullptr) ++returned;
  delete reader;
  return 0;
}

int16_t FakeImageWriter::GetClassTag(char* text) {
  std::strcpy(text, "FakeWriter");
  return 0;
}

int16_t FakeImageWriter::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  static const uint32_t kCodes[] = {0x73000001, 0x73000003, 0x73000004};
  // The range test comes before the table access; an index outside 0 to 2 returns -1.
  return index >= 0 && index < 3 ? GetFormatString(kCodes[index], value) : int16_t{-1};
}

int16_t FakeImageWriter::GetFormatString(uint32_t code, RavBFormatValue* value) {
  switch (code) {
    case 0x73000001: return value->SetText("fake", code);
    case 0x73000003: return value->SetText("Fake[*.fake]", code);
    case 0x73000004: return value->SetInt(m_mask, code);
    default: return -1;
  }
}

int16_t FakeImageWriter::SetHeader(const RavBBitmapInfoHeader* h, int32_t size) {
  if (!CheckBitmapInfo(h) || size < 40) return -1;
  header = *h;
  return 0;
}

int16_t FakeImageWriter::SetFormatString(uint32_t code, RavBFormatValue* value) {
  // The bytes are copied, so they outlive the caller's value. Setting a code twice keeps both
  // entries, in call order.
  formatValues.emplace_back(code, std::vector<uint8_t>(value->GetData(), value->GetData() + value->GetCount()));
  return 0;
}

int16_t FakeImageWriter::WriteLines(int32_t count, int32_t* written, const void* data) {
  // The row size comes from the recorded header, so SetHeader must come first. Two rows of width 5
  // at 24 bits make 2 * 16 = 32 bytes.
  const int32_t bytes = count * ((header.biWidth * header.biBitCount + 31) / 32 * 4);
  const auto* p = static_cast<const uint8_t*>(data);
  // Rows are recorded before the device write, so they stay recorded even when that write fails.
  rows.insert(rows.end(), p, p + bytes);
  int32_t out = 0;
  if (GetDeviceWriter() != nullptr && GetDeviceWriter()->Write(bytes, &out, data) != 0) return -1;
  if (written != nullptr) *written = count;
  return 0;
}

int16_t FakeImageWriter::Finish() {
  finished = true;
  return 0;
}

RavBGIOW* FakeWriterRegistry::NewWriterForPath(const RavBFilePath* path) {
  return path != nullptr ? NewWriter(0) : nullptr;
}

RavBGIOW* FakeWriterRegistry::NewWriter(int32_t index) {
  if (index != 0) return nullptr;
  live = new FakeImageWriter(m_mask);
  return live;
}

int16_t FakeWriterRegistry::DeleteWriter(RavBGIOW* writer) {
  if (writer == nullptr) return 0;
  // Only the writer made last is copied out, and this must precede the delete. Clearing live keeps
  // it from pointing at freed memory.
  if (writer == live) {
    lastHeader = live->header;
    lastFormatValues = live->formatValues;
    lastRows = live->rows;
    live = nullptr;
  }
  ++returned;
  delete writer;
  return 0;
}

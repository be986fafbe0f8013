/*
 * Reads Photoshop documents from a copy of the whole file held in m_file. OpenFile runs Parse,
 * which decodes no pixels but notes the palette, the resolution and where the thumbnail and
 * channel data lie; m_records[0] is the composite and the records after it are the layers.
 * SelectImage picks a record, builds the bitmap header and sums the packed row lengths, and
 * ReadLines then has DecodeRow produce rows one at a time as 8-bit indexed or 32-bit pixels. The
 * thumbnail takes a path of its own: PrepareThumbnail decodes and keeps it, and CopyThumbnail
 * hands it out.
 */
#include "RavBG3/RavBGIOR_PSD.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGImageLimits.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZUnpackBits.h"

using namespace RavBGIOFormatCode;

namespace {

// Error numbers of a failed read and of a position outside the file.
constexpr int32_t kReadFailed = 3003;

// Stores in the host's byte order and at any alignment. The file's own numbers are big-endian and
// go through RavZByteReader instead.
void PutPsd32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
void PutPsd16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }

// A 40-byte bitmap header (height as given).
void FillHeader(uint8_t* h, int32_t width, int32_t height, int32_t bits, int32_t colours, int32_t dpiX,
                int32_t dpiY) {
  std::memset(h, 0, 40);
  PutPsd32(h, 40);
  PutPsd32(h + 4, static_cast<uint32_t>(width));
  PutPsd32(h + 8, static_cast<uint32_t>(height));
  PutPsd16(h + 12, 1);
  PutPsd16(h + 14, static_cast<uint16_t>(bits));
  // Rows are padded to 4 bytes: 5 pixels of 24 bits make 120 bits, and (120 + 31) / 32 * 4 = 16
  // bytes.
  const int64_t rowBytes = (int64_t{width} * bits + 31) / 32 * 4;
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  PutPsd32(h + 20, static_cast<uint32_t>(rowBytes * rows));
  PutPsd32(h + 24, static_cast<uint32_t>(int64_t{dpiX} * 10000 / 254));
  PutPsd32(h + 28, static_cast<uint32_t>(int64_t{dpiY} * 10000 / 254));
  PutPsd32(h + 32, static_cast<uint32_t>(colours));
}

}  // namespace

// Feeds the JPEG decoder from memory: near the end it returns fewer bytes than asked for, and at
// the end 0.
int32_t RavBGIOR_PSD_JPEGDecoderOnMemory::Read(void* buffer, int32_t count) {
  if (count <= 0 || buffer == nullptr) return 0;
  const int64_t left = m_end - m_cursor;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, left));
  if (n > 0) std::memcpy(buffer, m_cursor, static_cast<size_t>(n));
  m_cursor += n;
  return n;
}

int16_t RavBGIOR_PSD::GetClassTag(char* text) {
  if (text == nullptr) return -7;
  std::strcpy(text, "RavBGIOR_PSD");
  return 0;
}

int16_t RavBGIOR_PSD::EnumFormatStrings(int32_t index, RavBFormatValue* value) {
  if (index == 0) {
    GetFormatString(kExtension, value);
    return 0;
  }
  if (index == 1) {
    GetFormatString(kFilter, value);
    return 0;
  }
  if (index == 2) return GetFormatString(kLayerRecordB, value);
  return -1;
}

int16_t RavBGIOR_PSD::GetFormatString(uint32_t code, RavBFormatValue* value) {
  if (value == nullptr) return -1;
  if (code == kExtension) return value->SetText(m_mode == 1 ? "pdd" : "psd", code) == 0 ? 0 : -1;
  if (code == kFilter) {
    return value->SetText(m_mode == 1 ? "PhotoDeluxe Data [*.pdd]" : "Photoshop Document [*.psd]", code) == 0 ? 0
                                                                                                             : -1;
  }
  if (code == kLayerRecordB) {
    // The bytes belong to the selected record, so a selection is needed. The first 12 are those
    // ReadLayers kept in blend; the rest of the 268 stay 0.
    if (m_current == nullptr) return -1;
    uint8_t block[268] = {};
    std::memcpy(block, m_current->blend, 12);
    return value->SetBytes(code, 268, block) == 0 ? 0 : -1;
  }
  return -1;
}

int16_t RavBGIOR_PSD::SetBackgroundColor(const void* colour) {
  if (colour == nullptr) {
    m_hasBackground = 0;
    m_blendLayer = 0;
    return 0;
  }
  std::memcpy(m_background, colour, 4);
  m_hasBackground = 1;
  // The background is blended into layers, not into the composite at index 0. SelectImage works
  // the flag out again, so the colour may be set before or after a selection.
  m_blendLayer = m_current != nullptr && m_imageIndex > 0 ? 1 : 0;
  return 0;
}

int16_t RavBGIOR_PSD::OpenFile(const RavBFilePath* path, const void* data, int32_t size) {
  // Refused over an open file (see the base) before any of it is dropped.
  if (IsFileOpen()) return -8;
  m_records.clear();
  // m_current points into m_records, so the selection has to go whenever the records do.
  FreeSelection();
  m_thumbnail.clear();
  m_thumbnailResource = 0;
  m_imageCount = 0;
  const int16_t status = RavBGIOR::OpenFile(path, data, size);
  if (status != 0) return Fail(3001, -1);
  SetErrorNo(3000);
  RavBMRead* reader = GetByteReader();
  if (reader == nullptr) return Fail(3009, -1);
  // The positions Parse stores are offsets into m_file, so its contents must not change while the
  // records are in use.
  if (!RavBGReadAllBytes(reader, m_file)) return Fail(kReadFailed, -1);
  int16_t parsed = -1;
  try {
    parsed = Parse();
  } catch (const std::bad_alloc&) {
    parsed = Fail(1003, -1);
  }
  if (parsed != 0) {
    // A file that fails part way offers no images, even if some records were read.
    m_records.clear();
    m_imageCount = 0;
  }
  SetImageCount(m_imageCount);
  return parsed;
}

int16_t RavBGIOR_PSD::Parse() {
  RavZByteReader r(m_file.data(), m_file.size(), RavZByteOrder::Big);
  // The signature may follow up to 255 bytes of other data; only what the
  // file holds of its first 260 bytes is searched.
  const uint64_t searched = std::min<uint64_t>(m_file.size(), 260);
  bool found = false;
  // The first match wins and the header fields count from it: a signature at byte 128 puts the
  // version at byte 132.
  for (uint64_t o = 0; o < 256 && o + 4 <= searched; ++o) {
    if (std::memcmp(m_file.data() + o, "8BPS", 4) == 0) {
      m_origin = o;
      found = true;
      break;
    }
  }
  if (!found) return Fail(3015, -1);
  uint16_t version = 0;
  uint32_t rows = 0;
  uint32_t columns = 0;
  if (!r.seek(m_origin + 4) || !r.tryRead(version) || !r.skip(6) || !r.tryRead(m_channels) || !r.tryRead(rows) ||
      !r.tryRead(columns) || !r.tryRead(m_depth) || !r.tryRead(m_colourMode)) {
    return Fail(kReadFailed, -1);
  }
  if (version != 1) return Fail(1004, -1);
  if (rows < 1 || rows > kMaxSide || columns < 1 || columns > kMaxSide) return Fail(1004, -1);
  m_rows = static_cast<int32_t>(rows);
  m_columns = static_cast<int32_t>(columns);

  // Colour mode data: the palette of indexed files, three runs of red, green
  // and blue; entries beyond 256 are skipped.
  uint32_t length = 0;
  if (!r.tryRead(length)) return Fail(kReadFailed, -1);
  // The section's end comes from its length, so the seek further down lands there however much of
  // the section was used.
  uint64_t end = r.position() + length;
  std::memset(m_palette, 0, sizeof(m_palette));
  m_paletteCount = 0;
  if (m_colourMode == 2) {
    m_paletteCount = 256;
    const uint32_t n = length / 3;
    const uint32_t kept = std::min<uint32_t>(n, 256);
    for (int component = 2; component >= 0; --component) {
      for (uint32_t i = 0; i < kept; ++i) {
        uint8_t v = 0;
        if (!r.tryRead(v)) return Fail(kReadFailed, -1);
        // Byte 2 of an entry is red and byte 0 blue, hence the count down from 2. With 768 bytes
        // each run has 256 values, and byte 256 + 7 of the data is the green of entry 7. Entries a
        // shorter palette lacks stay black.
        m_palette[4 * i + static_cast<uint32_t>(component)] = v;
      }
      if (!r.skip(n - kept)) return Fail(kReadFailed, -1);
    }
  }
  if (!r.seek(end)) return Fail(kReadFailed, -1);

  // Image resources: resolution (1005) and the JPEG thumbnail (1033).
  // Resources of other signatures (other writers use "MeSa" and more) are
  // skipped by their length like the ids not used here.
  if (!r.tryRead(length)) return Fail(kReadFailed, -1);
  end = r.position() + length;
  m_dpiX = m_dpiY = 96;
  // Signed, because the last resource may claim more than the section has left; a negative rest
  // then ends the loop.
  int64_t remaining = length;
  while (remaining > 0) {
    uint8_t signature[4];
    uint16_t id = 0;
    uint8_t nameLength = 0;
    if (!r.getBytes(signature, 4)) return Fail(kReadFailed, -1);
    const bool ours = std::memcmp(signature, "8BIM", 4) == 0;
    if (!r.tryRead(id) || !r.tryRead(nameLength)) return Fail(kReadFailed, -1);
    if (!ours) id = 0;
    // The name and its length byte together fill an even number of bytes: a length of 3 skips 3, a
    // length of 4 skips 5, and an empty name skips 1.
    const uint32_t nameSkip = ((nameLength + 2u) & ~1u) - 1u;
    uint32_t size = 0;
    if (!r.skip(nameSkip) || !r.tryRead(size)) return Fail(kReadFailed, -1);
    const uint64_t even = uint64_t{size} + (size & 1u);
    const uint64_t dataStart = r.position();
    if (id == 1005) {
      uint8_t resolution[16];
      if (!r.getBytes(resolution, 16)) return Fail(kReadFailed, -1);
      // Both resolutions are 16.16 fixed-point numbers, at bytes 0 and 8, and just the whole part
      // is kept: the hex bytes 01 2C give 300.
      m_dpiX = resolution[0] << 8 | resolution[1];
      m_dpiY = resolution[8] << 8 | resolution[9];
    } else if (id == 1033) {
      uint32_t format = 0;
      if (!r.tryRead(format)) return Fail(kReadFailed, -1);
      // Format 1 is JPEG. The position kept is the one behind the format field, where
      // PrepareThumbnail goes on with the width.
      if (format == 1) m_thumbnailResource = r.position();
    }
    const uint64_t used = r.position() - dataStart;
    if (used < even && !r.skip(even - used)) return Fail(kReadFailed, -1);
    // The 11 bytes are signature, id, name length and size (4 + 2 + 1 + 4), so a nameless 16-byte
    // resource takes 11 + 1 + 16 = 28.
    remaining -= static_cast<int64_t>(11 + nameSkip + even);
  }
  if (!r.seek(end)) return Fail(kReadFailed, -1);

  // Layer and mask information.
  m_records.assign(1, Record{});
  m_mergedTransparency = false;
  if (!r.tryRead(length)) return Fail(kReadFailed, -1);
  end = r.position() + length;
  if (length != 0) {
    uint32_t layerInfo = 0;
    if (!r.tryRead(layerInfo)) return Fail(kReadFailed, -1);
    if (layerInfo != 0) {
      const int16_t status = ReadLayers(r);
      if (status != 0) return status;
    }
  }
  // Jumps over what ReadLayers left of the section, which puts the reader on the compression word
  // of the composite.
  if (!r.seek(end)) return Fail(kReadFailed, -1);
  m_imageCount = static_cast<int32_t>(m_records.size());

  // The composite image.
  Record& composite = m_records[0];
  composite.width = m_columns;
  composite.height = m_rows;
  uint16_t compression = 0;
  if (!r.tryRead(compression)) return Fail(kReadFailed, -1);
  const uint64_t start = r.position();
  composite.channels.assign(m_channels, Channel{});
  if (compression == 0) {
    const uint64_t plane = uint64_t(m_columns) * uint64_t(m_rows);
    for (uint16_t i = 0; i < m_channels; ++i) {
      // Raw planes follow one another without a table: at 100 by 50 pixels channel 2 starts 10000
      // bytes after start.
      composite.channels[i] = Channel{static_cast<int16_t>(i), 0, 0, start + i * plane, plane};
    }
  } else if (compression == 1) {
    const uint64_t tableBytes = uint64_t{m_channels} * uint64_t(m_rows) * 2;
    RavZByteView table;
    if (!r.getBytes(tableBytes, table)) return Fail(kReadFailed, -1);
    RavZByteReader counts(table, RavZByteOrder::Big);
    // The row counts of the whole composite come before its packed rows, so a channel's data
    // begins after the sum of the counts of the channels before it. The table was taken as one
    // view of the exact size, so the counts cannot run out in the loop.
    uint64_t running = start + tableBytes;
    for (uint16_t i = 0; i < m_channels; ++i) {
      Channel& c = composite.channels[i];
      c = Channel{static_cast<int16_t>(i), 1, start + uint64_t{i} * uint64_t(m_rows) * 2, running, 0};
      for (int32_t y = 0; y < m_rows; ++y) running += counts.u16be();
    }
  } else {
    return Fail(1004, -1);
  }

  int32_t failure = 0;
  // The tests run in order and a later one overrides an earlier: a 16-bit CMYK file with 3
  // channels reports 3018.
  if (m_depth != 8) failure = 3016;
  if (m_colourMode < 1 || m_colourMode > 4) failure = 3019;
  if (m_colourMode == 3 && m_channels < 3) failure = 3017;
  if (m_colourMode == 4 && m_channels < 4) failure = 3018;
  if (failure != 0) return Fail(failure, -1);
  return 0;
}

int16_t RavBGIOR_PSD::ReadLayers(RavZByteReader& r) {
  int16_t signedCount = 0;
  if (!r.tryRead(signedCount)) return Fail(kReadFailed, -1);
  m_mergedTransparency = signedCount < 0;
  // Widened before the sign change, as -32768 has no 16-bit opposite. A count of -3 stands for
  // three layers and a composite with transparency.
  const int32_t count = signedCount < 0 ? -int32_t{signedCount} : signedCount;
  // Each layer record takes at least 34 bytes: no more records than fit.
  if (uint64_t(count) * 34 > r.remaining()) return Fail(kReadFailed, -1);
  m_records.resize(static_cast<size_t>(count) + 1);
  for (int32_t i = 1; i <= count; ++i) {
    Record& rec = m_records[static_cast<size_t>(i)];
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    uint16_t channels = 0;
    if (!r.tryRead(top) || !r.tryRead(left) || !r.tryRead(bottom) || !r.tryRead(right) || !r.tryRead(channels)) {
      return Fail(kReadFailed, -1);
    }
    rec.left = left;
    rec.top = top;
    // The difference of two 32-bit edges can overflow, hence 64 bits. Unusable sizes, even
    // negative ones, are kept here and refused by SelectImage, so one bad layer does not cost the
    // file's other images.
    rec.width = int64_t{right} - left;
    rec.height = int64_t{bottom} - top;
    // A channel entry takes 6 bytes, an id and a length; a count the file cannot back is refused
    // before memory is taken for it.
    if (uint64_t{channels} * 6 > r.remaining()) return Fail(kReadFailed, -1);
    rec.channels.assign(channels, Channel{});
    for (Channel& c : rec.channels) {
      uint32_t dataLength = 0;
      if (!r.tryRead(c.id) || !r.tryRead(dataLength)) return Fail(kReadFailed, -1);
      c.length = dataLength;
    }
    uint32_t extra = 0;
    if (!r.getBytes(rec.blend, 12) || !r.tryRead(extra) || !r.skip(extra)) return Fail(kReadFailed, -1);
  }
  // Channel data follows the last layer record, in the same layer and channel order, hence a
  // second pass.
  for (int32_t i = 1; i <= count; ++i) {
    Record& rec = m_records[static_cast<size_t>(i)];
    for (Channel& c : rec.channels) {
      if (!r.tryRead(c.compression)) return Fail(kReadFailed, -1);
      const uint64_t at = r.position();
      c.dataPosition = at;
      if (c.compression == 1) {
        c.tablePosition = at;
        // Packed data begins with a 2-byte count for each row, so 100 rows put it 200 bytes on. A
        // negative height counts as 0.
        c.dataPosition = at + 2 * uint64_t(std::max<int64_t>(rec.height, 0));
      }
      // The length includes the compression word just read: 2 means a channel without data, and
      // anything less is an error.
      if (c.length < 2 || !r.skip(c.length - 2)) return Fail(kReadFailed, -1);
    }
  }
  return 0;
}

void RavBGIOR_PSD::FreeSelection() {
  m_rowExtents.clear();
  m_info.clear();
  m_current = nullptr;
  m_emptyLayer = 0;
  m_infoSize = 0;
  m_width = m_height = m_rowBytes = 0;
}

int16_t RavBGIOR_PSD::SelectImage(int32_t index) {
  m_blendLayer = index > 0 ? m_hasBackground : 0;
  SetErrorNo(3005);
  const int16_t status = RavBGIOR::SelectImage(index);
  if (status != 0) return Fail(3004, status);
  // Failures past the base call go through here, which drops a half-built selection and takes back
  // the base's selected state.
  auto fail = [this](int32_t errorNo, int16_t answer) {
    FreeSelection();
    SetImageSelected(0);
    return Fail(errorNo, answer);
  };
  if (GetByteReader() == nullptr) return fail(3009, -1);
  if (index < 0 || index >= static_cast<int32_t>(m_records.size())) return fail(1004, -3);
  const Record& rec = m_records[static_cast<size_t>(index)];
  m_imageIndex = index;
  // A layer of 0 by 0 is accepted and presented at the size of the canvas; with just one side 0 it
  // is refused.
  m_emptyLayer = rec.width == 0 && rec.height == 0 ? 1 : 0;
  if (m_emptyLayer == 0 && (rec.width < 1 || rec.width > kMaxSide || rec.height < 1 || rec.height > kMaxSide)) {
    return fail(3011, -1);
  }
  const int32_t width = m_emptyLayer != 0 ? m_columns : static_cast<int32_t>(rec.width);
  const int32_t height = m_emptyLayer != 0 ? m_rows : static_cast<int32_t>(rec.height);
  // Row extents of the channels a row decode reads (ids -1 to 4).
  m_rowExtents.assign(rec.channels.size(), {});
  if (m_emptyLayer == 0) {
    for (size_t i = 0; i < rec.channels.size(); ++i) {
      const Channel& c = rec.channels[i];
      // A skipped channel keeps an empty extent list. An unknown compression is not an error here;
      // DecodeRow reports it if it needs that channel.
      if (c.id < -1 || c.id > 4 || c.compression > 1) continue;
      // Raw rows lie at fixed steps and are found as they are read; packed
      // rows need their counts summed once.  A layer's row-count table lies
      // inside its channel's own data, so the extents kept stay within a few
      // times the file's size however many channels share one table.
      if (c.compression == 0) continue;
      RavZByteView table;
      // A layer of 100 rows needs at least 2 + 200 bytes of channel data, for the compression word
      // and the table. The composite's channels carry length 0 and are checked against the file
      // alone.
      if ((index > 0 && c.length < 2 + uint64_t(height) * 2) ||
          !RavZByteView(m_file.data(), m_file.size()).trySub(c.tablePosition, uint64_t(height) * 2, table)) {
        return fail(kReadFailed, -1);
      }
      std::vector<Extent>& extents = m_rowExtents[i];
      extents.resize(static_cast<size_t>(height));
      RavZByteReader counts(table, RavZByteOrder::Big);
      uint64_t running = c.dataPosition;
      for (int32_t j = 0; j < height; ++j) {
        const uint16_t n = counts.u16be();
        // A row starts where the one before it ended: counts 10, 12 and 8 from position 1000 give
        // 1000, 1010 and 1022.
        extents[static_cast<size_t>(j)] = Extent{running, n};
        running += n;
      }
    }
  }
  m_current = &rec;
  // Greyscale and CMYK come out as 32-bit pixels like RGB. Indexed images keep 8 bits and add 1024
  // palette bytes, so their header block is 1064 bytes.
  m_bitsPerPixel = m_colourMode == 2 ? 8 : 32;
  try {
    m_info.assign(40 + 4 * static_cast<size_t>(m_paletteCount), 0);
  } catch (const std::bad_alloc&) {
    return fail(1003, -2);
  }
  FillHeader(m_info.data(), width, height, m_bitsPerPixel, m_paletteCount, m_dpiX, m_dpiY);
  std::memcpy(m_info.data() + 40, m_palette, 4 * static_cast<size_t>(m_paletteCount));
  m_width = width;
  m_height = height;
  m_rowBytes = RavBDibRowBytes(width, m_bitsPerPixel);
  m_infoSize = static_cast<int32_t>(m_info.size());
  SetCurrentLine(0);
  if (RavBProgress* progress = GetProgress()) progress->SetRange(0, height);
  return 0;
}

bool RavBGIOR_PSD::IsSelected(int32_t* index) {
  if (index != nullptr) *index = m_imageIndex;
  return RavBGIOR::IsSelected(index);
}

int16_t RavBGIOR_PSD::Close() {
  const int16_t status = RavBGIOR::Close();
  m_rowExtents.clear();
  // The selection's sizes and the thumbnail go only if the base accepted the close. The thumbnail
  // can be built again later, as m_file and the resource's position stay.
  if (status == 0) {
    FreeSelection();
    m_thumbnail.clear();
    SetErrorNo(0);
  } else {
    SetErrorNo(3007);
  }
  m_emptyLayer = 0;
  return status;
}

int16_t RavBGIOR_PSD::SelectSize(int32_t width, int32_t height) {
  if (m_current != nullptr && width == m_width && height == m_height) return 0;
  return Fail(1004, -3);
}

int16_t RavBGIOR_PSD::GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) {
  // The sizes kept of a closed file's image are not answered.
  if (!IsFileOpen()) return Fail(3001, -6);
  if (sizeIndex < -3 || sizeIndex > 0) return Fail(1004, -3);
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
  return 0;
}

int16_t RavBGIOR_PSD::GetImagePosition(int32_t* x, int32_t* y) {
  if (x == nullptr || y == nullptr) return -3;
  // An empty layer is delivered at canvas size, so its position is 0, 0 whatever its record says.
  const bool placed = m_current != nullptr && m_emptyLayer == 0;
  *x = placed ? m_current->left : 0;
  *y = placed ? m_current->top : 0;
  return 0;
}

int16_t RavBGIOR_PSD::GetImageInfo(RavBBitmapInfoHeader* info) {
  SetErrorNo(3006);
  if (m_infoSize == 0) return Fail(3011, -1);
  if (info == nullptr) return Fail(1004, -3);
  // The caller's block must have room for m_infoSize bytes, palette included, not just for the
  // header structure.
  std::memcpy(info, m_info.data(), static_cast<size_t>(m_infoSize));
  info->biHeight = GetRowOrder() == 1 ? -m_height : m_height;
  return 0;
}

const uint8_t* RavBGIOR_PSD::ReadLines(int32_t count, int32_t* countOut, void* buffer) {
  SetErrorNo(3008);
  auto fail = [&](int32_t errorNo) -> const uint8_t* {
    if (countOut != nullptr) *countOut = -1;
    SetErrorNo(errorNo);
    return nullptr;
  };
  if (GetByteReader() == nullptr) return fail(3009);
  const int32_t line = GetCurrentLine();
  if (m_current == nullptr || line >= m_height || line < 0 || count < 1) return fail(1004);
  if (count > m_height - line) count = m_height - line;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (out == nullptr) {
    const uint64_t bytes = uint64_t(count) * uint64_t(m_rowBytes);
    // The buffer is kept and reused from call to call, so rows returned from it last only until
    // the next call without a buffer.
    if (m_lineBuffer.size() != bytes) {
      if (!RavBGImageAllowed(m_width, count, m_bitsPerPixel / 8)) return fail(1003);
      try {
        m_lineBuffer.assign(bytes, 0);
      } catch (const std::bad_alloc&) {
        return fail(1003);
      }
    }
    out = m_lineBuffer.data();
  }
  RavBProgress* progress = GetProgress();
  int32_t done = 0;
  for (; done < count; ++done) {
    // A non-zero answer stops the reading; the rows done so far are returned with their count, and
    // the current line lets a later call go on from there.
    if (progress != nullptr && progress->SetPosition(line + done) != 0) break;
    // Bottom-up order delivers the last row first.
    const int32_t row = GetRowOrder() == 2 ? m_height - 1 - (line + done) : line + done;
    bool decoded = false;
    try {
      decoded = DecodeRow(row, out + int64_t{m_rowBytes} * done);
    } catch (const std::bad_alloc&) {
      SetErrorNo(1003);
    }
    if (!decoded) {
      SetCurrentLine(line + done);
      if (countOut != nullptr) *countOut = -1;
      return nullptr;
    }
  }
  SetCurrentLine(line + done);
  if (countOut != nullptr) *countOut = done;
  if (line + done == m_height && progress != nullptr) progress->SetPosition(m_height);
  return out;
}

// Decodes row r, counted from the top, by taking the channels one after another and spreading
// their samples over the pixels. The steps after that depend on their order: the white is taken
// off in the stored colours, CMYK then becomes blue, green, red with alpha, and the background is
// blended in last.
bool RavBGIOR_PSD::DecodeRow(int32_t r, uint8_t* out) {
  const int32_t width = m_width;
  const int32_t b = m_bitsPerPixel / 8;
  m_scratch.resize(static_cast<size_t>(width) * 12);
  const bool cmyk = m_colourMode == 4;
  // In CMYK the fourth byte of a pixel holds black until the conversion, so alpha is gathered
  // apart, opaque unless a channel supplies it.
  if (cmyk) m_alpha.assign(static_cast<size_t>(width), 255);
  SetErrorNo(3010);
  const RavZByteView file(m_file.data(), m_file.size());
  if (m_emptyLayer != 0) {
    std::memset(out, 0, static_cast<size_t>(m_rowBytes));
  } else {
    // A channel the image lacks reads as 255, which means opaque for alpha and no ink for CMYK.
    std::memset(out, 255, static_cast<size_t>(m_rowBytes));
    uint8_t* samples = m_scratch.data();
    // With merged transparency (a negative layer count) the composite's
    // first channel after its colour channels is its transparency,
    // delivered as alpha like a layer's channel -1; otherwise it is a spot
    // or selection channel and the composite is opaque.  Layers have none:
    // their "no alpha" value lies outside the 16-bit ids, so no channel (a
    // user mask -2 least of all) is ever taken for it.
    constexpr int32_t kNoCompositeAlpha = 0x10000;
    int32_t compositeAlpha = kNoCompositeAlpha;
    if (m_imageIndex == 0 && m_colourMode != 2 && m_mergedTransparency)
      compositeAlpha = m_colourMode == 1 ? 1 : m_colourMode == 3 ? 3 : 4;
    for (size_t i = 0; i < m_current->channels.size(); ++i) {
      const Channel& c = m_current->channels[i];
      const int16_t id = c.id == compositeAlpha ? int16_t{-1} : c.id;
      bool used = false;
      if (id >= -1 && id <= 2) used = m_colourMode != 2 || id == 0;
      else if (id == 3 || id == 4) used = cmyk;
      if (!used) continue;
      if (c.compression > 1) {
        SetErrorNo(3014);
        return false;
      }
      // A packed channel is read only through the row table its selection
      // built; one without it is refused rather than read.
      if (c.compression == 1 && static_cast<size_t>(r) >= m_rowExtents[i].size()) {
        SetErrorNo(kReadFailed);
        return false;
      }
      // Raw rows have one byte for each pixel and no table: at a width of 200, row 3 starts 600
      // bytes into the channel.
      const Extent e = c.compression == 0 ? Extent{c.dataPosition + uint64_t(r) * uint64_t(width), uint32_t(width)}
                                          : m_rowExtents[i][static_cast<size_t>(r)];
      RavZByteView data;
      // Extents come from lengths stated in the file and can point past its end, so each is
      // checked before it is read.
      if (!file.trySub(e.offset, e.length, data)) {
        SetErrorNo(kReadFailed);
        return false;
      }
      if (c.compression == 0) {
        std::memcpy(samples, data.data(), static_cast<size_t>(width));
      } else {
        // Rows the packed data leaves short read 0.
        std::memset(samples, 0, static_cast<size_t>(width));
        UnpackBits(samples, width, data.data(), static_cast<int64_t>(data.size()));
      }
      switch (m_colourMode) {
        case 1:
          if (id == -1) {
            for (int32_t x = 0; x < width; ++x) out[4 * x + 3] = samples[x];
          } else if (id == 0) {
            for (int32_t x = 0; x < width; ++x) out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = samples[x];
          }
          break;
        case 2:
          std::memcpy(out, samples, static_cast<size_t>(width));
          break;
        case 3: {
          // Channels 0, 1, 2 are red, green, blue, but pixels are stored blue first: red goes to
          // byte 2, green to 1 and blue to 0.
          const int at = id == -1 ? 3 : 2 - id;
          for (int32_t x = 0; x < width; ++x) out[4 * x + at] = samples[x];
          break;
        }
        default:
          // Channel 4 gets this far even when it is not the composite's transparency; neither
          // branch takes it then, and its samples are dropped.
          if (id == -1) {
            std::memcpy(m_alpha.data(), samples, static_cast<size_t>(width));
          } else if (id <= 3) {
            for (int32_t x = 0; x < width; ++x) out[4 * x + id] = samples[x];
          }
          break;
      }
    }
  }
  if (m_imageIndex == 0 && m_mergedTransparency && m_colourMode != 2 && m_emptyLayer == 0) {
    // The merged colour is stored composited over white (255 in every mode,
    // no ink in CMYK): stored = a c + 255 (1 - a).  Taken off the white
    // where the pixel is partly transparent; clear and opaque pixels keep
    // what is stored.  Also for writers that store it unmatted: see
    // docs/kept-behaviours.md.
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = out + 4 * x;
      const int a = cmyk ? m_alpha[static_cast<size_t>(x)] : p[3];
      if (a == 0 || a == 255) continue;
      for (int k = 0; k < (cmyk ? 4 : 3); ++k) {
        // Adding a / 2 rounds the quotient: a stored 191 at alpha 128 gives (64 * 255 + 64) / 128
        // = 128. A stored value too dark for its alpha comes out negative and is clamped to 0.
        const int v = ((p[k] - 255 + a) * 255 + a / 2) / a;
        p[k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  if (cmyk) {
    // Stored CMYK is inverted (255 = no ink).
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = out + 4 * x;
      const int k = p[3];
      // With inverted inks the colour is ink + black - 255: 200 and 230 give 175, and full black
      // (0) gives 0. The three results are worked out before any is stored, because red comes from
      // byte 0 and blue goes into it.
      const int red = std::max(p[0] + k - 255, 0);
      const int green = std::max(p[1] + k - 255, 0);
      const int blue = std::max(p[2] + k - 255, 0);
      p[0] = static_cast<uint8_t>(blue);
      p[1] = static_cast<uint8_t>(green);
      p[2] = static_cast<uint8_t>(red);
      p[3] = m_alpha[static_cast<size_t>(x)];
    }
  }
  if (m_blendLayer != 0 && b == 4) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = out + 4 * x;
      const int a = p[3];
      for (int k = 0; k < 3; ++k) {
        const int bg = m_background[k];
        // Alpha weighs the distance from the background: 200 over 100 at alpha 128 gives 100 +
        // (12928 >> 8) = 150. The background's first three bytes must be in blue, green, red order
        // like the pixels, and alpha itself is left as it is.
        p[k] = static_cast<uint8_t>(bg + ((a * (p[k] - bg) + 128) >> 8));
      }
    }
  }
  return true;
}

int32_t RavBGIOR_PSD::PrepareThumbnail() {
  SetErrorNo(3012);
  // A thumbnail already built is answered by its size, in the row order in force when it was
  // built; a file without a JPEG thumbnail gives 0.
  if (!m_thumbnail.empty() || m_thumbnailResource == 0) {
    SetErrorNo(3013);
    return static_cast<int32_t>(m_thumbnail.size());
  }
  if (GetByteReader() == nullptr) {
    SetErrorNo(3009);
    return 0;
  }
  RavZByteReader r(m_file.data(), m_file.size(), RavZByteOrder::Big);
  uint32_t width = 0, height = 0, widthBytes = 0, total = 0, compressed = 0;
  uint16_t bits = 0, planes = 0;
  RavZByteView jpeg;
  if (!r.seek(m_thumbnailResource) || !r.tryRead(width) || !r.tryRead(height) || !r.tryRead(widthBytes) ||
      !r.tryRead(total) || !r.tryRead(compressed) || !r.tryRead(bits) || !r.tryRead(planes) ||
      !r.getBytes(compressed, jpeg)) {
    SetErrorNo(kReadFailed);
    return 0;
  }
  // The sizes come straight from the file, so they are checked before two buffers are allocated
  // from them.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || !RavBGImageAllowed(width, height, 3)) {
    SetErrorNo(3013);
    return 0;
  }
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  const int64_t rowBytes = (int64_t{w} * 3 + 3) / 4 * 4;
  try {
    std::vector<uint8_t> thumbnail(static_cast<size_t>(40 + rowBytes * h), 0);
    // The decoder fills this second bitmap, and the rows are then copied over in the order the
    // caller reads them.
    std::vector<uint8_t> scratch(static_cast<size_t>(40 + rowBytes * h), 0);
    FillHeader(thumbnail.data(), w, GetRowOrder() == 1 ? -h : h, 24, 0, 96, 96);
    FillHeader(scratch.data(), w, h, 24, 0, 96, 96);
    RavBGIOR_PSD_JPEGDecoderOnMemory decoder(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    JImageDescription description;
    if (!decoder.ReadHeader(&description)) return 0;
    JDIBWriter writer(description, scratch.data(), scratch.data() + 40);
    decoder.Decode(&writer, false);
    // The scratch bitmap is bottom-up.
    for (int32_t i = 0; i < h; ++i) {
      // In row order 1 the top row is wanted first, and it is the last in scratch: with 160 rows,
      // row 0 comes from row 159.
      const int32_t from = GetRowOrder() == 1 ? h - 1 - i : i;
      uint8_t* row = thumbnail.data() + 40 + rowBytes * i;
      std::memcpy(row, scratch.data() + 40 + rowBytes * from, static_cast<size_t>(rowBytes));
      // The resource's data is blue-green-red.
      for (int32_t x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    }
    // Swapped in once complete, so m_thumbnail is either empty or a whole bitmap.
    m_thumbnail.swap(thumbnail);
  } catch (...) {
    m_thumbnail.clear();
    return 0;
  }
  return static_cast<int32_t>(m_thumbnail.size());
}

int16_t RavBGIOR_PSD::CopyThumbnail(void* buffer) {
  if (m_thumbnail.empty() || buffer == nullptr) return -1;
  // The buffer must hold the number of bytes PrepareThumbnail returned: the 40-byte header and the
  // padded rows.
  std::memcpy(buffer, m_thumbnail.data(), m_thumbnail.size());
  return 0;
}

// Small stand-in reader and writer classes for tests of the reader facades
// and the engine's image-file objects, with registries that hand them out.
//
// The reader reads a tiny file format through its byte reader:
//   byte 0 bits per pixel (8, 24 or 32), byte 1 compression (0 or 4),
//   byte 2 width, byte 3 height, byte 4 palette entries, byte 5 transparent
//   index + 1 (0: none), then the palette (4 bytes an entry), then the rows
//   top row first in DIB layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavBG3/RavBGIOAccess.h"

struct FakeImage {
  int32_t bits = 24;
  int32_t compression = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> palette;  // 4 bytes an entry
  int32_t transparentIndex = -1;
  std::vector<uint8_t> rows;     // top row first, DIB stride

  int32_t Stride() const { return (width * bits + 31) / 32 * 4; }
  std::vector<uint8_t> Encode() const;
  // A 24-bit image whose pixel (x, y) is blue x, green y, red 7.
  static FakeImage Gradient24(int32_t width, int32_t height);
};

class FakeImageReader : public RavBGIOR {
 public:
  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int16_t OpenFile(const RavBFilePath* path, const void* data, int32_t size) override;
  int16_t SelectSize(int32_t width, int32_t height) override;
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override;
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override;
  int32_t GetFormatKind() override { return 1; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;

  // Error number set by a refused file (a header shorter than 6 bytes).
  static constexpr int32_t kBadHeader = 2005;
  // When set, Rewind throws (for the facades' exception guards).
  bool throwOnRewind = false;
  // When set, OpenFile opens the byte reader and then refuses the file.
  bool refuseOpen = false;
  // Rows handed out so far (checks on how often the source is read).
  int32_t rowsRead = 0;
  // Answered for format code 0x73000010 when not empty.
  std::vector<uint8_t> layerRecord;

 private:
  FakeImage m_image;
  std::vector<uint8_t> m_rowBlock;
};

// Readers: extension "fake" (any case) by path; kind 0 a fake reader, kind 1
// a reader whose every open fails; counts the readers handed back.
class FakeReaderRegistry : public RavBGIORAccess {
 public:
  RavBGIOR* NewReaderForPath(const RavBFilePath* path) override;
  RavBGIOR* NewReader(int32_t index) override;
  RavBGIOR* NewReaderOfKind(int32_t kind) override;
  int16_t DeleteReader(RavBGIOR* reader) override;

  int32_t made = 0;
  int32_t returned = 0;
  // Every reader made next throws in Rewind.
  bool throwingReaders = false;
  // Given to every reader made next.
  std::vector<uint8_t> layerRecord;
};

// A writer that records what it is given: the header, the format values set
// and the rows (also written to its device writer, so files and streams get
// them as bytes).
class FakeImageWriter : public RavBGIOW {
 public:
  explicit FakeImageWriter(int32_t mask) : m_mask(mask) {}
  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int32_t GetFormatKind() override { return 3; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t WriteLines(int32_t count, int32_t* written, const void* rows) override;
  int16_t SetHeader(const RavBBitmapInfoHeader* header, int32_t size) override;
  int16_t SetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t Finish() override;

  RavBBitmapInfoHeader header = {};
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> formatValues;
  std::vector<uint8_t> rows;
  bool finished = false;

 private:
  int32_t m_mask;
};

// Writers: one for any path, NewWriter(0) for streams; the bit-depth
// mask of the writers it makes; keeps what the last writer made was given
// (a copy of what it recorded survives DeleteWriter).
class FakeWriterRegistry : public RavBGIOWAccess {
 public:
  explicit FakeWriterRegistry(int32_t mask = 0x30) : m_mask(mask) {}
  RavBGIOW* NewWriterForPath(const RavBFilePath* path) override;
  RavBGIOW* NewWriter(int32_t index) override;
  int16_t DeleteWriter(RavBGIOW* writer) override;

  FakeImageWriter* live = nullptr;
  RavBBitmapInfoHeader lastHeader = {};
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> lastFormatValues;
  std::vector<uint8_t> lastRows;
  int32_t returned = 0;

 private:
  int32_t m_mask;
};

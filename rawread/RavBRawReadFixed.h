// The fixed-layout quick readers: raw files of older cameras whose sensor
// data starts at a known offset with a known size and sample packing;
// nothing in the file is parsed except the Kyocera header, whose camera
// settings the host reads.
//
// Every reader reads one stored line per storage read and decodes it into
// its line buffer.  Where a reader shifts its samples (decoded sample k at
// position k + 1), position 0 then copies position 2 and the last position
// the third-last, so that every line keeps its colour order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rawread/RavBRawReadBase.h"

// The layout of one fixed-layout family.
struct RavBRawReadFixedLayout {
  int32_t code;          // the reader code the family answers (-1: none)
  int64_t headerSkip;    // bytes before the first line, from the base position
  int32_t width;
  int32_t height;
  int32_t lineBytes;     // one stored line
};

class RavBRawReadFixed : public RavBRawReadBase {
 public:
  explicit RavBRawReadFixed(const RavBRawReadFixedLayout& layout) : m_layout(layout) {}
  ~RavBRawReadFixed() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  uint16_t* ReadLine() override;
  int16_t GetSize(int32_t* width, int32_t* height) override;
  int32_t GetReaderCode() override { return m_layout.code; }

  // Lines read (or skipped) since the open.
  int32_t GetLineCount() const { return m_lines; }

 protected:
  // Moves the storage to the first line (after a header, which a family may
  // read); 0 or a failure.
  virtual int16_t SkipHeader();
  // Moves the storage to the stored line of line n before it is read (the
  // families that read in order do nothing).
  virtual int16_t SeekLine(int32_t /*n*/) { return 0; }
  // The family's size (Vudiv chooses it by the file's size).
  virtual void GetFixedSize(int32_t& width, int32_t& height) const {
    width = m_layout.width;
    height = m_layout.height;
  }
  // Bytes of one stored line for the open size.
  virtual int32_t GetLineBytes(int32_t /*width*/) const { return m_layout.lineBytes; }
  // Decodes the stored line `in` (lineBytes) into width samples.
  virtual void Decode(const uint8_t* in, uint16_t* out, int32_t width) = 0;
  // Decoded samples at k + 1, then the edge copies of the shifted families.
  static void ShiftEdges(uint16_t* out, int32_t width);
  static void CopyEdges(uint16_t* out, int32_t width);

  RavBRawReadFixedLayout m_layout;
  RavZBufferINT16U m_line;
  RavZBufferINT8U m_raw;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_lineBytes = 0;
  int32_t m_lines = 0;
  bool m_open = false;
};

// Code 21: 12-bit pairs, big-endian, scaled by 8, shifted.
class RavBRawReadNikonD1 : public RavBRawReadFixed {
 public:
  RavBRawReadNikonD1();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// Code 30: 16-bit little-endian, a black level by column and line parity.
class RavBRawReadFuji : public RavBRawReadFixed {
 public:
  RavBRawReadFuji();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// Code 41: 16-bit little-endian less 130, edges copied.
class RavBRawReadKorvel1 : public RavBRawReadFixed {
 public:
  RavBRawReadKorvel1();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// Code 50: 16-bit big-endian less the mean of the line's first three
// samples, limited to 2047 and scaled by 16.
class RavBRawReadMamiya : public RavBRawReadFixed {
 public:
  RavBRawReadMamiya();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// Code 60: 16-bit big-endian, top ten bits less 2048, quartered.
class RavBRawReadOlympus : public RavBRawReadFixed {
 public:
  RavBRawReadOlympus();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// The camera settings of a Kyocera file's header (big-endian values), a
// 160-byte record handed to the development chain as its extra block.
struct RavBRawReadKyoceraInfo {
  char text0[11];         // header bytes 0..9 reversed
  char text1[12];         // 10..20 reversed
  char text2[12];         // 21..31 reversed
  char text3[21];         // 32..51 reversed
  uint8_t byte55;         // header byte 55
  uint8_t pad57[7];
  double exposure;        // 2^(h[59] / 8) x 2^-14
  double gainRatio1;      // w(62) / 64 / G
  double gainRatio2;      // w(74) / 64 / G
  double greenGain;       // G = w(66) / 64 (ratios and G 1.0 when G is 0)
  uint8_t toneKind;       // h[79]
  uint8_t byte83;
  uint8_t byte87;
  uint8_t pad99[5];
  double ratio88;         // u32(88) / u32(92); 0.0 for a zero divisor
  double ratio96;         // s32(96) / s32(100)
  double ratio104;        // u32(104) / u32(108)
  double ratio112;        // u32(112) / u32(116)
  char text4[16];         // header bytes 120..134 in order
  char text5[7];          // 135..140 reversed
  uint8_t pad159;
};
static_assert(sizeof(RavBRawReadKyoceraInfo) == 160, "the Kyocera record is 160 bytes");
static_assert(offsetof(RavBRawReadKyoceraInfo, text1) == 11 && offsetof(RavBRawReadKyoceraInfo, text3) == 35 &&
                  offsetof(RavBRawReadKyoceraInfo, byte55) == 56 && offsetof(RavBRawReadKyoceraInfo, exposure) == 64 &&
                  offsetof(RavBRawReadKyoceraInfo, greenGain) == 88 &&
                  offsetof(RavBRawReadKyoceraInfo, toneKind) == 96 &&
                  offsetof(RavBRawReadKyoceraInfo, ratio88) == 104 &&
                  offsetof(RavBRawReadKyoceraInfo, ratio112) == 128 &&
                  offsetof(RavBRawReadKyoceraInfo, text4) == 136 && offsetof(RavBRawReadKyoceraInfo, text5) == 152,
              "Kyocera record offsets");

// Codes 70 and 74: a 2048-byte header, one skipped line, 12-bit pairs,
// shifted.
class RavBRawReadKyocera : public RavBRawReadFixed {
 public:
  static constexpr int32_t kHeaderBytes = 2048;

  RavBRawReadKyocera();

  // Seeks n lines forward and counts them; the seek's status.
  int16_t SkipLines(int32_t n) override;
  // Fills the record from the header read at the open; 0.
  int16_t ReadCameraInfo(RavBRawReadKyoceraInfo* info) const;
  const uint8_t* GetHeader() const { return m_header; }

 protected:
  // Reads the header; refuses (-1) a header whose red or blue gain ratio
  // lies beyond the spread of RavZRawValueBounds.h (a ratio of 0 among
  // them; a green gain of 0 gives no gains, ratios 1.0).
  int16_t SkipHeader() override;
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;

 private:
  // The header's first and second gain ratios and green gain.
  void HeaderGains(double out[3]) const;

  uint8_t m_header[kHeaderBytes] = {};
};

// Codes 72 and 73: one line of header, 16-bit little-endian, shifted.
class RavBRawReadKyocera16 : public RavBRawReadFixed {
 public:
  RavBRawReadKyocera16();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// Code 80: 16-bit little-endian less 128.
class RavBRawReadSanyo : public RavBRawReadFixed {
 public:
  RavBRawReadSanyo();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// Code 90: 8-bit samples stored bottom-up, one leading and three trailing
// bytes per line; 640 x 484 when the file holds more than 309,759 bytes,
// else 320 x 242.
class RavBRawReadVudiv : public RavBRawReadFixed {
 public:
  static constexpr int64_t kLargeAbove = 309759;

  RavBRawReadVudiv();

 protected:
  int16_t SkipHeader() override;
  int16_t SeekLine(int32_t n) override;
  void GetFixedSize(int32_t& width, int32_t& height) const override;
  int32_t GetLineBytes(int32_t width) const override { return width + 4; }
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;

 private:
  int64_t m_fileSize = 0;
};

// Codes 100 and 101: two leading bytes, 16-bit little-endian, top ten bits
// less 2048, halved.
class RavBRawReadChinon : public RavBRawReadFixed {
 public:
  RavBRawReadChinon();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// Code 200: 16-bit little-endian as stored.
class RavBRawReadPanasonic0 : public RavBRawReadFixed {
 public:
  RavBRawReadPanasonic0();

 protected:
  void Decode(const uint8_t* in, uint16_t* out, int32_t width) override;
};

// The quick raw readers: one reader per older camera family and for the
// maker's own format, each opening one raw file held in a storage and
// returning its sensor lines top to bottom as 16-bit samples (the colour
// filter pattern as stored).  Some readers also supply complete settings
// for the fast development chain.  The quick raw reader host
// (RavBRawReadHost) creates a reader by its code, opens it and develops its
// lines through the fast development library.
//
// File bytes are hostile: every position is computed in 64 bits and refused
// when it leaves the storage's 32-bit range, and a line whose bytes cannot
// all be read is a failed line (null), never a line with stale bytes.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZStorage.h"

struct RavFDevelopParam;
class RavBRawReadParam;

// A read or seek of a reader that holds no storage.
constexpr int16_t kRavBRawReadNoStorage = RAVZ_ST_POSITION;
// A quick open without a reader code (-1 and no usable file extension).
constexpr int16_t kRavBRawReadNoCode = RAVZ_ST_BAD_ARGUMENT;

// The largest sensor side a reader accepts.
constexpr int32_t kRavBRawReadMaxSide = 65535;

// Reader codes.
enum : int32_t {
  kRavBRawReadNikonD1 = 21,
  kRavBRawReadNikonNEFCode = 22,
  kRavBRawReadFuji = 30,
  kRavBRawReadKorvelTiff = 40,
  kRavBRawReadKorvel1 = 41,
  kRavBRawReadKorvelKVRCode = 42,
  kRavBRawReadMamiya0 = 50,
  kRavBRawReadMamiya1Code = 51,
  kRavBRawReadMamiya2Code = 52,
  kRavBRawReadMamiya3Code = 53,
  kRavBRawReadOlympus = 60,
  kRavBRawReadOlympusORFCode = 61,
  kRavBRawReadKyoceraCode = 70,
  kRavBRawReadKyocera16A = 72,
  kRavBRawReadKyocera16B = 73,
  kRavBRawReadKyoceraB = 74,
  kRavBRawReadSanyo = 80,
  kRavBRawReadVudivCode = 90,
  kRavBRawReadChinonA = 100,
  kRavBRawReadChinonB = 101,
  kRavBRawReadPanasonic = 200,
  kRavBRawReadMinoltaMRWCode = 210,
  kRavBRawReadCanonCRWCode = 220,
  kRavBRawReadRGBCode = 1000,
};

// An empty base of the readers' host (type definitions only).
class RavBRawReadTypeDefine {};

class RavBRawReadBase {
 public:
  RavBRawReadBase() = default;
  RavBRawReadBase(const RavBRawReadBase&) = delete;
  RavBRawReadBase& operator=(const RavBRawReadBase&) = delete;
  // Releases the storage (back at its position of attaching).
  virtual ~RavBRawReadBase();

  // Opens the file of the storage; the sizes and the origin of the
  // delivered area go to the outputs (each may be null).  The base answers
  // -1.
  virtual int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                       int32_t* originX, int32_t* originY);
  virtual int16_t Close();
  // The next line of samples, valid until the next ReadLine, SkipLines or
  // Close; null when it cannot be read.
  virtual uint16_t* ReadLine();
  // Reads n lines: 0, or -1 at the first that fails.
  virtual int16_t SkipLines(int32_t n);
  virtual int16_t GetSize(int32_t* width, int32_t* height);
  // The whole sensor's size for readers that crop; -1 (use the open size)
  // for the others.
  virtual int16_t GetOutputSize(int32_t* width, int32_t* height);
  virtual int32_t GetReaderCode();
  // Complete fast-development settings of the reader's own, or -1: the host
  // then uses its per-sensor set-up.
  virtual int16_t GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param, int32_t* profileSlot);

  // Keeps the storage and its current position as the base of every seek
  // from the start; releases a storage held before.  Null detaches.
  void Attach(RavZStorage* storage);
  // Puts the storage back at the base position and forgets it.
  void Release();
  // Origin RAVZ_SEEK_SET counts from the base position.  -10001 without a
  // storage; -1 for a position outside the storage's 32-bit range.
  int16_t Seek(int64_t offset, LONG origin);
  // The storage's read with the count passed in and out.
  int16_t Read(void* buffer, LONG count, LONG* countRead);
  // All count bytes or a failure (-1 for a short read).
  int16_t ReadFully(void* buffer, int64_t count);
  bool IsOpen() const { return m_storage != nullptr; }
  RavZStorage* GetStorage() const { return m_storage; }
  int32_t GetBasePosition() const { return m_basePosition; }

 protected:
  // The common start of an open: closes an open reader, zeroes the origin
  // outputs and attaches the storage.
  void BeginOpen(RavZStorage* storage, int32_t* originX, int32_t* originY);

  RavZStorage* m_storage = nullptr;
  int32_t m_basePosition = 0;
};

// A new reader for a reader code, or null for a code without a reader (0,
// 10, 20, 230 and every code not listed).  The caller deletes it.
RavBRawReadBase* RavBRawReadCreate(int32_t code);

// Bytes of n samples of `bits` bits, packed: (n x bits + 7) / 8, in 64 bits.
inline int64_t RavBRawReadPackedBytes(int64_t n, int32_t bits) { return (n * bits + 7) / 8; }

// Pairs of 12-bit samples from three bytes, most significant bits first:
// s0 = b0 x 16 + (b1 >> 4), s1 = (b1 & 15) x 256 + b2.  n samples from
// ceil(n x 1.5) bytes (an odd n takes only s0 of the last triple).
void RavBRawReadUnpack12(const uint8_t* in, uint16_t* out, int32_t n);
// n big-endian 16-bit samples.
void RavBRawReadUnpack16BE(const uint8_t* in, uint16_t* out, int32_t n);
// n little-endian 16-bit samples.
void RavBRawReadUnpack16LE(const uint8_t* in, uint16_t* out, int32_t n);

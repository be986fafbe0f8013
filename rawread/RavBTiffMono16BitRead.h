// The single-channel TIFF quick reader of the maker's older 16-bit and
// 12-bit files, and its subclass for code 40 (RavBRawReadKorvel, samples
// scaled by 16).
//
// The file is read by path through the codec library's TIFF core (16-bit
// grey rows, or 12-bit rows packed two samples in three bytes), so the
// storage must know its path: a storage without one makes the open answer
// the storage's status.  The file must carry the older maker note: "KORVEL",
// the 16-bit value 1 in the file's byte order, and at note byte 8 an IFD
// whose tags 1 and 2 (BYTE) hold the 9 and 16 bytes of a 25-byte record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "RavBG3/RavBGDtiffv34.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "rawread/RavBRawReadBase.h"

class RavBTiffMono16BitRead : public RavBRawReadBase {
 public:
  static constexpr int32_t kRecordBytes = 25;

  RavBTiffMono16BitRead() = default;
  ~RavBTiffMono16BitRead() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  // -1 when not open.
  int16_t Close() override;
  uint16_t* ReadLine() override;
  int16_t GetSize(int32_t* width, int32_t* height) override;

  // The 25 bytes taken from the maker note (null when not open).
  const uint8_t* GetRecord() const { return m_record ? m_record->data() : nullptr; }
  int32_t GetBitsPerSample() const { return m_bits; }

 private:
  int16_t CheckMakerNote(const char* path);

  std::unique_ptr<RavBGDtiffv34> m_tiff;
  RavZBufferINT16U m_samples;
  RavZBufferINT8U m_packed;
  int32_t m_rowsRead = 0;
  bool m_open = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bits = 0;
  std::unique_ptr<std::array<uint8_t, kRecordBytes>> m_record;
};

class RavBRawReadKorvel : public RavBTiffMono16BitRead {
 public:
  uint16_t* ReadLine() override;
};

// IPTC datasets (RavZIptcElem) and a record of them (RavZIptcRecord), read
// from and written to their byte layout: 1C, record, dataset, a 16-bit length
// or 0x8000 | k followed by a k-byte length, then the data.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/tiffexif/RavZContainer.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZBufferRavZTiffExifRational.h"
#include "RavZ/foundation/RavZString.h"

class RavZIptcElem : public RavZContainer {
 public:
  RavZIptcElem() = default;
  RavZIptcElem(const RavZIptcElem& other) = default;
  RavZIptcElem& operator=(const RavZIptcElem& other) = default;
  RavZContainer* Clone() const override;
  ~RavZIptcElem() override = default;
  int32_t GetWrittenSize() const override;

  // Reads one dataset; the bytes it occupies, or 0 when it is malformed or
  // runs past the bytes given.
  int32_t Parse(RavZByteView bytes);
  // Writes the dataset; -1 when room is not 0 and below the written size.
  int32_t Write(uint8_t* destination, int32_t room) const;

  uint8_t m_record = 0;
  uint8_t m_dataset = 0;
};

class RavZIptcRecord : public RavZContainerHolder {
 public:
  RavZIptcRecord() = default;
  RavZIptcRecord(const RavZIptcRecord& other) : RavZContainerHolder() { Assign(other); }
  RavZIptcRecord& operator=(const RavZIptcRecord& other) {
    Assign(other);
    return *this;
  }
  ~RavZIptcRecord() override = default;
  // A new record with copies of every dataset; null when it cannot be made.
  virtual RavZIptcRecord* Clone() const;

  int16_t Parse(RavZByteView bytes);
  int16_t ParseFromBytes(const RavZBufferINT8U& bytes);
  // The bytes of the 32-bit values as they lie in memory, four per value.
  int16_t ParseFromLongs(const RavZBufferINT32U& values);
  int64_t GetWrittenSize() const;
  int16_t Serialize(uint8_t* destination, int64_t room) const;
  int16_t SerializeToBytes(RavZBufferINT8U& out) const;
  int16_t SerializeToLongs(RavZBufferINT32U& out) const;
  int16_t Assign(const RavZIptcRecord& other);

  RavZIptcElem* GetElem(int32_t index) const { return static_cast<RavZIptcElem*>(GetAt(index)); }
};

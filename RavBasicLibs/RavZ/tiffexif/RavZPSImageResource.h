// Photoshop image resources ("8BIM", identifier, padded name, 32-bit data
// size, padded data): one resource (RavZPSImageResourceElem) and a resource
// section (RavZPSImageResource).  Read only; resource 1028 holds an IPTC record.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZContainer.h"
#include "RavZ/tiffexif/RavZIptcRecord.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZBufferRavZTiffExifRational.h"
#include "RavZ/foundation/RavZString.h"

constexpr uint16_t RAVZ_PS_RESOURCE_IPTC = 1028;

class RavZPSImageResourceElem : public RavZContainer {
 public:
  RavZPSImageResourceElem() = default;
  RavZPSImageResourceElem(const RavZPSImageResourceElem& other) = default;
  RavZPSImageResourceElem& operator=(const RavZPSImageResourceElem& other) = default;
  RavZContainer* Clone() const override;
  ~RavZPSImageResourceElem() override = default;
  int32_t GetWrittenSize() const override;

  // Reads one resource; the bytes it occupies with its pad byte (which the
  // last resource of a section may lack), or 0 when it is malformed.
  int64_t Parse(RavZByteView bytes);

  RavZString m_name;
  uint16_t m_id = 0;
};

class RavZPSImageResource : public RavZContainerHolder {
 public:
  RavZPSImageResource() = default;
  ~RavZPSImageResource() override = default;

  int16_t Parse(RavZByteView bytes);
  // Reads n bytes from the storage's current position, then parses them.
  int16_t ReadFromStorage(RavZStorage* storage, int32_t n);
  // Index of the first resource after index `after` with the identifier; -1 when none.
  int32_t FindResource(uint16_t id, int32_t after) const;
  // A new record parsed from resource 1028 (owned by the caller), or null.
  RavZIptcRecord* GetIptcRecord() const;

  RavZPSImageResourceElem* GetElem(int32_t index) const { return static_cast<RavZPSImageResourceElem*>(GetAt(index)); }
};

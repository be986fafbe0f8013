// Stream adaptors: the codec cores read and write through RavZBGFioBase,
// the readers and writers hold device byte readers and writers.  Each
// adaptor borrows its device object.  Codec seek origins (0 start, 1
// current, 2 end) become the devices' (2 start, 0 current, 1 end); a device
// seek that fails answers 1015.
#pragma once

#include <cstdint>

#include "RavBG3/RavBMDevice.h"
#include "RavZ/foundation/RavZBGFio.h"

// Device origin of a codec origin (anything but 1 and 2 counts as start).
int32_t RavBDeviceSeekOrigin(int32_t codecOrigin);

// Read-only adaptor over a device byte reader: writes nothing.
class RavBReadBGFio : public RavZBGFioBase {
 public:
  explicit RavBReadBGFio(RavBMRead* reader) : m_reader(reader) {}

  uint32_t Read(void* dst, uint32_t n, const void** out) override;
  uint32_t Write(const void*, uint32_t) override { return 0; }
  int32_t Seek(int32_t offset, int32_t origin) override;
  uint32_t GetSize() override;
  uint32_t Tell() override;

 private:
  RavBMRead* m_reader;
};

class RavBWriteBGFio : public RavZBGFioBase {
 public:
  explicit RavBWriteBGFio(RavBMWrite* writer) : m_writer(writer) {}

  uint32_t Read(void* dst, uint32_t n, const void** out) override;
  uint32_t Write(const void* src, uint32_t n) override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  uint32_t GetSize() override;
  uint32_t Tell() override;

 protected:
  RavBMWrite* m_writer;
};

/*
 * Fills the 128 header bytes in place in file order, so they can be written out without
 * conversion.
 */
#include "RavZ/color/RavZcmsProfileHeader.h"

#include <cstring>

// There is no length check: a non-null pointer must have 128 readable bytes behind it.
RavZcmsProfileHeader::RavZcmsProfileHeader(const uint8_t* bytes) {
  if (bytes)
    std::memcpy(m_bytes, bytes, kSize);
  else
    Init();
}

void RavZcmsProfileHeader::Init() {
  std::memset(m_bytes, 0, kSize);
  SetSize(kSize);
  Put(36, RavZcmsSig("acsp"));
}

// Fills bytes 68 to 79, ending just before the creator field at 80.
void RavZcmsProfileHeader::SetIlluminant(const RavZcmsXYZNumber& xyz) { std::memcpy(m_bytes + 68, xyz.m_bytes, 12); }

void RavZcmsProfileHeader::SetDateTimeNow() { RavZcmsWriteDateTimeNow(m_bytes + 24); }

void RavZcmsProfileHeader::SetDisplayDefaults(const RavZcmsXYZNumber* illuminant) {
  SetVersion(0x02100000);
  SetDeviceClass(RavZcmsSig("mntr"));
  SetColorSpace(RavZcmsSig("RGB "));
  SetPCS(RavZcmsSig("XYZ "));
  SetDateTimeNow();
  SetPlatform(RavZcmsSig("MSFT"));
  SetManufacturer(RavZcmsSig("RAV "));
  SetRenderingIntent(0);
  SetIlluminant(illuminant ? *illuminant : RavZcmsD50());
  SetCreator(RavZcmsSig("RAV "));
}

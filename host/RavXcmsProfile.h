// ICC profiles bound to the platform's colour management (platform/rav_icm.h).
//
// RavXcmsProfileData holds a profile's bytes, read from memory or a file,
// and describes them to the platform as a PROFILE record.  RavXcmsProfile
// is a profile that, when opened, is also opened by the platform and then
// carries its handle; RavXcmsBuildProfile builds an RGB matrix-and-curve
// display profile into one.
#pragma once

#include <cstdint>
#include <memory>

#include "RavY/RavYPathSpecA.h"
#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZVector3.h"
#include "platform/rav_icm.h"

class RavXcmsProfileData : public RavZcmsProfileData {
 public:
  RavXcmsProfileData() = default;
  // A copy of the profile at the start of the bytes.
  RavXcmsProfileData(const void* bytes, int32_t length);
  RavXcmsProfileData(const RavXcmsProfileData&) = delete;
  RavXcmsProfileData& operator=(const RavXcmsProfileData&) = delete;
  ~RavXcmsProfileData() override = default;

  // The PROFILE record: the bytes in memory, else the file path; null
  // without either.  Made on first demand.
  const PROFILE* GetSystemProfile() override;
  // Reads the platform's standard sRGB profile.
  bool LoadStandardProfile() override;
  // The file's full path, or null for bytes that never came from a file.
  const char* GetPathName() override;
  RavZcmsProfileData* Clone() override;

  // Reads the profile file (its size field bounds the copy) and keeps its
  // path; false (what was held kept) when it cannot be read.
  bool LoadFile(const RavYPathSpecA& path);
  void CopyFrom(const RavXcmsProfileData& other);

 private:
  std::unique_ptr<RavYPathSpecA> m_path;
  RavZString m_pathText;
  std::unique_ptr<PROFILE> m_record;
};

class RavXcmsProfile : public RavZcmsProfile {
 public:
  RavXcmsProfile() = default;
  // Holds a clone of data.
  explicit RavXcmsProfile(RavZcmsProfileData* data);
  ~RavXcmsProfile() override;

  // A closed RavXcmsProfile over a clone of the data; null while open or
  // without data.
  RavZcmsProfile* Clone() override;
  // Holds a platform-bound copy of data (plain profile data is copied into
  // a RavXcmsProfileData, so any profile can be opened by the platform).
  int16_t SetStorage(RavZcmsProfileData* data) override;
  // The reader's open, then the platform's: 0 with a platform handle, 1
  // when the platform found the profile invalid, -1 when it did not open
  // it (no record, or bytes it refuses); the profile is closed again
  // unless the answer is 0.
  int16_t Open(int32_t mode) override;
  int16_t Close() override;
  HPROFILE GetSystemHandle() override;
  bool IsValid() override;

 private:
  HPROFILE m_handle = nullptr;
};

// Builds a version 2.1 RGB matrix-and-curve profile (description, primaries,
// one-entry gamma curves, device class; white point D65, black point 0 and
// illuminant D50 unless given) into profile, which must be closed; the
// built bytes become its data and it is left closed.  False when any step
// fails or the built profile does not open.
bool RavXcmsBuildProfile(RavXcmsProfile& profile, const RavZString& description, const RavZVector3& red,
                         const RavZVector3& green, const RavZVector3& blue, double redGamma, double greenGamma,
                         double blueGamma, uint32_t deviceClass, const RavZVector3* whitePoint = nullptr,
                         const RavZVector3* blackPoint = nullptr, const RavZVector3* illuminant = nullptr);

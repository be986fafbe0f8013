// The engine's two reference profiles, built in memory with the profile
// writer: sRGB (IEC 61966-2.1) and Adobe RGB (1998), both version 2.1
// display ("mntr") matrix-and-curve profiles.  They classify embedded
// profiles (RavZcmsProfile::IsSRGB, IsAdobeRGB); saved, each is a complete
// profile.  A reference is built once and can then only be read.
#pragma once

#include "RavZ/color/RavZcmsProfileWriter.h"

class RavZcmsProfileSRGB : public RavZcmsProfileWriter {
 public:
  // Mode 0 needs a built reference; writing modes need an unbuilt one.
  int16_t OpenInternal(int32_t mode) override;
  // Opens in write mode, sets the header and adds the tags; stays open.
  bool Build();
  bool BuildTags();
  bool IsBuilt() const { return m_built; }

  // Entry i of the reference's 1024-entry tone curve.
  static uint16_t CurveEntry(int i);

 protected:
  bool m_built = false;
};

class RavZcmsProfileAdobeRGB : public RavZcmsProfileWriter {
 public:
  int16_t OpenInternal(int32_t mode) override;
  bool Build();
  bool BuildTags();
  bool IsBuilt() const { return m_built; }

 protected:
  bool m_built = false;
};

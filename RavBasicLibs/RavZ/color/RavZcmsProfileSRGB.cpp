/*
 * Builds the two reference profiles in memory by appending fixed tags to the writer's list. Build
 * opens the profile for writing, sets the header, adds the tags and only then records success in
 * m_built. That flag reverses what ReferenceOpen accepts, so a finished reference can be reopened
 * for reading but not for writing. Both stay open after Build so that they can be compared at
 * once.
 */
#include "RavZ/color/RavZcmsProfileSRGB.h"

#include <cmath>

#include "RavZ/color/RavZcmsElement.h"
#include "RavZ/color/RavZcmsElementText.h"

namespace {

const char kRights[] = "Copyright (c) TELMORAN. Reference profile of the raw development engine.";

using Profile = RavZcmsProfile;

// Opening rule of both references.
int16_t ReferenceOpen(bool built, int32_t mode) {
  // Only the low byte counts, as in SetOpenState, which stores the mode in 8 bits; 0x100 is
  // therefore treated as mode 0.
  if ((mode & 0xFF) == 0) return built ? 0 : -1;
  return built ? -1 : 0;
}

// The rendering intent stays 0 from Init, and the size stays 128 until UpdateLayout sets the real
// one. The date is the time of the build, so saved copies can differ in those bytes.
RavZcmsProfileHeader ReferenceHeader(uint32_t platform, uint32_t model) {
  RavZcmsProfileHeader h;
  h.Init();
  h.SetVersion(0x02100000);
  h.SetDeviceClass(RavZcmsSig("mntr"));
  h.SetColorSpace(RavZcmsSig("RGB "));
  h.SetPCS(RavZcmsSig("XYZ "));
  h.SetDateTimeNow();
  h.SetPlatform(platform);
  h.SetManufacturer(RavZcmsSig("RAV "));
  h.SetModel(model);
  h.SetIlluminant(RavZcmsD50());
  h.SetCreator(RavZcmsSig("RAV "));
  return h;
}

// x, y and z are raw s15Fixed16 values: 62289 is 62289/65536 = 0.9505. AppendTag copies the
// element's bytes, so the local element may end here. The array reference admits only literals of
// four characters plus the terminator.
bool AppendXYZ(RavZcmsProfileWriter& w, const char (&sig)[5], int32_t x, int32_t y, int32_t z) {
  Profile::RavZcmsElementXYZ e;
  RavZcmsXYZNumber n;
  n.Set(x, y, z);
  e.SetXYZ(n);
  return w.AppendTag(RavZcmsSig(sig), &e);
}

bool AppendText(RavZcmsProfileWriter& w, const char (&sig)[5], const char* text) {
  Profile::RavZcmsElementText e;
  e.SetText(text);
  return w.AppendTag(RavZcmsSig(sig), &e);
}

// A "desc" tag with the ASCII text and, when asked, the same ScriptCode text.
bool AppendDesc(RavZcmsProfileWriter& w, const char (&sig)[5], const char* text, bool script) {
  Profile::RavZcmsElementTxtDesc e;
  e.SetAscii(text);
  if (script && !e.SetScriptText(text)) return false;
  return w.AppendTag(RavZcmsSig(sig), &e);
}

}  // namespace

// i must lie in 0..1023. The value is cut to tenths, then rounded half up: i = 1 gives 4.958, t =
// 49 and entry 5. The linear part ends at i = 40 (0.0391); 41 (0.0401) takes the power branch.
// IsSameCurve compares entries exactly, so a change of rounding changes what counts as sRGB.
uint16_t RavZcmsProfileSRGB::CurveEntry(int i) {
  const double x = i / 1023.0;
  const double y = x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  const int32_t t = static_cast<int32_t>(y * 65535.0 * 10.0);
  return static_cast<uint16_t>((t + 5) / 10);
}

int16_t RavZcmsProfileSRGB::OpenInternal(int32_t mode) { return ReferenceOpen(m_built, mode); }

// Works once: a second call is refused by Open while the profile is open, and by ReferenceOpen
// after a Close, since m_built is set.
bool RavZcmsProfileSRGB::Build() {
  if (Open(1) != 0) return false;
  if (SetHeader(ReferenceHeader(RavZcmsSig("MSFT"), RavZcmsSig("sRGB"))) != 0) return false;
  m_built = BuildTags();
  return m_built;
}

// Tags are stored in this order. Their offsets are not laid out here; Save does that.
bool RavZcmsProfileSRGB::BuildTags() {
  if (!IsWritable()) return false;
  if (!AppendText(*this, "cprt", kRights)) return false;
  if (!AppendDesc(*this, "desc", "sRGB IEC61966-2.1", true)) return false;
  if (!AppendXYZ(*this, "wtpt", 62289, 65536, 71372)) return false;
  if (!AppendXYZ(*this, "bkpt", 0, 0, 0)) return false;
  // The colorants are relative to D50, not to the "wtpt" value: the three X values add up to
  // 63195, against 63190 for D50.
  if (!AppendXYZ(*this, "rXYZ", 28578, 14581, 912)) return false;
  if (!AppendXYZ(*this, "gXYZ", 25241, 46981, 6362)) return false;
  if (!AppendXYZ(*this, "bXYZ", 9376, 3972, 46799)) return false;
  if (!AppendDesc(*this, "dmnd", "IEC http://www.iec.ch", true)) return false;
  if (!AppendDesc(*this, "dmdd", "IEC 61966-2.1 Default RGB colour space - sRGB", true)) return false;
  if (!AppendDesc(*this, "vued", "Reference Viewing Condition in IEC61966-2.1", true)) return false;
  {
    RavZcmsElementView view;
    RavZcmsXYZNumber illuminant;
    illuminant.Set(1287422, 1335086, 1101588);
    RavZcmsXYZNumber surround;
    surround.Set(257484, 267019, 220318);
    view.SetIlluminant(illuminant);
    view.SetSurround(surround);
    view.SetIlluminantType(1);
    if (!AppendTag(RavZcmsSig("view"), &view)) return false;
  }
  if (!AppendXYZ(*this, "lumi", 4983126, 5242880, 5709799)) return false;
  {
    RavZcmsElementMeasurement meas;
    meas.SetObserver(1);
    meas.SetFlare(655);
    meas.SetIlluminantType(2);
    if (!AppendTag(RavZcmsSig("meas"), &meas)) return false;
  }
  {
    RavZcmsElementSignature tech;
    tech.SetSignature(RavZcmsSig("CRT "));
    if (!AppendTag(RavZcmsSig("tech"), &tech)) return false;
  }
  {
    RavZcmsElementCurve curve;
    curve.SetCount(1024);
    // Reading the count back makes the build fail if the curve did not take all 1024 entries.
    if (curve.GetCount() != 1024) return false;
    for (uint32_t i = 0; i < 1024; ++i) curve.SetEntry(i, CurveEntry(static_cast<int>(i)));
    if (!AppendTag(RavZcmsSig("rTRC"), &curve)) return false;
  }
  // Green and blue share the red curve's data, so its 2060 bytes (12 + 2 * 1024) are saved once.
  // LinkTag needs "rTRC" to be in the list already.
  return LinkTag(RavZcmsSig("gTRC"), RavZcmsSig("rTRC")) && LinkTag(RavZcmsSig("bTRC"), RavZcmsSig("rTRC"));
}

int16_t RavZcmsProfileAdobeRGB::OpenInternal(int32_t mode) { return ReferenceOpen(m_built, mode); }

bool RavZcmsProfileAdobeRGB::Build() {
  if (Open(1) != 0) return false;
  if (SetHeader(ReferenceHeader(RavZcmsSig("APPL"), 0)) != 0) return false;
  m_built = BuildTags();
  return m_built;
}

bool RavZcmsProfileAdobeRGB::BuildTags() {
  if (!IsWritable()) return false;
  if (!AppendText(*this, "cprt", kRights)) return false;
  if (!AppendDesc(*this, "desc", "Adobe RGB (1998)", false)) return false;
  if (!AppendXYZ(*this, "wtpt", 62289, 65536, 71372)) return false;
  if (!AppendXYZ(*this, "bkpt", 0, 0, 0)) return false;
  for (const char* sig : {"rTRC", "gTRC", "bTRC"}) {
    RavZcmsElementCurve curve;
    curve.SetCount(1);
    // 0x0233 is 563, a gamma of 563/256 = 2.1992.
    curve.SetEntry(0, 0x0233);
    const uint32_t s = RavZcmsSigOf(sig);
    if (!AppendTag(s, &curve)) return false;
  }
  // The three colorants add up exactly to the D50 white: X is 39960 + 13453 + 9777 = 63190, and Y
  // is 65536.
  if (!AppendXYZ(*this, "rXYZ", 39960, 20389, 1276)) return false;
  if (!AppendXYZ(*this, "gXYZ", 13453, 41004, 3989)) return false;
  return AppendXYZ(*this, "bXYZ", 9777, 4143, 48796);
}

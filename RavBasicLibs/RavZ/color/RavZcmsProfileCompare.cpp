// Comparison of an open profile with another tag by tag, and the
// classification against the built-in references.
#include <memory>
#include <new>

#include "RavZ/color/RavZcmsElement.h"
#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZ/foundation/RavZMath.h"

// A null or closed profile on either side answers false. Only the colour space and PCS signatures
// are compared; version, device class and rendering intent may differ.
bool RavZcmsProfile::IsSameColorSpaces(RavZcmsProfile* other) {
  if (!other || !m_open || !other->m_open) return false;
  const RavZcmsProfileHeader* a = GetHeader();
  const RavZcmsProfileHeader* b = other->GetHeader();
  return a && b && a->GetColorSpace() == b->GetColorSpace() && a->GetPCS() == b->GetPCS();
}

bool RavZcmsProfile::IsSameXYZ(uint32_t signature, RavZcmsProfile* other) {
  if (!other || !m_open || !other->m_open) return false;
  ElementContainer mine;
  ElementContainer theirs;
  if (GetElement(signature, mine) != 0 || other->GetElement(signature, theirs) != 0) return false;
  // The tag may hold another element type than its signature suggests; the cast then gives null
  // and counts as a difference.
  auto* a = dynamic_cast<RavZcmsElementXYZ*>(mine.GetObject());
  auto* b = dynamic_cast<RavZcmsElementXYZ*>(theirs.GetObject());
  if (!a || !b) return false;
  return RavZEqualTol(a->GetX(), b->GetX(), 0.001) && RavZEqualTol(a->GetY(), b->GetY(), 0.001) &&
         RavZEqualTol(a->GetZ(), b->GetZ(), 0.001);
}

bool RavZcmsProfile::IsSameCurve(uint32_t signature, RavZcmsProfile* other) {
  if (!other || !m_open || !other->m_open) return false;
  ElementContainer mine;
  ElementContainer theirs;
  if (GetElement(signature, mine) != 0 || other->GetElement(signature, theirs) != 0) return false;
  auto* a = dynamic_cast<RavZcmsElementCurve*>(mine.GetObject());
  auto* b = dynamic_cast<RavZcmsElementCurve*>(theirs.GetObject());
  if (!a || !b || a->GetCount() != b->GetCount()) return false;
  // A single entry is a gamma in 8.8 fixed point: 2.2 is stored as 563, which reads back as
  // 563/256 = 2.1992, hence a tolerance rather than equality.
  if (a->GetCount() == 1) return RavZEqualTol(a->GetGamma(), b->GetGamma(), 0.01);
  // Tables must agree entry for entry, with no tolerance. Two curves without entries skip the loop
  // and are equal.
  for (uint32_t i = 0; i < a->GetCount(); ++i)
    if (a->GetEntry(i) != b->GetEntry(i)) return false;
  return true;
}

namespace {

// Builds a new reference on each call. Build leaves it open, which the IsSame methods require, and
// the first difference ends the comparison. A reference that cannot be built answers false.
template <class Reference>
bool Classify(RavZcmsProfile* self, const char* const* xyzTags, int xyzCount) {
  std::unique_ptr<Reference> ref(new (std::nothrow) Reference());
  if (!ref || !ref->Build()) return false;
  bool same = self->IsSameColorSpaces(ref.get());
  for (int i = 0; same && i < xyzCount; ++i) {
    const char* s = xyzTags[i];
    same = self->IsSameXYZ(RavZcmsSigOf(s),
                           ref.get());
  }
  for (const char* s : {"rTRC", "gTRC", "bTRC"}) {
    if (!same) break;
    same = self->IsSameCurve(RavZcmsSigOf(s),
                             ref.get());
  }
  ref->Close();
  return same;
}

}  // namespace

// The luminance tag takes part too, so matching primaries and curves are not enough: "lumi" must
// also be near 76.04, 80, 87.12.
bool RavZcmsProfile::IsSRGB() {
  static const char* const kTags[] = {"wtpt", "rXYZ", "gXYZ", "bXYZ", "lumi"};
  return Classify<RavZcmsProfileSRGB>(this, kTags, 5);
}

// The Adobe RGB reference carries no "lumi" tag, so listing it here would make every comparison
// fail.
bool RavZcmsProfile::IsAdobeRGB() {
  static const char* const kTags[] = {"wtpt", "rXYZ", "gXYZ", "bXYZ"};
  return Classify<RavZcmsProfileAdobeRGB>(this, kTags, 4);
}

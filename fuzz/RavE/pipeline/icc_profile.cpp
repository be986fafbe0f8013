// ICC bytes through the engine's reader.  The first byte picks the mode:
// even, the rest is a profile: it is opened, every tag goes through the
// element factory, both renderings and each accessor over its declared
// range; then the description and the classification, and the profile as a
// display-management profile: one 16-bit line from sRGB to it, and one to
// the saved sRGB reference proofed against it.  Before all that, as an
// image's embedded profile is used, the bytes go into the profile file cache
// and that file is read back as the calibrated source of a transform to the
// internal working profile and as the display profile of the transform from
// itself.
// Odd, the rest is one tag for the element factory.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "RavE/pipeline/RavEICCProfile.h"
#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"
#include "RavZ/color/RavZcmsElement.h"
#include "RavZ/color/RavZcmsElementLut.h"
#include "RavZ/color/RavZcmsElementText.h"
#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/color/RavZcmsProfileSRGB.h"
#include "RavZ/foundation/RavZStorage.h"
#include "host/RavXcmsTransform.h"
#include "fuzz/RavFuzzTempFolder.h"

namespace {

using P = RavZcmsProfile;
constexpr size_t kMaxInput = 1 << 20;

// A double folded into the checksum without a conversion of its value.
uint64_t Bits(double d) {
  uint64_t u = 0;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// Reads every value an element offers over the range it declares.
uint64_t Touch(P::RavZcmsElement* e) {
  uint64_t sum = e->GetType() + e->GetSize();
  RavZString text;
  e->Dump(text);
  e->DumpTables(text);
  sum += static_cast<uint64_t>(text.GetLength());
  if (auto* xyz = dynamic_cast<P::RavZcmsElementXYZ*>(e)) sum += Bits(xyz->GetX() + xyz->GetY() + xyz->GetZ());
  if (auto* c = dynamic_cast<P::RavZcmsElementCurve*>(e)) {
    for (uint32_t i = 0; i <= c->GetCount() && i < (1u << 20); ++i) sum += c->GetEntry(i);
    sum += Bits(c->GetGamma());
  }
  if (auto* c = dynamic_cast<P::RavZcmsElementParametricCurve*>(e)) {
    for (uint32_t i = 0; i <= 8; ++i) sum += Bits(c->GetParameter(i));
    for (int i = -1; i <= 17; ++i) sum += Bits(c->Evaluate(i / 16.0));
  }
  if (auto* a = dynamic_cast<P::RavZcmsElementFixed16Array*>(e))
    for (uint32_t i = 0; i <= a->GetCount(); ++i) sum += Bits(a->GetValue(i));
  if (auto* t = dynamic_cast<P::RavZcmsElementText*>(e)) {
    const char* s = t->GetText();
    if (s) sum += std::strlen(s);
  }
  if (auto* d = dynamic_cast<P::RavZcmsElementTxtDesc*>(e)) {
    sum += static_cast<uint64_t>(d->GetAscii().GetLength() + d->GetScriptText().GetLength());
    sum += d->GetUnicodeLanguage() + d->GetScriptCode();
    uint8_t copy[512];
    if (e->GetSize() <= sizeof copy) sum += e->CopyTo(copy, sizeof copy);
  }
  if (auto* m = dynamic_cast<P::RavZcmsElementMultiUnicode*>(e)) {
    for (uint32_t i = 0; i <= m->GetRecordCount() && i < 4096; ++i) {
      unsigned short* w = m->GetString(i);
      if (w) sum += w[0];
      delete[] w;
    }
  }
  if (auto* l = dynamic_cast<P::RavZcmsElementLut*>(e)) {
    const uint32_t g = l->GetGridPoints();
    for (uint32_t c = 0; c <= l->GetInputChannels(); ++c)
      for (uint32_t k = 0; k <= l->GetInputEntries() && k < 4096; ++k) sum += l->GetInputTable(c, k);
    for (uint32_t c = 0; c <= l->GetOutputChannels(); ++c)
      for (uint32_t k = 0; k <= l->GetOutputEntries() && k < 4096; ++k) sum += l->GetOutputTable(c, k);
    sum += l->GetClut(g ? g - 1 : 0, g ? g - 1 : 0, g ? g - 1 : 0, 0) + l->GetClut(g, 0, 0, 0);
    sum += Bits(l->GetMatrix(2, 2));
  }
  return sum;
}

// The saved sRGB reference as a display-management profile.
RavXcmsProfile& SavedSRGB() {
  static RavXcmsProfile* saved = [] {
    RavZcmsProfileSRGB ref;
    ref.Build();
    RavZStorageMemoryWrite sink;
    ref.Save(&sink);
    const LONG n = sink.GetSize();
    uint8_t* bytes = new uint8_t[n > 0 ? n : 1];
    LONG got = n;
    sink.Seek(0, RAVZ_SEEK_SET);
    sink.Read(bytes, got);
    RavXcmsProfileData data(bytes, n);
    delete[] bytes;
    return new RavXcmsProfile(&data);
  }();
  return *saved;
}

void ThroughPlatform(const uint8_t* data, size_t size) {
  RavXcmsProfileData bytes(data, static_cast<int32_t>(size));
  RavXcmsProfile profile(&bytes);
  _RAVZPIXEL48 in[4] = {{{0, 0, 0}}, {{65535, 65535, 65535}}, {{1000, 30000, 60000}}, {{65535, 0, 32768}}};
  _RAVZPIXEL48 out[4];
  RavXcmsTransform toProfile;
  if (toProfile.Create(&profile, nullptr, 0, false, nullptr, 0)) toProfile.Translate16To16(in, out, 4);
  RavXcmsTransform proofed;
  if (proofed.Create(&SavedSRGB(), &profile, 0, false, nullptr, 0)) proofed.Translate16To16(in, out, 4);
}

// The develop input's and the display's routes: the bytes as a cached
// profile file, opened again by path.  The cache is emptied after each
// input, so the folder holds at most one file.
void ThroughFileCache(const uint8_t* data, size_t size) {
  static const bool folderSet = [] {
    const std::string& folder = RavFuzzTempFolder("rav_fuzz_icc_profile");
    RavYPathSpecDirA dir;
    return !folder.empty() && dir.SetPath(folder.c_str()) == 0 && RavESetICCProfileFolder(&dir) == 0;
  }();
  if (!folderSet || size == 0) return;
  RavYPathSpecA path;
  if (RavEMakeUpICCProfileFile(data, static_cast<int32_t>(size), &path) != 0) return;
  if (RavXcmsProfile* working = RavEGetInternalICCProfile()) {
    _RAVZPIXEL48 in[3] = {{{0, 0, 0}}, {{65535, 65535, 65535}}, {{4000, 50000, 20000}}};
    _RAVZPIXEL48 out[3];
    RavXcmsTransform fromFile;
    if (fromFile.Create(working, nullptr, 0, true, &path, 1)) fromFile.Translate16To16(in, out, 3);
  }
  RavZObjContainer<RavXcmsTransform> display;
  if (RavXcmsCreateTransform(&path, &path, &display, 4) == 0 && display) {
    _RAVZPIXEL48 in[2] = {{{100, 200, 300}}, {{65535, 0, 0}}};
    _RAVZPIXEL48 out[2];
    display->Translate16To16(in, out, 2);
  }
  RavEDeleteICCProfileFiles();
}

void ProfileMode(const uint8_t* data, size_t size) {
  ThroughFileCache(data, size);
  RavZcmsProfileData bytes(data, static_cast<int32_t>(size));
  P profile(&bytes);
  if (profile.Open(0) != 0) return;
  volatile uint64_t sink = 0;
  for (uint32_t i = 0; i < profile.GetTagCount(); ++i) {
    P::ElementContainer e;
    if (profile.GetElementByIndex(static_cast<int32_t>(i), e) == 0) sink = sink + Touch(e.GetObject());
  }
  sink = sink + static_cast<uint64_t>(profile.GetDescription().GetLength());
  sink = sink + profile.IsSRGB() + profile.IsAdobeRGB();
  profile.Close();
  ThroughPlatform(data, size);
}

void TagMode(const uint8_t* data, size_t size) {
  if (size == 0) return;
  uint8_t* copy = new uint8_t[size];
  std::memcpy(copy, data, size);
  P::RavZcmsElement* e = RavZcmsCreateElement(copy, static_cast<uint32_t>(size));
  if (!e || e->GetData() != copy) delete[] copy;
  if (!e) return;
  volatile uint64_t sink = Touch(e);
  (void)sink;
  delete e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  if (data[0] & 1)
    TagMode(data + 1, size - 1);
  else
    ProfileMode(data + 1, size - 1);
  return 0;
}

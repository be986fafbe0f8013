// The value and curve sets from hostile parameter text, converted and
// merged.  The first byte holds the import flags, the second where the rest
// is split: the text before the split and the text after it are each read
// by the 16 sets of the common layout (two parsed copies, A and B).  The
// third and fourth bytes describe the camera (contrast, saturation,
// orientation, replicate-rate flag), or none.  Every set of A and of B is
// converted into a raw-read record with a cache key; B is imported into A
// with the flags; the camera updates run; A is converted again.  Equality
// must answer the same both ways, and a conversion must not depend on
// whether a key is fed.  Nothing may fault.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStorage.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

struct SetsConvertFuzzSets {
  RavGDPSetTmc tmc;
  RavGDPSetDA da;
  RavGDPSetDC dc;
  RavGDPSetNonLinear nonLinear;
  RavGDPSetBrightness brightness;
  RavGDPSetTone tone;
  RavGDPSetSat sat;
  RavGDPSetShad shad;
  RavGDPSetDist dist;
  RavGDPSetUserTone userTone;
  RavGDPSetCL cl;
  RavGDPSetRB rb;
  RavGDPSetHotPixel hotPixel;
  RavGDPSetRotAffine rotAffine;
  RavGDPSetUSM usm;
  RavGDPSetOF of;
  RavGDPSetMarine marine;

  void Read(const uint8_t* text, size_t size) {
    RavZStorageMemBrowse view(text, static_cast<LONG>(size));
    RavZIniFileIO ini;
    ini.Read(&view);
    tmc.ReadIni(&ini);
    da.ReadIni(&ini);
    dc.ReadIni(&ini);
    nonLinear.ReadIni(&ini);
    brightness.ReadIni(&ini);
    tone.ReadIni(&ini);
    sat.ReadIni(&ini);
    shad.ReadIni(&ini);
    dist.ReadIni(&ini);
    userTone.ReadIni(&ini);
    cl.ReadIni(&ini);
    rb.ReadIni(&ini);
    hotPixel.ReadIni(&ini);
    rotAffine.ReadIni(&ini);
    usm.ReadIni(&ini);
    of.ReadIni(&ini);
    marine.ReadIni(&ini);
  }

  void Convert(const RavERawInfo* raw) const {
    RavBRawReadParam p;
    RavZCacheManKey key;
    tmc.MakeUpRawReadParam(&p, raw, &key);
    da.MakeUpRawReadParam(&p, raw, &key);
    dc.MakeUpRawReadParam(&p, raw, &key);
    nonLinear.MakeUpRawReadParam(&p, raw, &key);
    brightness.MakeUpRawReadParam(&p, raw, &key);
    tone.MakeUpRawReadParam(&p, raw, &key);
    sat.MakeUpRawReadParam(&p, raw, &key);
    shad.MakeUpRawReadParam(&p, raw, &key);
    dist.MakeUpRawReadParam(&p, raw, &key);
    userTone.MakeUpRawReadParam(&p, &marine, raw, &key);
    cl.MakeUpRawReadParam(&p, raw, &key);
    rb.MakeUpRawReadParam(&p, raw, &key);
    hotPixel.MakeUpRawReadParam(&p, raw, &key);
    rotAffine.MakeUpRawReadParam(&p, raw, &key);
    usm.MakeUpRawReadParam(&p, raw, &key);
    of.MakeUpRawReadParam(&p, raw, &key);
    // Without a key the record is the same.
    RavBRawReadParam q;
    tmc.MakeUpRawReadParam(&q, raw, nullptr);
    da.MakeUpRawReadParam(&q, raw, nullptr);
    dc.MakeUpRawReadParam(&q, raw, nullptr);
    nonLinear.MakeUpRawReadParam(&q, raw, nullptr);
    brightness.MakeUpRawReadParam(&q, raw, nullptr);
    tone.MakeUpRawReadParam(&q, raw, nullptr);
    sat.MakeUpRawReadParam(&q, raw, nullptr);
    shad.MakeUpRawReadParam(&q, raw, nullptr);
    dist.MakeUpRawReadParam(&q, raw, nullptr);
    userTone.MakeUpRawReadParam(&q, &marine, raw, nullptr);
    cl.MakeUpRawReadParam(&q, raw, nullptr);
    rb.MakeUpRawReadParam(&q, raw, nullptr);
    hotPixel.MakeUpRawReadParam(&q, raw, nullptr);
    rotAffine.MakeUpRawReadParam(&q, raw, nullptr);
    usm.MakeUpRawReadParam(&q, raw, nullptr);
    of.MakeUpRawReadParam(&q, raw, nullptr);
    // (A record holding a not-a-number, which text can give a curve point,
    // equals nothing, itself included.)
    if (p.IsEqual(p) && !p.IsEqual(q)) std::abort();
  }

  void Import(const SetsConvertFuzzSets& b, uint8_t f) {
    auto on = [f](int bit) { return ((f >> bit) & 1) != 0; };
    da.Import(&b.da, on(0), on(1), on(2), on(3), on(4), on(5), on(6));
    brightness.Import(&b.brightness, on(1), on(2), on(3), on(4));
    tone.Import(&b.tone, on(2), on(3), on(4), on(5));
    if (on(7)) shad.Import(&b.shad);
    userTone.Import(&b.userTone, on(3), on(4));
    cl.Import(&b.cl, on(4), on(5), on(6), on(7));
    hotPixel.Import(&b.hotPixel, on(5), on(6), on(7));
    if (on(6)) rotAffine.Import(&b.rotAffine);
    usm.Import(&b.usm, on(0), on(5), on(7));
    da.CopyFrom(&b.da);
    brightness.CopyFrom(&b.brightness);
    rotAffine.CopyFrom(&b.rotAffine);
    brightness.UpdateFromCamera(&b.brightness);
  }

  void Camera(const RavERawInfo* raw, bool replace) {
    da.ApplyCameraInfo(raw);
    tone.ApplyCameraInfo(raw);
    sat.ApplyCameraInfo(raw);
    shad.ApplyCameraInfo(raw, replace);
    dist.ApplyCameraInfo(raw, replace);
  }
};

// Equality must not depend on which side asks.
template <class Set>
void SetsConvertFuzzSymmetric(const Set& a, const Set& b) {
  if (a.IsEqual(&b) != b.IsEqual(&a)) std::abort();
}

template <class Set>
void SetsConvertFuzzSymmetricEx(const Set& a, const Set& b) {
  SetsConvertFuzzSymmetric(a, b);
  if (a.IsEffectiveEqual(&b) != b.IsEffectiveEqual(&a)) std::abort();
  if (a.IsAllEqual(&b) != b.IsAllEqual(&a)) std::abort();
  // All-equal sets are effectively equal.
  if (a.IsAllEqual(&b) && !a.IsEffectiveEqual(&b)) std::abort();
}

void SetsConvertFuzzCompare(const SetsConvertFuzzSets& a, const SetsConvertFuzzSets& b) {
  SetsConvertFuzzSymmetric(a.tmc, b.tmc);
  SetsConvertFuzzSymmetric(a.da, b.da);
  SetsConvertFuzzSymmetric(a.dc, b.dc);
  SetsConvertFuzzSymmetric(a.nonLinear, b.nonLinear);
  SetsConvertFuzzSymmetric(a.brightness, b.brightness);
  SetsConvertFuzzSymmetric(a.tone, b.tone);
  SetsConvertFuzzSymmetric(a.sat, b.sat);
  SetsConvertFuzzSymmetricEx(a.shad, b.shad);
  SetsConvertFuzzSymmetricEx(a.dist, b.dist);
  SetsConvertFuzzSymmetric(a.userTone, b.userTone);
  SetsConvertFuzzSymmetric(a.cl, b.cl);
  SetsConvertFuzzSymmetricEx(a.rb, b.rb);
  SetsConvertFuzzSymmetric(a.hotPixel, b.hotPixel);
  SetsConvertFuzzSymmetricEx(a.rotAffine, b.rotAffine);
  SetsConvertFuzzSymmetric(a.usm, b.usm);
  SetsConvertFuzzSymmetric(a.of, b.of);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 16)) return 0;
  const uint8_t flags = data[0];
  const size_t rest = size - 4;
  const size_t split = rest * data[1] / 255;
  const uint8_t* text = data + 4;

  // The camera: byte 2 bit 0 says whether there is one; its settings from
  // the bits of bytes 2 and 3 (values beyond the meaningful ones too).
  std::unique_ptr<RavERawInfo> raw;
  if (data[2] & 1) {
    raw = std::make_unique<RavERawInfo>();
    if (data[2] & 2) raw->m_contrastLevel.SetInt((data[2] >> 2) & 15);
    if (data[2] & 64) raw->m_saturationLevel.SetLevel06(data[3] & 7);
    if (data[2] & 128) raw->m_int32a.SetInt((data[3] >> 3) & 15);
    if (data[3] & 128) raw->m_int32b.SetInt(1);
  }

  auto a = std::make_unique<SetsConvertFuzzSets>();
  auto b = std::make_unique<SetsConvertFuzzSets>();
  a->Read(text, split);
  b->Read(text + split, rest - split);
  a->Convert(raw.get());
  b->Convert(raw.get());
  SetsConvertFuzzCompare(*a, *b);
  // A copy shares its records and equals its original.
  const SetsConvertFuzzSets copy(*a);
  if (!copy.da.IsEqual(&a->da) || !copy.rotAffine.IsAllEqual(&a->rotAffine)) std::abort();
  a->Import(*b, flags);
  a->Camera(raw.get(), (flags & 1) != 0);
  a->Convert(raw.get());
  SetsConvertFuzzCompare(*a, *b);
  SetsConvertFuzzCompare(*a, copy);
  return 0;
}

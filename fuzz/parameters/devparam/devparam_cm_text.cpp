// Colour-mode and underwater text from hostile bytes: the bytes are read as
// ini text, then by the colour-mode and the underwater set; every mode's
// matrix is computed (parent chains included, which text can make loop),
// the white-balance calculator is built, a camera update runs on a copy and
// the colour mode is converted into a raw-read parameter against a fixed
// raw description.  The sets are then written, read again and written again,
// twice: once values are at the text's precision every further write must
// give the same text.  Nothing may fault, loop or allocate by a count the
// text does not back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStorage.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

// A raw description with every item the colour modes read: camera output
// matrices, a declared space, an embedded profile, two DNG calibrations.
const RavERawInfo& CmTextFuzzRaw() {
  static const RavERawInfo raw = [] {
    RavERawInfo r;
    const RavZMatrix3 m(RavZVector3(1.25, -0.125, -0.125), RavZVector3(-0.25, 1.5, -0.25),
                        RavZVector3(0, -0.5, 1.5));
    r.m_matrices[RAVE_RAWINFO_MATRIX_SRGB].Set(m);
    r.m_matrices[RAVE_RAWINFO_MATRIX_ADOBERGB].Set(m);
    r.m_codeTexts[0].SetCodeText(1, nullptr);
    r.m_codeTexts[2].SetCodeText(100, "fuzz profile");
    r.m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1].Set(m);
    r.m_calibrationIlluminant1.Set(2.0, 1.25, 2850, RavERawInfoWB::kNoTint);
    r.m_calibrationMatrix2.Set(m);
    r.m_calibrationIlluminant2.Set(1.5, 1.75, 6500, 0.001);
    return r;
  }();
  return raw;
}

std::string CmTextFuzzWrite(const RavGDPSetCM& cm, const RavGDPSetMarine& marine) {
  RavZIniFileIO ini;
  // Sets read from text always write.
  if (cm.Export(&ini) != 0 || marine.Export(&ini) != 0) std::abort();
  RavZStorageMemoryWrite sink;
  if (ini.Write(&sink, false) != 0) std::abort();
  std::string text(static_cast<size_t>(sink.GetSize()), '\0');
  sink.Seek(0, RAVZ_SEEK_SET);
  LONG n = sink.GetSize();
  sink.Read(text.data(), n);
  return text;
}

void CmTextFuzzUse(const RavGDPSetCM& cm, const RavGDPSetMarine& marine) {
  RavZMatrix3 m;
  const RavZVector2 gains(1.8, 1.4);
  for (int32_t mode = 0; mode < 53; ++mode) {
    cm.CalcMatrixOf(&m, mode, nullptr);
    cm.CalcMatrixOf(&m, mode, &gains);
  }
  RavZObjContainer<RavZWBCalc> calc;
  cm.GetWBCalcAndMatrix(&calc, &m);
  double r = 0, b = 0, kelvin = 0, tint = 0;
  if (cm.TempTintToGain(&r, &b, 5000, 0.002) == 0) cm.GainToTempTint(r, b, &kelvin, &tint);
  RavBRawReadParam param;
  param.SetWB(2, &gains.x, &gains.y, nullptr, nullptr);
  RavZCacheManKey key;
  cm.MakeUpRawReadParam(&param, &marine, &CmTextFuzzRaw(), &key);
  RavGDPSetCM updated(cm);
  updated.UpdateFromCameraInfo(&CmTextFuzzRaw());
  updated.MakeUpRawReadParam(&param, &marine, &CmTextFuzzRaw(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  RavZStorageMemBrowse view(data, static_cast<LONG>(size));
  RavZIniFileIO ini;
  ini.Read(&view);
  std::string texts[3];
  for (int pass = 0; pass < 3; ++pass) {
    RavGDPSetCM cm;
    RavGDPSetMarine marine;
    cm.Import(&ini);
    marine.Import(&ini);
    if (pass == 0) CmTextFuzzUse(cm, marine);
    texts[pass] = CmTextFuzzWrite(cm, marine);
    ini.RemoveAll();
    RavZStorageMemBrowse again(texts[pass].data(), static_cast<LONG>(texts[pass].size()));
    if (ini.Read(&again) != 0) std::abort();
  }
  if (texts[2] != texts[1]) std::abort();
  return 0;
}

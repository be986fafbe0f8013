// The colour-mode set's camera update: what an image's raw description
// gives its colour modes.  Record 3 is the reference record of the camera's
// colour data, record 31 that of DNG calibrations; an image without colour
// data of its own gets a fallback matrix and titles that say so.
#include <cmath>

#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZStatus.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

// The matrix of a camera without colour data of its own (stored elements
// m0 to m8) and the white balance it belongs to.
constexpr double kRavGDPCMFallbackMatrix[9] = {1.23533713676264,  -0.262940597029553, -0.117572843479249,
                                               -0.240529464052476, 1.42382012436852,   -0.493580793349453,
                                               0.005192327289834,  -0.160879527338971, 1.6111536368287};
constexpr double kRavGDPCMFallbackGainR = 1.40386728112865;
constexpr double kRavGDPCMFallbackGainB = 1.6820730846001;
constexpr double kRavGDPCMFallbackKelvin = 4860.0;
constexpr double kRavGDPCMFallbackTint = 0.003;

// The titles the looks get for a camera without colour data: the sRGB and
// the Adobe RGB mode of a look share one.
struct RavGDPCMFallbackTitle {
  int32_t SRGBMode;
  int32_t AdobeRGBMode;
  const char* Japanese;
  const char* English;
  const char* German;
  const char* Localisable;
};

constexpr RavGDPCMFallbackTitle kRavGDPCMFallbackTitles[12] = {
    {3, 10, "標準色(未対応カメラ)", "Standard color (Unsupported camera)", "Standardfarbe (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_STANDARD#標準色(未対応カメラ)@>"},
    {4, 11, "忠実色(未対応カメラ)", "Faithful color (Unsupported camera)", "Natürliche Farbe (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_TRUECOLOR#忠実色(未対応カメラ)@>"},
    {5, 12, "記憶色１(未対応カメラ)", "Memory color 1 (Unsupported camera)", "Farbe 1 (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_MEMORY1#記憶色１(未対応カメラ)@>"},
    {6, 13, "記憶色２(未対応カメラ)", "Memory color 2 (Unsupported camera)", "Farbe 2 (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_MEMORY2#記憶色２(未対応カメラ)@>"},
    {7, 14, "美肌色１(未対応カメラ)", "Portrait color 1 (Unsupported camera)", "Portraitfarbe 1 (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_PORTRAIT1#美肌色１(未対応カメラ)@>"},
    {8, 15, "美肌色２(未対応カメラ)", "Portrait color 2 (Unsupported camera)", "Portraitfarbe 2 (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_PORTRAIT2#美肌色２(未対応カメラ)@>"},
    {9, 16, "美肌色３(未対応カメラ)", "Portrait color 3 (Unsupported camera)", "Portraitfarbe 3 (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_PORTRAIT3#美肌色３(未対応カメラ)@>"},
    {18, 23, "フィルム調Ｖ１(未対応カメラ)", "Film color V1 (Unsupported camera)", "Filmfarbe V1 (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_FILM_V1#フィルム調Ｖ１(未対応カメラ)@>"},
    {19, 24, "フィルム調Ｖ２(未対応カメラ)", "Film color V2 (Unsupported camera)", "Filmfarbe V2 (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_FILM_V2#フィルム調Ｖ２(未対応カメラ)@>"},
    {20, 25, "フィルム調Ｐ(未対応カメラ)", "Film color P (Unsupported camera)", "Filmfarbe P (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_FILM_P#フィルム調Ｐ(未対応カメラ)@>"},
    {21, 26, "フィルム調Ａ(未対応カメラ)", "Film color A (Unsupported camera)", "Filmfarbe A (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_FILM_A#フィルム調Ａ(未対応カメラ)@>"},
    {22, 27, "フィルム調Ｋ(未対応カメラ)", "Film color K (Unsupported camera)", "Filmfarbe K (unbekannte Kamera)",
     "<@QMT_G_DPCM_M_FILM_K#フィルム調Ｋ(未対応カメラ)@>"},
};

// The title of a look for the application's language.
RavZString RavGDPCMFallbackTitleText(const RavGDPCMFallbackTitle& t) {
  switch (RavGGetLanguage()) {
    case RAVG_LANGUAGE_JAPANESE:
      return RavZString(t.Japanese);
    case RAVG_LANGUAGE_GERMAN:
      return RavZString(t.German);
    case RAVG_LANGUAGE_MULTI:
      // The translator gets the text without its opening "<@".
      if (RavGGetSwitch(RavGSwitch::TitleTranslation)) return RavGTranslateText(t.Localisable + 2);
      return RavZString(t.Localisable);
    default:
      return RavZString(t.English);
  }
}

// A tint of -10 (none) counts as 0.
double RavGDPCMTintOrZero(double tint) { return tint == RavERawInfoWB::kNoTint ? 0.0 : tint; }

}  // namespace

int16_t RavGDPSetCM::UpdateFromCameraInfo(const RavERawInfo* rawInfo) {
  if (!rawInfo) return -1;

  // 1. Light-source references into record 3 (and WBCALC).
  if (m_records[CM_PRESET_sRGB].bSet) {
    RavZVector2 gains[RavERawInfo::kLightSourceReferences];
    double kelvins[RavERawInfo::kLightSourceReferences];
    double tints[RavERawInfo::kLightSourceReferences];
    const int32_t n = rawInfo->GetLightSourceReferences(gains, kelvins, tints, RavERawInfo::kLightSourceReferences);
    if (n > 1) {
      if (RavGDPCM* r = GetRecordForWrite(CM_PRESET_sRGB))
        r->SetBaseWB(&gains[0], kelvins[0], tints[0], n, gains, kelvins, tints);
      if (WBCALC.bSet) WBCALC.SetBaseWB(&gains[0], kelvins[0], tints[0], n, gains, kelvins, tints);
    }
  }

  // 2. The camera's own matrix into record 3.
  const RavZMatrix3* cameraMatrix = nullptr;
  const RavERawInfoWB* cameraLight = nullptr;
  if (RavERawCameraColorData(rawInfo, &cameraMatrix, &cameraLight)) {
    RavGDPCM* r = GetRecordForWrite(CM_PRESET_sRGB);
    if (!r) return RAVZ_ST_ALLOC;
    r->Set(cameraMatrix, 2.2, 0, 0, -1.0, 0, nullptr, nullptr, nullptr, 0, false, 0);
    RavZVector2 gains(cameraLight->m_redGain, cameraLight->m_blueGain);
    double kelvin = cameraLight->m_kelvin;
    double tint = RavGDPCMTintOrZero(cameraLight->m_tint);
    if (kelvin == 0.0) {
      gains = RavZVector2(1.0, 1.0);
      kelvin = 6500.0;
      tint = 0.003;
    }
    r->SetBaseWB(&gains, kelvin, tint, 0, nullptr, nullptr, nullptr);
    r->bSet = true;
  }

  // 3. The input-space titles, matched to the image once.
  if (TitlesPending) {
    int32_t declared = -1;
    const bool hasDeclared = RavERawDeclaredColorSpace(rawInfo, &declared);
    if (TitleCount == 3) {
      int32_t space = -1;
      const char* name = nullptr;
      if (RavERawEmbeddedProfile(rawInfo, &space, &name)) {
        EmbeddedProfileName = name;
        CameraInputCS = space;
        if (CameraInputCS != 100) TitleCount = 2;
      } else {
        TitleCount = 2;
        if (hasDeclared) CameraInputCS = declared;
      }
    } else if (hasDeclared) {
      CameraInputCS = declared;
    }
    TitlesPending = false;
  }

  // 4, 5. DNG calibrations into record 31.
  const RavZMatrix3* matrices[2] = {nullptr, nullptr};
  const RavERawInfoWB* lights[2] = {nullptr, nullptr};
  const int32_t calibrations = RavERawDNGCalibrations(rawInfo, matrices, lights);
  if (calibrations == 2) {
    // Both colour temperatures must be positive: one that is not has no
    // mired value to choose the main calibration by.
    if (!(lights[0]->m_kelvin > 0) || !(lights[1]->m_kelvin > 0)) return -1;
    const RavZVector2 gains[2] = {RavZVector2(lights[0]->m_redGain, lights[0]->m_blueGain),
                                  RavZVector2(lights[1]->m_redGain, lights[1]->m_blueGain)};
    const double kelvins[2] = {lights[0]->m_kelvin, lights[1]->m_kelvin};
    const double tints[2] = {RavGDPCMTintOrZero(lights[0]->m_tint), RavGDPCMTintOrZero(lights[1]->m_tint)};
    double mired[2] = {0, 0};
    double target = 0;
    RavZColorCIE::KelvinToMired(&mired[0], kelvins[0]);
    RavZColorCIE::KelvinToMired(&mired[1], kelvins[1]);
    RavZColorCIE::KelvinToMired(&target, 6500.0);
    // The calibration nearer to 6500 K in mired; the second on a tie.
    const int32_t main = std::fabs(mired[0] - target) < std::fabs(mired[1] - target) ? 0 : 1;
    const RavZMatrix3 both[2] = {*matrices[0], *matrices[1]};
    RavGDPCM* r = GetRecordForWrite(CM_DNG_sRGB);
    if (!r) return RAVZ_ST_ALLOC;
    r->Set(matrices[main], 2.2, 0, 0, -1.0, 2, both, gains, nullptr, 0, false, 0);
    r->SetBaseWB(&gains[main], kelvins[main], tints[main], 2, gains, kelvins, tints);
  } else if (calibrations == 1) {
    RavGDPCM* r = GetRecordForWrite(CM_DNG_sRGB);
    if (!r) return RAVZ_ST_ALLOC;
    r->Set(matrices[0], 2.2, 0, 0, -1.0, 0, nullptr, nullptr, nullptr, 0, false, 0);
    if (lights[0]->m_kelvin != 0.0) {
      const RavZVector2 gains(lights[0]->m_redGain, lights[0]->m_blueGain);
      r->SetBaseWB(&gains, lights[0]->m_kelvin, RavGDPCMTintOrZero(lights[0]->m_tint), 0, nullptr, nullptr, nullptr);
    }
    r->bSet = true;
  }

  // 6. With DNG colour data: without camera colour data the camera and
  // preset records go, and a mode left without its record becomes DNG sRGB.
  if (calibrations > 0) {
    if (m_records[CM_PRESET_sRGB].bSet) return 0;
    for (uint32_t m = CM_PRESET_sRGB; m <= CM_PRESET_adobeRGB_3D_FMK; ++m)
      if (RavGDPCM* r = GetRecordForWrite(m)) r->bSet = false;
    if (!m_records[m_method].bSet) m_method = CM_DNG_sRGB;
    return 0;
  }

  // 7. Without DNG colour data: the fallback when record 3 is missing, and no
  // DNG records.
  if (!m_records[CM_PRESET_sRGB].bSet) {
    RavGDPCM* r = GetRecordForWrite(CM_PRESET_sRGB);
    if (!r) return RAVZ_ST_ALLOC;
    RavZMatrix3 fallback;
    for (int i = 0; i < 9; ++i) fallback.m[i / 3][i % 3] = kRavGDPCMFallbackMatrix[i];
    r->Set(&fallback, 2.2, 0, 0, -1.0, 0, nullptr, nullptr, nullptr, 0, false, 0);
    const RavZVector2 gains(kRavGDPCMFallbackGainR, kRavGDPCMFallbackGainB);
    r->SetBaseWB(&gains, kRavGDPCMFallbackKelvin, kRavGDPCMFallbackTint, 0, nullptr, nullptr, nullptr);
    r->bSet = true;
    for (const RavGDPCMFallbackTitle& t : kRavGDPCMFallbackTitles) {
      const RavZString title = RavGDPCMFallbackTitleText(t);
      for (const int32_t m : {t.SRGBMode, t.AdobeRGBMode})
        if (RavGDPCM* record = GetRecordForWrite(static_cast<uint32_t>(m))) record->SetTitle(title);
    }
  }
  for (uint32_t m = CM_DNG_sRGB; m <= CM_DNG_adobeRGB_3D_FMK; ++m)
    if (RavGDPCM* r = GetRecordForWrite(m)) r->bSet = false;
  return 0;
}

/*
 * Turns the sharpening and fine-colour settings into raw-read parameters, and carries both sets to
 * and from the ini text. Reading stores the method, then the records, and makes sure the "none"
 * record is set, so there is something to fall back on. The masked and value copies adopt another
 * set's method only where this set has that record, then merge records set on both sides. When
 * development is prepared, the current method picks one record; its values go into the parameter
 * and, for an active operation with a key given, into the development cache key as well.
 */
#include "parameters/devparam/RavGDPSetSharp.h"

#include <algorithm>
#include <initializer_list>

#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDPSetText.h"
#include "parameters/devparam/RavGSettings.h"

// --- RavGDPSetSharp ---------------------------------------------------------

const char* RavGDPSetSharp::SectionName(int32_t method) {
  // Indexed by method value, so an entry's position is its meaning; reordering would attach
  // records to the wrong sections.
  static const char* const kNames[15] = {"SHARP_NONE",           "SHARP_AUTO",          "SHARP_MANUAL",
                                         "SHARP_CAMERA",         "SHARP_GI_MANUAL",     "SHARP_PRESET_NONE",
                                         "SHARP_PRESET_LOWLOW",  "SHARP_PRESET_LOW",    "SHARP_PRESET_LOWMID",
                                         "SHARP_PRESET_MID",     "SHARP_PRESET_HIGHMID", "SHARP_PRESET_HIGH",
                                         "SHARP_PRESET_HIGHHIGH", "SHARP_JPEG_MANUAL",   "SHARP_JPEG_GI_MANUAL"};
  return method >= 0 && method < 15 ? kNames[method] : nullptr;
}

int16_t RavGDPSetSharp::Read(RavZIniFileIO* ini) {
  int32_t method = SHARP_NONE;
  const int16_t status = RavGDPReadMethod(ini, "SHARP", "METHOD", RavGKeywordSharpMethod, kCount, &method);
  // A method that cannot be read becomes SHARP_NONE, but the records are still read, and the
  // failed status is returned at the end.
  SetMethod(static_cast<uint32_t>(status == 0 ? method : SHARP_NONE));
  if (PrepareWrite() != 0) return RAVZ_ST_ALLOC;
  for (int32_t i = 0; i < kCount; ++i)
    if (RavGDPSharp* record = GetRecordForWrite(static_cast<uint32_t>(i))) record->ReadRecord(ini, SectionName(i));
  RavGDPSharp* none = GetRecordForWrite(SHARP_NONE);
  // Guarantees a set SHARP_NONE record even when the text has no section for it.
  if (none && !none->bSet) {
    none->Reset();
    none->bSet = true;
  }
  return status;
}

int16_t RavGDPSetSharp::Write(RavZIniFileIO* ini) const {
  int16_t st = RavGDPWriteMethod(ini, "SHARP", "METHOD", RavGKeywordSharpMethod, GetMethod());
  for (int32_t i = 0; st == 0 && i < kCount; ++i)
    st = GetRecord(static_cast<uint32_t>(i))->WriteRecord(ini, SectionName(i));
  return st;
}

// With no flag set this is a success that changes nothing, even for a null source. The method is
// switched before the records are merged, and only if this set's record for it is set; otherwise
// kNoRecord is returned.
int16_t RavGDPSetSharp::AssignMasked(const RavGDPSetSharp* src, bool m1, bool m2, bool m3, bool m4, bool m5) {
  if (!(m1 || m2 || m3 || m4 || m5)) return 0;
  if (!src) return -1;
  const auto m = static_cast<uint32_t>(src->GetMethod());
  if (m >= static_cast<uint32_t>(kCount)) return -1;
  if (!GetRecord(m)->bSet) return kNoRecord;
  SetMethod(m);
  for (int32_t i = 0; i < kCount; ++i) {
    // The camera record depends on the image, and CheckCamera settles it for each one, so it is
    // not taken from another set.
    if (i == SHARP_CAMERA) continue;
    const RavGDPSharp& theirs = *src->GetRecord(static_cast<uint32_t>(i));
    if (!theirs.bSet || !GetRecord(static_cast<uint32_t>(i))->bSet) continue;
    if (RavGDPSharp* mine = GetRecordForWrite(static_cast<uint32_t>(i)))
      mine->AssignMasked(theirs, m1, m2, m3, m4, m5);
  }
  return 0;
}

// Keeps the camera record only while the image supplies a sharpness setting. Otherwise the record
// is unset, and a set using it moves to SHARP_MID, or to SHARP_NONE if that is unset too.
void RavGDPSetSharp::CheckCamera(const RavERawInfo* rawInfo) {
  int32_t setting = 0;
  if (GetRecord(SHARP_CAMERA)->bSet && RavERawSharpnessSetting(rawInfo, &setting)) return;
  if (GetRecord(SHARP_CAMERA)->bSet) {
    if (RavGDPSharp* camera = GetRecordForWrite(SHARP_CAMERA)) camera->bSet = false;
  }
  if (GetMethod() == SHARP_CAMERA) SetMethod(GetRecord(SHARP_MID)->bSet ? SHARP_MID : SHARP_NONE);
}

int32_t RavGDPSetSharp::CameraPresetMethod(int32_t setting) {
  switch (setting) {
    case 0:
      return SHARP_LOWLOW;
    case 1:
      return SHARP_LOW;
    case 2:
      return SHARP_LOWMID;
    case 4:
      return SHARP_HIGHMID;
    case 5:
      return SHARP_HIGH;
    case 6:
      return SHARP_HIGHHIGH;
    // Takes 3 as well as values outside 0 to 6, including the -1 that MakeUpRawReadParam passes
    // when the image has no setting.
    default:
      return SHARP_MID;
  }
}

int16_t RavGDPSetSharp::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo,
                                           RavZCacheManKey* key) const {
  int32_t m = GetMethod();
  if (m < 0 || m >= kCount || !param) return -1;
  auto none = [param]() {
    param->SetSharp(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr);
    return static_cast<int16_t>(0);
  };
  if (m == SHARP_NONE) return none();
  if (m == SHARP_CAMERA) {
    int32_t setting = -1;
    if (!RavERawSharpnessSetting(rawInfo, &setting)) setting = -1;
    // From here on m is a preset method, so the camera method is developed with the preset
    // record's values.
    m = CameraPresetMethod(setting);
  }
  const RavGDPSharp& record = *GetRecord(static_cast<uint32_t>(m));
  const bool gi = m == SHARP_GI_MANUAL || m == SHARP_JPEG_GI_MANUAL;
  if (gi && !record.bSet) return -1;
  const int32_t F = record.SharpFactor;
  const int32_t D = record.SharpDetail;
  const double L = record.NoiseLevel;
  const int32_t N = record.NRFactor;
  const int32_t A = record.AntiCromaFactor;
  // The JPEG methods without sharpening and without noise reduction do
  // nothing.
  if ((m == SHARP_JPEG_MANUAL || m == SHARP_JPEG_GI_MANUAL) && F == 0 && (N == 0 || RavZIsZero(L, -1)))
    return none();
  // Multiplied before dividing, since these are integers: F = 1000 and D = 300 give 292, while 300
  // / 1024 alone would be 0.
  const int32_t g = F * D / 1024;
  const int32_t five = 5;
  const bool flag = false;
  // The key must receive the values that shape the result. The constants five and flag never vary,
  // so they are left out, and the leading 15 or 11 keeps the two variants apart.
  auto feed = [key](std::initializer_list<int32_t> head, double level, std::initializer_list<int32_t> tail) {
    if (!key) return;
    for (int32_t v : head) key->AddInt32(static_cast<uint32_t>(v));
    key->AddDouble(level);
    for (int32_t v : tail) key->AddInt32(static_cast<uint32_t>(v));
  };
  if (gi) {
    // A scales both results down. With F = 1000, D = 300 and A = 128, g is 292, c = 400 * 128 /
    // 256 = 200 and t = 146 + 73 = 219, so low is 200.
    const int32_t c = (F - 2 * D) * (256 - A) / 256;
    const int32_t t = g / 2 + (256 - A) * (g / 2) / 256;
    const int32_t level = RavZRound(L) + 20;
    const int32_t low = std::min(g, c);
    const int32_t top = 4095;
    param->SetSharp2(15, &g, &five, &L, &level, &N, &low, &top, &flag, &t, &A, nullptr);
    feed({15, g}, L, {level, N, low, top, t, A});
    return 0;
  }
  // Falls from 400 at A = 0 to 100 at A = 256, and caps index below.
  int32_t h = (256 - A) * 300 / 256 + 100;
  const int32_t maximum = RavGDPSharp::GetMaxSharpFactor();
  // Raises the cap for strong sharpening. With g = 1536, a maximum of 2048 and A = 0, h is 150 +
  // 1200 + 100 = 1450, so index is g / 2 = 768 and not 400. The test on maximum also keeps the
  // divisor above zero.
  if (RavGIsVersion3OrLater() && g > 1024 && maximum > 1024)
    h = (g - 1024) * 300 / (maximum - 1024) + (256 - A) * 1200 / 256 + 100;
  const int32_t level = RavZRound(L) + 80;
  const int32_t f64 = F * 64 / 1024;
  // Runs against N: 200 at N = 0, down to 1 at N = 256.
  const int32_t nr = (256 - N) * 199 / 256 + 1;
  const int32_t index = std::min(g / 2, h);
  param->SetSharp2(11, &g, &five, &L, &level, &N, &f64, &nr, &flag, &index, &A, nullptr);
  feed({11, g}, L, {level, N, f64, nr, index, A});
  return 0;
}

// --- RavGDPSetFineColorControl ------------------------------------------------

int16_t RavGDPSetFineColorControl::Read(RavZIniFileIO* ini) {
  int32_t method = FCC_NONE;
  const int16_t status = RavGDPReadMethod(ini, "FCC", "METHOD", RavGKeywordFCCMethod, kCount, &method);
  SetMethod(static_cast<uint32_t>(status == 0 ? method : FCC_NONE));
  if (PrepareWrite() != 0) return RAVZ_ST_ALLOC;
  RavZString name;
  for (int32_t i = 0; i < kCount; ++i) {
    // A method without a section name is passed over; Write skips the same ones, so both sides
    // agree on the sections.
    if (!RavGDPRecordSectionName(&name, "FCC", RavGKeywordFCCMethod, i)) continue;
    if (RavGDPFineColorControl* record = GetRecordForWrite(static_cast<uint32_t>(i))) record->ReadRecord(ini, name);
  }
  RavGDPFineColorControl* none = GetRecordForWrite(FCC_NONE);
  if (none && !none->bSet) {
    // Source and destination start from the same default list, so the "none" record describes no
    // colour change.
    RavGDPFineColorControl::MakeDefaultList(&none->FCC_SRC);
    RavGDPFineColorControl::MakeDefaultList(&none->FCC_DST);
    none->bSet = true;
  }
  return status;
}

int16_t RavGDPSetFineColorControl::Write(RavZIniFileIO* ini) const {
  int16_t st = RavGDPWriteMethod(ini, "FCC", "METHOD", RavGKeywordFCCMethod, GetMethod());
  RavZString name;
  for (int32_t i = 0; st == 0 && i < kCount; ++i) {
    if (!RavGDPRecordSectionName(&name, "FCC", RavGKeywordFCCMethod, i)) continue;
    st = GetRecord(static_cast<uint32_t>(i))->WriteRecord(ini, name);
  }
  return st;
}

// Copies the records set on both sides, leaving this set's titles alone. An allocation failure
// midway returns at once, with the method and the earlier records already changed.
int16_t RavGDPSetFineColorControl::CopyValuesFrom(const RavGDPSetFineColorControl* src) {
  if (!src) return -1;
  const auto m = static_cast<uint32_t>(src->GetMethod());
  if (m >= static_cast<uint32_t>(kCount) || !GetRecord(m)->bSet) return -1;
  SetMethod(m);
  for (int32_t i = 0; i < kCount; ++i) {
    const RavGDPFineColorControl& theirs = *src->GetRecord(static_cast<uint32_t>(i));
    if (!theirs.bSet || !GetRecord(static_cast<uint32_t>(i))->bSet) continue;
    RavGDPFineColorControl* mine = GetRecordForWrite(static_cast<uint32_t>(i));
    if (!mine) return RAVZ_ST_ALLOC;
    mine->AssignKeepTitle(theirs);
    mine->Set(&theirs.FCC_SRC, &theirs.FCC_DST);
  }
  return 0;
}

int16_t RavGDPSetFineColorControl::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                                      RavZCacheManKey* key) const {
  const int32_t m = GetMethod();
  if ((m != FCC_NONE && m != FCC_MANUAL) || !param) return -1;
  const RavGDPFineColorControl& record = *GetRecord(static_cast<uint32_t>(m));
  // A manual record without valid source points is handled like FCC_NONE: the operation is
  // switched off and nothing enters the key.
  if (m == FCC_NONE || record.FCC_SRC.GetValidCount() <= 0) {
    param->SetFineColorControl(0, nullptr, nullptr);
    return 0;
  }
  param->SetFineColorControl(1, &record.FCC_SRC, &record.FCC_DST);
  if (key) {
    // Source and destination are fed in this fixed order, each led by a 1, so swapping the two
    // lists changes what the key receives.
    for (const RavZBufferRAVZVECTOR3* list : {&record.FCC_SRC, &record.FCC_DST}) {
      key->AddInt32(1);
      const int32_t n = list->GetValidCount();
      for (int32_t i = 0; i < n; ++i) key->AddVector3((*list)[i]);
    }
  }
  return 0;
}

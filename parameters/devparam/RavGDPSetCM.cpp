// The colour-mode set: its mode table, copies, text, comparison, mode
// transfers, matrices and white-balance conversions.  The conversion into
// the raw-read parameter is RavGDPSetCMConvert.cpp, the camera update
// RavGDPSetCMCamera.cpp.
#include "parameters/devparam/RavGDPSetCM.h"

#include <array>
#include <cstring>
#include <string>

#include "RavZ/foundation/RavZStatus.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDPSetText.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

// Indexed by mode: sRGB twin, Adobe RGB twin, forced 3-D table.
constexpr RavGDPSetCM::ModeRow kRavGDPCMModes[53] = {
    {3, 10, 0},    {3, 10, 0},    {3, 10, 0},    {3, 10, 0},    {4, 11, 0},    {5, 12, 0},    {6, 13, 210},
    {7, 14, 0},    {8, 15, 220},  {9, 16, 221},  {3, 10, 0},    {4, 11, 0},    {5, 12, 0},    {6, 13, 210},
    {7, 14, 0},    {8, 15, 220},  {9, 16, 221},  {3, 10, 0},    {18, 23, 230}, {19, 24, 234}, {20, 25, 231},
    {21, 26, 232}, {22, 27, 233}, {18, 23, 230}, {19, 24, 234}, {20, 25, 231}, {21, 26, 232}, {22, 27, 233},
    {28, 29, 0},   {28, 29, 0},   {3, 10, 0},    {31, 37, 0},   {32, 38, 0},   {33, 39, 210}, {34, 40, 0},
    {35, 41, 220}, {36, 42, 221}, {31, 37, 0},   {32, 38, 0},   {33, 39, 210}, {34, 40, 0},   {35, 41, 220},
    {36, 42, 221}, {43, 48, 230}, {44, 49, 234}, {45, 50, 231}, {46, 51, 232}, {47, 52, 233}, {43, 48, 230},
    {44, 49, 234}, {45, 50, 231}, {46, 51, 232}, {47, 52, 233}};

// A title read from the text: a localisable one passes through the host's
// translator while the title-translation switch is on.
RavZString RavGDPCMTitleText(const char* text) {
  // A null text gives an empty string here, because the prefix tests below would read through the
  // pointer.
  if (!text) return RavZString();
  // Both spellings of a localisable title are matched by prefix only: six characters for the bare
  // form, eight for the form that starts with "<@".
  const bool localisable = std::strncmp(text, "QMT_G_", 6) == 0 || std::strncmp(text, "<@QMT_G_", 8) == 0;
  if (localisable && RavGGetSwitch(RavGSwitch::TitleTranslation)) return RavGTranslateText(text);
  return RavZString(text);
}

// Answers whether the key could be read and leaves out untouched when it could not. Import relies
// on this to keep an earlier title and to decide whether the next title key is looked at.
bool RavGDPCMReadTitle(const RavZIniFileIOSection* s, const char* key, RavZString* out) {
  RavZString text;
  if (s->GetString(key, &text) != 0) return false;
  *out = RavGDPCMTitleText(text);
  return true;
}

}  // namespace

void RavGDPCM3DTableList::Append(int32_t code) {
  // Zero is the end mark of the list, so storing it as a code would cut off what is appended
  // later. Callers can therefore pass the ID3D of a record without testing it.
  if (code == 0) return;
  const int32_t n = Count();
  // The last slot is kept for the end mark: with 15 codes stored n is 15, and writing Codes[n + 1]
  // would go past the array.
  if (n >= kSize - 1) return;
  Codes[n] = code;
  Codes[n + 1] = 0;
}

int32_t RavGDPCM3DTableList::Count() const {
  // The bound is tested before the element, so an array filled from outside without a 0 gives 16
  // instead of being read past its end.
  int32_t n = 0;
  while (n < kSize && Codes[n] != 0) ++n;
  return n;
}

const RavGDPSetCM::ModeRow* RavGDPSetCM::GetModeRow(int32_t mode) {
  return mode >= 0 && mode < kCount ? &kRavGDPCMModes[mode] : nullptr;
}

const char* RavGDPSetCM::GetSectionName(int32_t mode) {
  // Built once, on the first call. The strings live as long as the program, so the returned
  // pointers stay valid and callers must not free them.
  static const std::array<std::string, 53> kNames = [] {
    std::array<std::string, 53> names;
    for (int32_t m = 0; m < 53; ++m) {
      const char* keyword = RavGDPKeywordOf(RavGKeywordCMMethod, m);
      names[static_cast<size_t>(m)] = m == 0 ? std::string("CM_NOTHING") : std::string("CM_") + keyword;
    }
    return names;
  }();
  return mode >= 0 && mode < kCount ? kNames[static_cast<size_t>(mode)].c_str() : nullptr;
}

// Reads the twin from the mode's row, whichever of the two forms the mode is: 18 and 23 share the
// twins 18 and 23, so GetTwin(23, 0) gives 18 and GetTwin(18, 1) gives 23. Modes that are not in
// their own row move to another mode even in the same space, such as 17, which gives 3 or 10.
int32_t RavGDPSetCM::GetTwin(int32_t mode, int32_t space) {
  const ModeRow* row = GetModeRow(mode);
  if (!row) return -1;
  if (space == 0) return row->SRGBTwin;
  if (space == 1) return row->AdobeRGBTwin;
  // Any other space, also the -1 of an undefined one, drops the look of the mode and falls back to
  // this preset. Only a mode out of range gives -1.
  return CM_PRESET_sRGB;
}

RavGDPSetCM::RavGDPSetCM() = default;

RavGDPSetCM::RavGDPSetCM(const RavGDPSetCM& other) : Base(other) { CopyOwnMembers(other); }

RavGDPSetCM& RavGDPSetCM::operator=(const RavGDPSetCM& other) {
  if (this != &other) {
    Base::operator=(other);
    CopyOwnMembers(other);
  }
  return *this;
}

// The one list of the members that the template base does not know. Copy construction, assignment
// and Assign all depend on it, so a member added to the class must be added here or copies lose
// it.
void RavGDPSetCM::CopyOwnMembers(const RavGDPSetCM& other) {
  TitleCount = other.TitleCount;
  for (int32_t i = 0; i < 3; ++i) {
    Titles[i].Title = other.Titles[i].Title;
    Titles[i].Value = other.Titles[i].Value;
  }
  InputCS = other.InputCS;
  CameraInputCS = other.CameraInputCS;
  InputCSAutoTitle = other.InputCSAutoTitle;
  EmbeddedProfileName = other.EmbeddedProfileName;
  TitlesPending = other.TitlesPending;
  WBCALC = other.WBCALC;
}

// Titles, CameraInputCS and WBCALC take no part in this comparison, so two sets that differ only
// in them count as equal.
bool RavGDPSetCM::IsEffectiveEqual(const RavGDPSetCM* other) const {
  return other && IsEqual(other) && InputCS == other->InputCS;
}

int16_t RavGDPSetCM::Assign(const RavGDPSetCM* other) {
  if (!other) return -1;
  *this = *other;
  return 0;
}

bool RavGDPSetCM::IsEqualForCompare(const RavGDPSetCM* other) const {
  return other && IsEqualExceptSpecial(other) && InputCS == other->InputCS;
}

int16_t RavGDPSetCM::CompleteFrom(const RavGDPSetCM* other) {
  const int16_t st = MergeFrom(other);
  // The null test guards the reads below in case the merge itself answers 0 for a null other.
  if (st != 0 || !other) return st;
  InputCSAutoTitle = other->InputCSAutoTitle;
  TitleCount = other->TitleCount;
  // TitleCount is a public member and may hold any number, so the copy is limited to the three
  // entries of the array: a count of 5 copies 3 titles, a negative one none.
  const int32_t valid = TitleCount < 0 ? 0 : (TitleCount > 3 ? 3 : TitleCount);
  for (int32_t i = 0; i < valid; ++i) {
    Titles[i].Title = other->Titles[i].Title;
    Titles[i].Value = other->Titles[i].Value;
  }
  WBCALC = other->WBCALC;
  return st;
}

// Moves to the twin and so keeps the look: mode 5 with space 1 becomes 12, and back to 5 with
// space 0.
int16_t RavGDPSetCM::SetColorSpace(int32_t space) {
  const int32_t twin = GetTwin(m_method, space);
  if (twin == m_method) return 0;
  if (twin < 0 || twin >= kCount) return RAVZ_ST_DP_METHOD_RANGE;
  m_method = twin;
  return 0;
}

int32_t RavGDPSetCM::GetCurrentCS() const {
  const RavGDPCM* r = GetCurrentRecord();
  return r && r->bSet ? r->CS : -1;
}

int16_t RavGDPSetCM::TakeMethod(const RavGDPSetCM* other, bool takeSpace, bool takeLook) {
  // Tested before the null check, so a call without flags succeeds even without another set.
  if (!takeSpace && !takeLook) return 0;
  if (!other) return -1;
  const int32_t theirs = other->GetMethod();
  // The record looked up is this set's own one for the other's mode. The mode is refused when that
  // record is absent here, even if the other set has it.
  const RavGDPCM* mineOfTheirs = GetRecord(static_cast<uint32_t>(theirs));
  if (!mineOfTheirs || !mineOfTheirs->bSet) return -1;
  if (takeSpace && takeLook) {
    m_method = theirs;
  } else if (takeSpace) {
    // This set's look in the space this set's record of the other's mode
    // declares.
    const int32_t twin = GetTwin(m_method, mineOfTheirs->CS);
    // The twin is -1 only when this set's own mode is out of range; the mode then stays as it was.
    if (twin < 0) return -1;
    m_method = twin;
  } else {
    // The other's look in the space of this set's current record.
    const RavGDPCM* current = GetCurrentRecord();
    // Example: with their mode 8 and a current record of CS 1 the result is 15. Without a current
    // record the space is -1, and GetTwin answers mode 3.
    const int32_t twin = GetTwin(theirs, current ? current->CS : -1);
    if (twin < 0) return -1;
    m_method = twin;
  }
  // Example: the other has InputCS 100 and three titles, this set two; InputCS then stays, while
  // the mode set above is kept. With at least as many titles here, 100 is taken as well.
  if (takeSpace && !(other->InputCS == 100 && TitleCount < other->TitleCount)) InputCS = other->InputCS;
  return 0;
}

int16_t RavGDPSetCM::TakeRecords(const RavGDPSetCM* other, const RavERawInfo* rawInfo, bool takeSpace,
                                 bool takeLook) {
  const int16_t st = TakeMethod(other, takeSpace, takeLook);
  // Without a flag the call ends here, so the camera update is skipped even when rawInfo is given.
  // Past this line other is not null, since TakeMethod has refused it.
  if (st != 0 || (!takeSpace && !takeLook)) return st;
  for (int32_t i = 0; i < kCount; ++i) {
    const RavGDPCM* theirs = other->GetRecord(static_cast<uint32_t>(i));
    // Presence is never changed by the copy: a record that only one side has is left as it is
    // here.
    if (!m_records[i].bSet || !theirs->bSet) continue;
    RavGDPCM* mine = GetRecordForWrite(static_cast<uint32_t>(i));
    // The mode and the records copied before this point stay changed; there is no way back to the
    // former state.
    if (!mine) return RAVZ_ST_ALLOC;
    *mine = *theirs;
  }
  // Runs after the copies, so the image's own camera data replaces what was just taken from the
  // other set.
  return rawInfo ? UpdateFromCameraInfo(rawInfo) : int16_t{0};
}

int16_t RavGDPSetCM::CalcMatrix(RavZMatrix3* out, const RavGDPCM& record, const RavZVector2* whiteBalance,
                                RavGDPCM3DTableList* list, int32_t* toneSpace) const {
  return CalcMatrixLinks(out, record, whiteBalance, list, toneSpace, 0);
}

// Walks the parent chain by recursion, with links counting the steps already taken. The list
// receives the record's own table code first, then those of its parents; the tone space comes from
// the first record alone, since the recursion passes null for it. On failure out is untouched, but
// codes may already be in the list.
int16_t RavGDPSetCM::CalcMatrixLinks(RavZMatrix3* out, const RavGDPCM& record, const RavZVector2* whiteBalance,
                                     RavGDPCM3DTableList* list, int32_t* toneSpace, int32_t links) const {
  if (!out) return -1;
  if (list) list->Append(record.ID3D);
  if (toneSpace) *toneSpace = record.TONESPACE;
  if (record.ParentMethod == 0) return record.GetMatrix(out, whiteBalance);
  const RavGDPCM* parent =
      record.ParentMethod > 0 ? GetRecord(static_cast<uint32_t>(record.ParentMethod)) : nullptr;
  // A negative ParentMethod ends here too, because its parent was set to null. For a loop such as
  // record 4 building on 5 and 5 on 4, links grows by one per step until it reaches 52 and the
  // call fails.
  if (!parent || !parent->bSet || links >= kMaxParentLinks) return -1;
  RavZMatrix3 own;
  RavZMatrix3 theirs;
  int16_t st = record.GetMatrix(&own, whiteBalance);
  if (st != 0) return st;
  if (parent->ParentMethod != 0) {
    st = CalcMatrixLinks(&theirs, *parent, whiteBalance, list, nullptr, links + 1);
  } else {
    // A parent without a parent of its own is resolved here without recursion, so its table code
    // must be appended here as well.
    if (list) list->Append(parent->ID3D);
    st = parent->GetMatrix(&theirs, whiteBalance);
  }
  if (st != 0) return st;
  // The parent's matrix is applied first, then the record's.
  *out = own.Multiply(theirs);
  return 0;
}

int16_t RavGDPSetCM::CalcMatrixOf(RavZMatrix3* out, int32_t mode, const RavZVector2* whiteBalance) const {
  // The sign is tested before the cast, which would turn -1 into a huge unsigned index.
  const RavGDPCM* record = mode >= 0 ? GetRecord(static_cast<uint32_t>(mode)) : nullptr;
  if (!record) return -1;
  return CalcMatrix(out, *record, whiteBalance, nullptr, nullptr);
}

const RavGDPCM* RavGDPSetCM::GetWBCalcRecord() const {
  if (WBCALC.bSet) return &WBCALC;
  if (m_records[CM_PRESET_sRGB].bSet) return &m_records[CM_PRESET_sRGB];
  if (m_records[CM_DNG_sRGB].bSet) return &m_records[CM_DNG_sRGB];
  return nullptr;
}

int16_t RavGDPSetCM::TempTintToGain(double* red, double* blue, double kelvin, double tint) const {
  const RavGDPCM* record = GetWBCalcRecord();
  return record ? record->TempTintToGain(red, blue, kelvin, tint) : int16_t{-1};
}

int16_t RavGDPSetCM::GainToTempTint(double red, double blue, double* kelvin, double* tint) const {
  const RavGDPCM* record = GetWBCalcRecord();
  return record ? record->GainToTempTint(red, blue, kelvin, tint) : int16_t{-1};
}

// Calculator and matrix may come from different records: WBCALC supplies only the calculator, so a
// present WBCALC without record 3 or 31 still gives -1.
int16_t RavGDPSetCM::GetWBCalcAndMatrix(RavZObjContainer<RavZWBCalc>* calc, RavZMatrix3* matrix) const {
  if (!calc || !matrix) return -1;
  const RavGDPCM* camera = m_records[CM_PRESET_sRGB].bSet
                               ? &m_records[CM_PRESET_sRGB]
                               : (m_records[CM_DNG_sRGB].bSet ? &m_records[CM_DNG_sRGB] : nullptr);
  const RavGDPCM* calcRecord = WBCALC.bSet ? &WBCALC : camera;
  if (!calcRecord || !camera) return -1;
  int16_t st = calcRecord->CopyWBCalc(calc);
  if (st != 0) return st;
  RavZMatrix3 m;
  // Calculated into a local, so matrix changes only on success; calc has already been set when
  // this fails.
  st = CalcMatrix(&m, *camera, nullptr, nullptr, nullptr);
  if (st != 0) return st;
  *matrix = m;
  return 0;
}

// --- Text ------------------------------------------------------------------------

int16_t RavGDPSetCM::Import(RavZIniFileIO* ini) {
  if (!ini) return -1;
  int16_t status = RAVZ_ST_DP_METHOD_MISSING;
  if (RavZIniFileIOSection* s = ini->FindSection("CM_METHOD", nullptr, false, true)) {
    int32_t mode = 0;
    if (s->GetKeyword("METHOD", &mode, RavGKeywordCMMethod, 1) == 1)
      status = mode >= 0 && mode < kCount ? int16_t{0} : RAVZ_ST_DP_METHOD_RANGE;
    // A mode that is missing or out of range becomes 0, so m_method is a valid index after every
    // import, whatever the status says.
    m_method = status == 0 ? mode : 0;
    int32_t space = -1;
    InputCS = s->GetKeyword("InputCS", &space, RavGKeywordCS, 1) == 1 ? space : -1;
  } else {
    // Without the section InputCS keeps its former value, whereas a section without the key sets
    // it to -1.
    m_method = 0;
  }

  if (RavZIniFileIOSection* s = ini->FindSection("CM_CSTITLE", nullptr, false, true)) {
    // The titles are read as a chain, each only after the one before it, so that TitleCount
    // describes entries without gaps. An sRGB title alone is stored but leaves TitleCount as it
    // was.
    if (RavGDPCMReadTitle(s, "sRGBTitle", &Titles[0].Title)) {
      Titles[0].Value = 0;
      if (RavGDPCMReadTitle(s, "adobeRGBTitle", &Titles[1].Title)) {
        Titles[1].Value = 1;
        TitleCount = 2;
        if (RavGDPCMReadTitle(s, "EmbededICCProfileTitle", &Titles[2].Title)) {
          Titles[2].Value = 100;
          TitleCount = 3;
        }
      }
    }
    RavGDPCMReadTitle(s, "InputCSAutoTitle", &InputCSAutoTitle);
  }

  for (const RavZKeywordTable* e = RavGKeywordCMMethod; e->name != nullptr; ++e) {
    RavGDPCM* record = GetRecordForWrite(static_cast<uint32_t>(e->value));
    if (!record) return RAVZ_ST_ALLOC;
    // The record's answer is dropped on purpose of the returned status, which speaks of "METHOD"
    // alone; a missing record section does not stop the loop.
    record->Import(ini, GetSectionName(e->value));
  }
  // Record 0 must be present for mode 0, the fallback above, to have a usable record.
  if (!m_records[0].bSet) {
    RavGDPCM* record = GetRecordForWrite(0);
    if (!record) return RAVZ_ST_ALLOC;
    record->Reset();
    record->bSet = true;
  }
  WBCALC.Import(ini, "WBCALC");
  return status;
}

int16_t RavGDPSetCM::Export(RavZIniFileIO* ini) const {
  if (!ini) return -1;
  RavZIniFileIOSection method;
  int16_t st = method.SetName("CM_METHOD");
  if (st == 0) st = method.SetKeyword("METHOD", &m_method, 1, RavGKeywordCMMethod);
  // An undefined InputCS is left out, and Import reads the missing key back as -1.
  if (st == 0 && InputCS != -1) st = method.SetKeyword("InputCS", &InputCS, 1, RavGKeywordCS);
  if (st == 0) st = ini->AddSection(&method, -1, true);
  if (st != 0) return st;

  if (TitleCount > 0) {
    RavZIniFileIOSection titles;
    st = titles.SetName("CM_CSTITLE");
    if (st == 0) st = titles.SetString("sRGBTitle", Titles[0].Title);
    if (st == 0 && TitleCount > 1) st = titles.SetString("adobeRGBTitle", Titles[1].Title);
    if (st == 0 && TitleCount > 2) st = titles.SetString("EmbededICCProfileTitle", Titles[2].Title);
    // Written only inside this block, so an automatic title without any input-space title is not
    // exported.
    if (st == 0 && !InputCSAutoTitle.IsEmpty()) st = titles.SetString("InputCSAutoTitle", InputCSAutoTitle);
    if (st == 0) st = ini->AddSection(&titles, -1, true);
    if (st != 0) return st;
  }

  for (const RavZKeywordTable* e = RavGKeywordCMMethod; e->name != nullptr; ++e) {
    st = m_records[e->value].Export(ini, GetSectionName(e->value));
    // Sections added before the failure stay in ini.
    if (st != 0) return st;
  }
  return 0;
}

int32_t RavGMapColorModeMethod(int32_t method, int32_t mode) {
  static constexpr int32_t kPairs[][2] = {{4, 11},  {5, 12},  {6, 13},  {7, 14},  {8, 15},  {9, 16},
                                          {18, 23}, {19, 24}, {20, 25}, {21, 26}, {22, 27}, {28, 29},
                                          {31, 37}, {32, 38}, {33, 39}, {34, 40}, {35, 41}, {36, 42},
                                          {43, 48}, {44, 49}, {45, 50}, {46, 51}, {47, 52}};
  // The mode is used below as the index into a pair, so only 0 and 1 may pass.
  if (mode != 0 && mode != 1) return method;
  for (const auto& pair : kPairs) {
    // Either member of a pair is accepted: method 11 gives 4 for mode 0 and 11 for mode 1. Unlike
    // in the mode table, 3 and 10 are not paired here and come back unchanged.
    if (method == pair[0] || method == pair[1]) return pair[mode];
  }
  return method;
}

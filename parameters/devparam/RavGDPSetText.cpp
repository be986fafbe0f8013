// The 16 sets of the common text layout: their method sections, record
// sections, fallbacks and fix-ups, and the two completion slots of the
// demosaic and brightness sets.
#include "parameters/devparam/RavGDPSetText.h"

#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDPSets.h"

// Loads and stores development-parameter sets as ini text: one section names the current method
// and one section per method holds that method's record. A constant per set supplies the section
// prefix, the key and the keyword table, and shared templates do the reading and writing from it.
// A ReadIni first runs the shared read, then, except for brightness and hot pixel, gives a
// fallback record values and presence if the text left it absent; its result is the status of the
// method alone. The demosaic and brightness sets add their own completion from another set, and
// the marine set reads values from its current record and has its own comparison.
const char* RavGDPKeywordOf(const RavZKeywordTable* table, int32_t code) {
  if (!table) return nullptr;
  // A table ends at the entry with a null name, so one without that entry would be read past its
  // end. When several keywords share a value, the first one is the name written.
  for (const RavZKeywordTable* e = table; e->name != nullptr; ++e)
    if (e->value == code) return e->name;
  return nullptr;
}

// Stores into method only on success, so the caller's preset value survives a failure. With a
// count of 2, keywords of value 0 and 1 are accepted, while one of value 2 gives the range status.
int16_t RavGDPReadMethod(RavZIniFileIO* ini, const char* prefix, const char* methodKey,
                         const RavZKeywordTable* table, int32_t count, int32_t* method) {
  if (!ini || !prefix) return RAVZ_ST_DP_METHOD_MISSING;
  RavZString name;
  name.Format("%s_METHOD", prefix);
  const RavZIniFileIOSection* s = ini->FindSection(name, nullptr, false, true);
  int32_t value = 0;
  // A missing section, a missing key and a word that yields no value all end in the same status.
  if (!s || s->GetKeyword(methodKey, &value, table, 1) < 1) return RAVZ_ST_DP_METHOD_MISSING;
  // The value later serves as a record index, so a keyword table with more codes than the set has
  // records must be stopped here.
  if (value < 0 || value >= count) return RAVZ_ST_DP_METHOD_RANGE;
  *method = value;
  return 0;
}

// Each step runs only while the status is 0, so the section is added to the ini object only after
// its name and keyword were both accepted. The first failing status is returned.
int16_t RavGDPWriteMethod(RavZIniFileIO* ini, const char* prefix, const char* methodKey,
                          const RavZKeywordTable* table, int32_t method) {
  if (!ini || !prefix) return -1;
  RavZString name;
  name.Format("%s_METHOD", prefix);
  RavZIniFileIOSection s;
  int16_t st = s.SetName(name);
  if (st == 0) st = s.SetKeyword(methodKey, &method, 1, table);
  if (st == 0) st = ini->AddSection(&s, -1, true);
  return st;
}

// Joins prefix and keyword with an underscore: prefix DA and keyword K give DA_K. For a code
// without a keyword it returns false and leaves out unchanged. Reading and writing both get their
// names here, which keeps them in step.
bool RavGDPRecordSectionName(RavZString* out, const char* prefix, const RavZKeywordTable* table, int32_t code) {
  const char* keyword = RavGDPKeywordOf(table, code);
  if (!keyword) return false;
  out->Format("%s_%s", prefix, keyword);
  return true;
}

namespace {

// What differs between the sets of the common layout.
struct RavGDPCommonText {
  const char* prefix;
  // Kept per set because the CL set spells its key differently from the others.
  const char* methodKey;
  // Must end with a null name, since the keyword search and the table-order write both stop there.
  const RavZKeywordTable* table;
  // Records written in keyword-table order rather than value order.
  bool tableOrder;
};

// The prefixes and keys are part of the stored text: change one and sections written earlier are
// no longer found. A prefix need not resemble its set's name, as with ZC for the DC set and DG for
// brightness.
constexpr RavGDPCommonText kRavGDPTmcText = {"TMC", "METHOD", RavGKeywordTmcMethod, false};
constexpr RavGDPCommonText kRavGDPDAText = {"DA", "METHOD", RavGKeywordDAMethod, false};
constexpr RavGDPCommonText kRavGDPDCText = {"ZC", "METHOD", RavGKeywordDCMethod, false};
constexpr RavGDPCommonText kRavGDPNLText = {"NL", "METHOD", RavGKeywordNLMethod, false};
constexpr RavGDPCommonText kRavGDPBrightnessText = {"DG", "METHOD", RavGKeywordBrightnessMethod, false};
constexpr RavGDPCommonText kRavGDPToneText = {"TONE", "METHOD", RavGKeywordToneMethod, false};
constexpr RavGDPCommonText kRavGDPSatText = {"SAT", "METHOD", RavGKeywordSatMethod, false};
constexpr RavGDPCommonText kRavGDPShadText = {"SHAD", "METHOD", RavGKeywordShadMethod, true};
constexpr RavGDPCommonText kRavGDPDistText = {"DIST", "METHOD", RavGKeywordDistMethod, true};
constexpr RavGDPCommonText kRavGDPUserToneText = {"UTONE", "METHOD", RavGKeywordUserToneMethod, false};
constexpr RavGDPCommonText kRavGDPCLText = {"CL", "Method", RavGKeywordCLMethod, false};
constexpr RavGDPCommonText kRavGDPRBText = {"RB", "METHOD", RavGKeywordRBMethod, false};
constexpr RavGDPCommonText kRavGDPHotPixelText = {"HOTPIXEL", "METHOD", RavGKeywordHotPixelMethod, false};
constexpr RavGDPCommonText kRavGDPRotAffineText = {"ROTAFFINE", "METHOD", RavGKeywordRotAffineMethod, false};
constexpr RavGDPCommonText kRavGDPUSMText = {"USM", "METHOD", RavGKeywordUSMMethod, false};
constexpr RavGDPCommonText kRavGDPOFText = {"OF", "METHOD", RavGKeywordOFMethod, false};

// Steps 1 to 4 of a set's import: the method (or the set's default method
// with the failure status), then every record from its section; the
// records' own statuses are ignored.
template <class Set>
int16_t RavGDPReadCommon(Set* set, RavZIniFileIO* ini, const RavGDPCommonText& text) {
  // Starting from the default keeps the variable valid, since a failed read leaves it untouched.
  int32_t method = Set::kDefaultMethod;
  const int16_t status = RavGDPReadMethod(ini, text.prefix, text.methodKey, text.table, Set::kCount, &method);
  set->SetMethod(static_cast<uint32_t>(status == 0 ? method : Set::kDefaultMethod));
  // Detaches the array once before the loop, so another set sharing it does not see the values
  // read. On failure the method has already been changed, but no record has been read.
  if (set->PrepareWrite() != 0) return RAVZ_ST_ALLOC;
  RavZString name;
  for (int32_t i = 0; i < Set::kCount; ++i) {
    // A code without a keyword has no section name, so its record keeps what it held before the
    // read.
    if (!RavGDPRecordSectionName(&name, text.prefix, text.table, i)) continue;
    if (auto* record = set->GetRecordForWrite(static_cast<uint32_t>(i))) record->ReadIni(ini, name);
  }
  // Reports only how the method was read: a text with good records but no method section still
  // fills the records and returns the missing status.
  return status;
}

// A code without a record or a keyword counts as success, so the write loops skip it and go on. A
// negative code becomes a large unsigned index and is skipped the same way.
template <class Set>
int16_t RavGDPWriteRecord(const Set& set, RavZIniFileIO* ini, const RavGDPCommonText& text, int32_t code) {
  RavZString name;
  const auto* record = set.GetRecord(static_cast<uint32_t>(code));
  if (!record || !RavGDPRecordSectionName(&name, text.prefix, text.table, code)) return 0;
  return record->WriteIni(ini, name);
}

template <class Set>
int16_t RavGDPWriteCommon(const Set& set, RavZIniFileIO* ini, const RavGDPCommonText& text) {
  // The method section comes first, and if it fails both loops below end before writing a record.
  int16_t st = RavGDPWriteMethod(ini, text.prefix, text.methodKey, text.table, set.GetMethod());
  if (text.tableOrder) {
    // Follows the table's own order, so moving entries in such a table changes the order of the
    // sections in the text.
    for (const RavZKeywordTable* e = text.table; st == 0 && e->name != nullptr; ++e)
      st = RavGDPWriteRecord(set, ini, text, e->value);
  } else {
    for (int32_t i = 0; st == 0 && i < Set::kCount; ++i) st = RavGDPWriteRecord(set, ini, text, i);
  }
  return st;
}

// The record of code i for the fix-ups (the array is private after reading).
template <class Set>
auto* RavGDPFixRecord(Set* set, int32_t i) {
  // Null when the array cannot be made private, which is why the callers test the pointer.
  return set->GetRecordForWrite(static_cast<uint32_t>(i));
}

// The common fix-up: an absent record i gets its cleared values and becomes
// present.
template <class Set>
void RavGDPFixCleared(Set* set, int32_t i) {
  auto* record = RavGDPFixRecord(set, i);
  // A record that the text made present is left alone. Setting the flag after SetCleared makes the
  // record end up present whatever SetCleared does to the flag.
  if (record && !record->bSet) {
    record->SetCleared();
    record->bSet = true;
  }
}

}  // namespace

int16_t RavGDPSetTmc::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPTmcText);
  RavGDPTmc* record = RavGDPFixRecord(this, TMC_NONE);
  if (record && !record->bSet) {
    // Only these two factors are set; the other fields keep what the read left in them.
    record->FactGrB = 0;
    record->FactGbR = 0;
    record->bSet = true;
  }
  return st;
}

int16_t RavGDPSetTmc::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPTmcText); }

// After the base merge, which keeps the values of present records, this also switches on modes
// that the other set has on. A mode is taken over only while the level tied to it is 0 here: with
// LPFLevel 0 the other's CromaNRVTMode is adopted, with LPFLevel 3 it stays off. No mode is ever
// switched off.
int16_t RavGDPSetDA::CopyFrom(const RavGDPSetDA* other) {
  const int16_t st = MergeFrom(other);
  // Must come before the loop: a null other gives -1 here and is never dereferenced below.
  if (st != 0) return st;
  for (int32_t i = 0; i < kCount; ++i) {
    const RavGDPDA& theirs = *other->GetRecord(static_cast<uint32_t>(i));
    const RavGDPDA& mine = *GetRecord(static_cast<uint32_t>(i));
    if (!mine.bSet || !theirs.bSet) continue;
    // All three decisions are made before GetRecordForWrite, which may replace the array that mine
    // refers to. CromaNRVTMode and CromaNRVer5Mode both depend on LPFLevel, NR2Mode on RawNRLevel.
    const bool vt = !mine.CromaNRVTMode && mine.LPFLevel == 0 && theirs.CromaNRVTMode;
    const bool nr2 = !mine.NR2Mode && mine.RawNRLevel == 0 && theirs.NR2Mode;
    const bool v5 = !mine.CromaNRVer5Mode && mine.LPFLevel == 0 && theirs.CromaNRVer5Mode;
    if (!vt && !nr2 && !v5) continue;
    RavGDPDA* record = GetRecordForWrite(static_cast<uint32_t>(i));
    if (!record) return RAVZ_ST_ALLOC;
    if (vt) record->CromaNRVTMode = true;
    if (nr2) record->NR2Mode = true;
    if (v5) record->CromaNRVer5Mode = true;
  }
  return 0;
}

int16_t RavGDPSetDA::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPDAText);
  // The fallback is this record only; the current method may still name another record that is
  // absent.
  RavGDPFixCleared(this, DA_TELMORAN16);
  return st;
}

int16_t RavGDPSetDA::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPDAText); }

int16_t RavGDPSetDC::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPDCText);
  RavGDPFixCleared(this, DC_FIXAVG);
  return st;
}

int16_t RavGDPSetDC::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPDCText); }

int16_t RavGDPSetNonLinear::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPNLText);
  // Two records are completed here, and their values come from ClearCurves instead of the common
  // SetCleared.
  for (int32_t i : {NL_NONE, NL_SET}) {
    RavGDPNonLinear* record = RavGDPFixRecord(this, i);
    if (record && !record->bSet) {
      record->ClearCurves();
      record->bSet = true;
    }
  }
  return st;
}

int16_t RavGDPSetNonLinear::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPNLText); }

// Differs from the base merge in two ways: the current method is never changed, and an automatic
// method's record takes only a title, even when it is absent here. Other absent records are copied
// whole, and present ones keep their values.
int16_t RavGDPSetBrightness::CopyFrom(const RavGDPSetBrightness* other) {
  if (!other) return -1;
  for (int32_t i = 0; i < kCount; ++i) {
    const RavGDPBrightness& theirs = *other->GetRecord(static_cast<uint32_t>(i));
    const RavGDPBrightness& mine = *GetRecord(static_cast<uint32_t>(i));
    RavGDPBrightness* record = nullptr;
    // Tested before presence, so the other set's values for an automatic method never get in. An
    // empty title is not copied over an existing one.
    if (IsSpecialMethod(static_cast<uint32_t>(i))) {
      const RavZString title = theirs.GetTitle();
      if (!title.IsEmpty() && (record = GetRecordForWrite(static_cast<uint32_t>(i)))) record->SetTitle(title);
    } else if (mine.bSet) {
      // Needs both sides present; otherwise the title here stays as it is.
      if (theirs.bSet && (record = GetRecordForWrite(static_cast<uint32_t>(i)))) record->SetTitle(theirs.GetTitle());
    } else if ((record = GetRecordForWrite(static_cast<uint32_t>(i)))) {
      *record = theirs;
    }
  }
  return 0;
}

// No fallback record is forced, so records missing from the text stay absent and CopyFrom can
// still fill them.
int16_t RavGDPSetBrightness::ReadIni(RavZIniFileIO* ini) { return RavGDPReadCommon(this, ini, kRavGDPBrightnessText); }

int16_t RavGDPSetBrightness::WriteIni(RavZIniFileIO* ini) const {
  return RavGDPWriteCommon(*this, ini, kRavGDPBrightnessText);
}

int16_t RavGDPSetTone::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPToneText);
  RavGDPFixCleared(this, TONE_NONE);
  return st;
}

int16_t RavGDPSetTone::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPToneText); }

int16_t RavGDPSetSat::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPSatText);
  RavGDPFixCleared(this, SAT_NONE);
  return st;
}

int16_t RavGDPSetSat::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPSatText); }

int16_t RavGDPSetShad::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPShadText);
  RavGDPFixCleared(this, SHAD_NONE);
  return st;
}

// Sections come out in keyword-table order, as for the distortion set; reading looks them up by
// name, so the order does not matter there.
int16_t RavGDPSetShad::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPShadText); }

int16_t RavGDPSetDist::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPDistText);
  RavGDPFixCleared(this, DIST_NONE);
  return st;
}

int16_t RavGDPSetDist::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPDistText); }

int16_t RavGDPSetUserTone::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPUserToneText);
  RavGDPFixCleared(this, UTONE_NONE);
  return st;
}

int16_t RavGDPSetUserTone::WriteIni(RavZIniFileIO* ini) const {
  return RavGDPWriteCommon(*this, ini, kRavGDPUserToneText);
}

int16_t RavGDPSetCL::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPCLText);
  // The fallback is a preset record here, not a NONE record.
  RavGDPFixCleared(this, CL_PRESET_HUESAVE_MID);
  return st;
}

int16_t RavGDPSetCL::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPCLText); }

int16_t RavGDPSetRB::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPRBText);
  RavGDPRB* record = RavGDPFixRecord(this, RB_NONE);
  if (record && !record->bSet) {
    // Set by hand because the first pair of factors must start at 1.0 while the manual pair starts
    // at 0.0.
    record->RBFactor_R = 1.0;
    record->RBFactor_B = 1.0;
    record->RBFactorMan_R = 0.0;
    record->RBFactorMan_B = 0.0;
    record->bSet = true;
  }
  return st;
}

int16_t RavGDPSetRB::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPRBText); }

// Like brightness, this adds no fallback, so the caller may find every record absent.
int16_t RavGDPSetHotPixel::ReadIni(RavZIniFileIO* ini) { return RavGDPReadCommon(this, ini, kRavGDPHotPixelText); }

int16_t RavGDPSetHotPixel::WriteIni(RavZIniFileIO* ini) const {
  return RavGDPWriteCommon(*this, ini, kRavGDPHotPixelText);
}

int16_t RavGDPSetRotAffine::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPRotAffineText);
  RavGDPFixCleared(this, ROTAFFINE_NONE);
  return st;
}

int16_t RavGDPSetRotAffine::WriteIni(RavZIniFileIO* ini) const {
  return RavGDPWriteCommon(*this, ini, kRavGDPRotAffineText);
}

int16_t RavGDPSetUSM::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPUSMText);
  RavGDPFixCleared(this, USM_NONE);
  return st;
}

int16_t RavGDPSetUSM::WriteIni(RavZIniFileIO* ini) const { return RavGDPWriteCommon(*this, ini, kRavGDPUSMText); }

int16_t RavGDPSetOF::ReadIni(RavZIniFileIO* ini) {
  const int16_t st = RavGDPReadCommon(this, ini, kRavGDPOFText);
  RavGDPOF* record = RavGDPFixRecord(this, OF_NONE);
  if (record && !record->bSet) {
    // Uses Reset where the common fix-up uses SetCleared, so the two must not be swapped without
    // comparing their values. The flag is again set last.
    record->Reset();
    record->bSet = true;
  }
  return st;
}

int16_t RavGDPSetOF::WriteIni(RavZIniFileIO* ini) const {
  // With method NONE nothing is added and the result is 0. Reading a text without this section
  // gives the missing status and the set's default method, so that status is normal here.
  if (GetMethod() == OF_NONE) return 0;
  const int16_t st = RavGDPWriteMethod(ini, kRavGDPOFText.prefix, kRavGDPOFText.methodKey, kRavGDPOFText.table,
                                       GetMethod());
  if (st != 0) return st;
  // Only the current method's record is stored, unlike the common layout, so values held for the
  // other methods do not survive a write and read.
  return RavGDPWriteRecord(*this, ini, kRavGDPOFText, GetMethod());
}

// --- RavGDPSetMarine --------------------------------------------------------

double RavGDPSetMarine::GetWD() const {
  // The pointer is null only when the current method is out of range, and 0.0 is returned then.
  // Presence is not tested, so an absent record still gives its stored value; the three getters
  // below follow the same rule.
  const RavGDPMarine* r = GetCurrentRecord();
  return r ? r->WD : 0.0;
}

double RavGDPSetMarine::GetGF() const {
  const RavGDPMarine* r = GetCurrentRecord();
  return r ? r->GF : 0.0;
}

double RavGDPSetMarine::GetFactUWCorrect() const {
  const RavGDPMarine* r = GetCurrentRecord();
  return r ? r->FactUWCorrect : 0.0;
}

double RavGDPSetMarine::GetFactPureCorrect() const {
  const RavGDPMarine* r = GetCurrentRecord();
  return r ? r->FactPureCorrect : 0.0;
}

// An automatic method on either side makes the sets equal, whatever the other method or the
// records. The relation is therefore not transitive: sets with methods 0 and 1 can each equal an
// automatic one and still differ from each other, so it does not suit sorting or grouping.
bool RavGDPSetMarine::IsEqualExceptSpecial(const RavGDPSetMarine* other) const {
  if (!other) return false;
  if (GetMethod() == MARINE_WB_AUTO || other->GetMethod() == MARINE_WB_AUTO) return true;
  if (GetMethod() != other->GetMethod()) return false;
  // Only records 0 and 1 count, and both are compared whichever of them is current. A difference
  // in any later record goes unnoticed.
  for (uint32_t i : {0u, 1u})
    if (!GetRecord(i)->IsEqual(*other->GetRecord(i))) return false;
  return true;
}

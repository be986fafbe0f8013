// The underwater set's own operations: its text with the two correction
// curves, the correction matrix drawn from them, and the merges the
// development parameter uses when it pastes, completes or follows the
// camera.
#include <cmath>

#include "RavZ/foundation/RavZStatus.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDPSets.h"
#include "parameters/devparam/RavGDPTextHelpers.h"

namespace {

constexpr const char* kRavGDPMarineTable = "MARINE_UWCTBL";
// Indexed by record number, so the order must match the set's record indices: Import and Export
// walk the records 0 to 2 through it.
const char* const kRavGDPMarineSections[3] = {"MARINE_NONE", "MARINE_SET", "MARINE_WB_AUTO"};

// A correction curve from the text; one that does not read, or that holds a
// point which is not a finite number, is emptied.
void RavGDPMarineReadCurve(RavZCurve* curve, RavZIniFileIO* ini, const char* countKey, const char* pointsKey) {
  bool ok = curve->ReadIni(ini, kRavGDPMarineTable, countKey, pointsKey) == 0;
  // Points are checked only while ok holds, so the first non-finite coordinate ends the loop.
  for (int32_t i = 0; ok && i < curve->GetCount(); ++i) {
    const _RAVZVECTOR2& p = curve->GetPoints()[i];
    ok = std::isfinite(p.x) && std::isfinite(p.y);
  }
  // An emptied curve has fewer than two points, so CorrectionMatrix leaves its term at 0 and
  // Export writes nothing for it. A bad curve costs only its own correction, not the whole import.
  if (!ok) curve->SetPoints(nullptr, 0, false);
}

}  // namespace

// --- RavGDPMarine ---------------------------------------------------------------

int16_t RavGDPMarine::MergeFrom(const RavGDPMarine& other, bool takeDepth, bool takeUWCorrect,
                                bool takePureCorrect) {
  AssignKeepTitle(other);
  if (!takeDepth && !takeUWCorrect && !takePureCorrect) return 0;
  // WD and GF travel together under takeDepth, since the shift for a water depth uses both; the
  // two factors are chosen one by one.
  return Set(takeDepth ? other.WD : WD, takeDepth ? other.GF : GF, takeUWCorrect ? other.FactUWCorrect : FactUWCorrect,
             takePureCorrect ? other.FactPureCorrect : FactPureCorrect);
}

// Clears the record before looking for the section, so an early return leaves an unset record of
// zeros and no values from an earlier import.
int16_t RavGDPMarine::Import(RavZIniFileIO* ini, const char* section) {
  bSet = false;
  WD = GF = FactUWCorrect = FactPureCorrect = 0.0;
  RavZIniFileIOSection* s = nullptr;
  const int16_t begin = RavGDPBeginRecordRead(this, ini, section, &s);
  if (begin != 0) return begin;
  double v = 0;
  // Each value stands alone: a key that is missing, or whose value the setter rejects, becomes 0
  // and the record still counts as set.
  if (!RavGDPGetDouble(s, "WD", &v) || SetWD(v) != 0) WD = 0.0;
  if (!RavGDPGetDouble(s, "GF", &v) || SetGF(v) != 0) GF = 0.0;
  if (!RavGDPGetDouble(s, "FactUWCorrect", &v) || SetFactUWCorrect(v) != 0) FactUWCorrect = 0.0;
  if (!RavGDPGetDouble(s, "FactPureCorrect", &v) || SetFactPureCorrect(v) != 0) FactPureCorrect = 0.0;
  bSet = true;
  return 0;
}

int16_t RavGDPMarine::Export(RavZIniFileIO* ini, const char* section) const {
  // An unset record is skipped with success, which lets the set's Export pass all its records
  // through without ending its loop.
  if (!bSet) return 0;
  if (!ini || !section) return -1;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetDouble("WD", WD);
  if (st == 0) st = s.SetDouble("GF", GF);
  if (st == 0) st = s.SetDouble("FactUWCorrect", FactUWCorrect);
  if (st == 0) st = s.SetDouble("FactPureCorrect", FactPureCorrect);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPSetMarine ------------------------------------------------------------

int16_t RavGDPSetMarine::Import(RavZIniFileIO* ini) {
  if (!ini) return -1;
  int32_t method = MARINE_NONE;
  const RavZIniFileIOSection* s = ini->FindSection("MARINE_METHOD", nullptr, false, true);
  // Exactly one keyword must be read and it must name a method in range; otherwise the set falls
  // back to MARINE_NONE and the import goes on.
  if (!s || s->GetKeyword("METHOD", &method, RavGKeywordMarineMethod, 1) != 1 || method < 0 || method >= kCount)
    method = MARINE_NONE;
  StoreMethod(method);
  RavGDPMarineReadCurve(&CurveRG, ini, "RGNum", "RGPoints");
  RavGDPMarineReadCurve(&CurveRB, ini, "RBNum", "RBPoints");
  for (uint32_t i = 0; i < 3; ++i) {
    RavGDPMarine* record = GetRecordForWrite(i);
    if (!record) return RAVZ_ST_ALLOC;
    // The status is dropped on purpose of the loop: a text without this section just leaves the
    // record unset.
    record->Import(ini, kRavGDPMarineSections[i]);
  }
  // Record 0 must be set after every completed import, because TakeFrom refuses a method whose
  // record is unset here.
  if (!GetRecord(0)->bSet) {
    RavGDPMarine* record = GetRecordForWrite(0);
    if (!record) return RAVZ_ST_ALLOC;
    record->Set(0, 0, 0, 0);
    record->bSet = true;
  }
  return 0;
}

int16_t RavGDPSetMarine::Export(RavZIniFileIO* ini) const {
  if (!ini) return -1;
  RavZIniFileIOSection method;
  int16_t st = method.SetName("MARINE_METHOD");
  if (st == 0) st = method.SetKeyword("METHOD", &m_method, 1, RavGKeywordMarineMethod);
  if (st == 0) st = ini->AddSection(&method, -1, true);
  // A curve needs two points to be interpolated, so a shorter one is left out; the same limit
  // holds in CorrectionMatrix and CopyFrom.
  if (st == 0 && CurveRG.GetCount() > 1) st = CurveRG.WriteIni(ini, kRavGDPMarineTable, "RGNum", "RGPoints");
  if (st == 0 && CurveRB.GetCount() > 1) st = CurveRB.WriteIni(ini, kRavGDPMarineTable, "RBNum", "RBPoints");
  for (uint32_t i = 0; st == 0 && i < 3; ++i) st = GetRecord(i)->Export(ini, kRavGDPMarineSections[i]);
  return st;
}

// Fills only the first column and leaves the rest identity. With depth 20 and factor 0.5 the
// curves are read at x = 10; if they give 0.2 and 0.1, m[0][0] becomes 0.7, so the column still
// sums to 1.
int16_t RavGDPSetMarine::CorrectionMatrix(RavZMatrix3* out, double depth, double factor) const {
  if (!out) return -1;
  out->SetIdentity();
  // Written as negated comparisons so that NaN, for which every comparison is false, also ends
  // here with the identity.
  if (!(depth > 0) || !(factor > 0) || std::fabs(depth) <= 1e-10 || std::fabs(factor) <= 1e-10) return 0;
  const double x = depth * factor;
  // Linear evaluation moves a curve's cursor: evaluate on copies, so the
  // set stays unchanged for its other readers.
  if (CurveRG.GetCount() > 1) {
    RavZCurve rg(CurveRG);
    out->m[1][0] = rg.EvaluateLinear(x, false);
  }
  if (CurveRB.GetCount() > 1) {
    RavZCurve rb(CurveRB);
    out->m[2][0] = rb.EvaluateLinear(x, false);
  }
  out->m[0][0] = 1.0 - out->m[1][0] - out->m[2][0];
  return 0;
}

int16_t RavGDPSetMarine::TakeFrom(const RavGDPSetMarine* other, bool takeDepth, bool takeUWCorrect,
                                  bool takePureCorrect) {
  // Tested before the null check: with nothing to take, even a null source is a success.
  if (!takeDepth && !takeUWCorrect && !takePureCorrect) return 0;
  if (!other) return -1;
  // The other set's method is adopted only if this set has that record set; otherwise nothing
  // changes.
  const RavGDPMarine* mine = GetRecord(static_cast<uint32_t>(other->GetMethod()));
  if (!mine || !mine->bSet) return -1;
  StoreMethod(other->GetMethod());
  // Only records 0 and 1 are merged; MARINE_WB_AUTO is filled by UpdateWBAutoFrom.
  for (uint32_t i = 0; i < 2; ++i) {
    const RavGDPMarine* theirs = other->GetRecord(i);
    if (!GetRecord(i)->bSet || !theirs->bSet) continue;
    RavGDPMarine* record = GetRecordForWrite(i);
    if (!record) return RAVZ_ST_ALLOC;
    record->MergeFrom(*theirs, takeDepth, takeUWCorrect, takePureCorrect);
  }
  return 0;
}

// Takes the depth values from the other set but keeps this set's own two correction factors.
// Returns 1, with nothing changed, when the other set has no such record.
int16_t RavGDPSetMarine::UpdateWBAutoFrom(const RavGDPSetMarine* other) {
  if (!other) return -1;
  const RavGDPMarine* theirs = other->GetRecord(MARINE_WB_AUTO);
  if (!theirs->bSet) return 1;
  const double wd = theirs->WD, gf = theirs->GF;
  // Read before the record is written, so they are the factors in force before this update.
  const double uw = GetFactUWCorrect(), pure = GetFactPureCorrect();
  RavGDPMarine* record = GetRecordForWrite(MARINE_WB_AUTO);
  if (!record) return RAVZ_ST_ALLOC;
  const int16_t st = record->Set(wd, gf, uw, pure);
  record->bSet = true;
  return st;
}

int16_t RavGDPSetMarine::CopyFrom(const RavGDPSetMarine* other) {
  const int16_t st = MergeFrom(other);
  if (st != 0 || !other) return st;
  // Curves only fill gaps: one that already has two points here is kept.
  if (CurveRG.GetCount() < 2 && other->CurveRG.GetCount() >= 2) CurveRG = other->CurveRG;
  if (CurveRB.GetCount() < 2 && other->CurveRB.GetCount() >= 2) CurveRB = other->CurveRB;
  return st;
}

// The colour-mode record's own operations beyond its setters: the whole-
// record set and reset, the matrix for a white balance, the cached white-
// balance calculator, the completion step and the record's text section.
#include <cmath>
#include <new>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZString.h"
#include "parameters/devparam/RavGDPCM.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDPTextHelpers.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

// Indexed key names: the name and a two-digit index ("WBRReference00").
RavZString RavGDPCMIndexedKey(const char* name, int32_t index) {
  RavZString key;
  key.Format("%s%02d", name, index);
  return key;
}

// n doubles of a key, all finite; false otherwise (a value that is not a
// number or infinite counts as missing).
bool RavGDPCMGetFinite(const RavZIniFileIOSection* s, const char* key, double* out, int32_t n) {
  // False does not mean that out is untouched: an infinite value has already been written to it.
  // Callers therefore fall back to their own default after a failure.
  if (s->GetDouble(key, out, n) != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(out[i])) return false;
  return true;
}

}  // namespace

// The presence flag, the title and the white-balance data are not touched here, so a caller that
// wants the record present sets bSet itself.
int16_t RavGDPCM::Set(const RavZMatrix3* matrix, double gamma, int32_t cs, int32_t id3d, double matrixEstimateVal,
                      int32_t referenceCount, const RavZMatrix3* referenceMatrices,
                      const RavZVector2* referenceGains, const double* referenceEstimates, int32_t parentMethod,
                      bool useCameraMatrix, int32_t toneSpace) {
  // A local copy lets the null case and a given matrix pass through the same test and the same
  // store.
  RavZMatrix3 m;
  if (matrix) {
    m = *matrix;
  } else {
    m.SetIdentity();
  }
  if (!IsInvertible(m) || !InRange(gamma, 0.2, 5.0) || !InRange(cs, -1, 2) || !IsValidID3D(id3d)) return -1;
  // Runs after the other checks because it both tests and writes. Any failure, a failed allocation
  // included, comes back as -1, and nothing after it can fail.
  if (SetReferences(referenceCount, referenceMatrices, referenceGains, referenceEstimates) != 0) return -1;
  ParentMethod = parentMethod;
  Matrix = m;
  MatrixEstimateVal = matrixEstimateVal;
  bUseCameraMatrix = useCameraMatrix;
  Gamma = gamma;
  CS = cs;
  ID3D = id3d;
  TONESPACE = toneSpace;
  return 0;
}

int16_t RavGDPCM::Reset() {
  // The result is ignored because these constants pass the checks: the identity has an inverse,
  // 2.2 lies in 0.2..5, -1 in -1..2, 0 is a listed code and a count of 0 needs no lists. bSet and
  // the title stay as they are.
  Set(nullptr, 2.2, -1, 0, -1.0, 0, nullptr, nullptr, nullptr, 0, false, 0);
  return SetBaseWB(nullptr, 0.0, 0.0, 0, nullptr, nullptr, nullptr);
}

int16_t RavGDPCM::GetBaseWB(double* red, double* blue) const {
  // A single gain of 0 is still accepted: (0, 1.5) is returned, and only (0, 0) stands for no base
  // gains.
  if (!red || !blue || std::hypot(BaseWB.x, BaseWB.y) == 0.0) return -1;
  *red = BaseWB.x;
  *blue = BaseWB.y;
  return 0;
}

int16_t RavGDPCM::GetBaseKelvin(double* kelvin) const {
  if (!kelvin || std::fabs(BaseKelvin) <= 1e-10) return -1;
  *kelvin = BaseKelvin;
  return 0;
}

int16_t RavGDPCM::GetMatrix(RavZMatrix3* out, const RavZVector2* whiteBalance) const {
  if (!out) return -1;
  *out = Matrix;
  const int32_t count = ReferenceCount < kMaxReferences ? ReferenceCount : kMaxReferences;
  if (count > 0 && whiteBalance) {
    // Blended apart from out, so that a failed blend leaves the record's own matrix there.
    RavZMatrix3 blended;
    if (RavZMat3InterpolateByDistance(&blended, *whiteBalance, MatrixReference.Get(0), WBReference.Get(0), count) ==
        0)
      *out = blended;
  }
  return 0;
}

int16_t RavGDPCM::GetWBCalc() const {
  // A calculator already in the cache is used without comparing it with the record's values;
  // SetBaseWB empties the cache when the base values are set.
  if (WBCalc.GetContents()) return 0;
  // The camera primaries of the matrix: its rows, in red-green-blue order,
  // are the primaries' linear sRGB colours.
  RavZMatrix3 reversed;
  Matrix.Reverse(&reversed);
  RavZVector2 primaries[3];
  int16_t st = RavZColorCIE::SRGBRatio3ToXY(primaries, reversed);
  // After a failed conversion nothing is allocated: calc stays null and st carries the status to
  // the common exit below.
  RavZWBCalc* calc = st == 0 ? new (std::nothrow) RavZWBCalc() : nullptr;
  if (st == 0 && !calc) st = RAVZ_ST_ALLOC;
  if (calc) {
    const double base[2] = {BaseWB.x, BaseWB.y};
    const double lower[2] = {0.0, 0.0};
    const double maximum = RavGGetMaxWBGain();
    const double upper[2] = {maximum, maximum};
    const int32_t count = BaseWBReferenceCount < kMaxBaseReferences ? BaseWBReferenceCount : kMaxBaseReferences;
    st = calc->Setup(base, BaseKelvin, DeltaBlackBody, primaries, lower, upper, nullptr, nullptr, nullptr, nullptr,
                     count, count > 0 ? BaseWBReference.Get(0) : nullptr,
                     count > 0 ? BaseWBReferenceKelvin.Get(0) : nullptr,
                     count > 0 ? BaseWBReferenceTint.Get(0) : nullptr);
  }
  if (st != 0) {
    delete calc;
    WBCalc.SetObject(nullptr);
    return st;
  }
  // Two threads may build at once; the first one stored is kept.
  RavZObjContainerLock lock(&WBCalc, false, true, false);
  // The set-up ran without the lock, so the cache may have been filled since the test at the top
  // and has to be looked at again.
  if (lock.GetContents()) {
    delete calc;
  } else {
    lock.SetContents(calc, static_cast<int32_t>(sizeof(RavZWBCalc)));
  }
  return 0;
}

int16_t RavGDPCM::TempTintToGain(double* red, double* blue, double kelvin, double tint) const {
  const int16_t st = GetWBCalc();
  if (st != 0) return st;
  // The local container shares the calculator and keeps hold of it during the call, even if the
  // record's cache is emptied meanwhile. If it was emptied before this line, the answer is -1.
  RavZObjContainer<RavZWBCalc> calc(WBCalc);
  return calc ? calc->TempTintToGain(red, blue, kelvin, tint) : int16_t{-1};
}

int16_t RavGDPCM::GainToTempTint(double red, double blue, double* kelvin, double* tint) const {
  const int16_t st = GetWBCalc();
  if (st != 0) return st;
  RavZObjContainer<RavZWBCalc> calc(WBCalc);
  // The calculator takes kelvin ahead of the gains, unlike this method's own parameter order.
  return calc ? calc->GainToTempTint(kelvin, red, blue, tint) : int16_t{-1};
}

int16_t RavGDPCM::CopyWBCalc(RavZObjContainer<RavZWBCalc>* out) const {
  if (!out) return -1;
  const int16_t st = GetWBCalc();
  if (st != 0) return st;
  *out = WBCalc;
  return *out ? int16_t{0} : int16_t{-1};
}

int16_t RavGDPCM::MergeFrom(const RavGDPCM* other) {
  if (!other) return -1;
  int16_t st = RavGDPBase::MergeFrom(*other);
  if (st != 0) return st;
  double r = 0, b = 0;
  // r and b only serve to ask whether both records have base gains. If both do, this record keeps
  // its own white-balance data; if the other has none, its zero gains replace what is here.
  if (GetBaseWB(&r, &b) != 0 || other->GetBaseWB(&r, &b) != 0) {
    const int32_t count = other->BaseWBReferenceCount;
    st = SetBaseWB(&other->BaseWB, other->BaseKelvin, other->DeltaBlackBody, count,
                   count > 0 ? other->BaseWBReference.Get(0) : nullptr,
                   count > 0 ? other->BaseWBReferenceKelvin.Get(0) : nullptr,
                   count > 0 ? other->BaseWBReferenceTint.Get(0) : nullptr);
  }
  // The 3-D table and the tone space are taken even when SetBaseWB has refused; st still reports
  // that refusal at the end.
  if (IsValidID3D(other->ID3D)) ID3D = other->ID3D;
  if (InRange(other->TONESPACE, 0, 1)) TONESPACE = other->TONESPACE;
  return st;
}

// Once the section is found the read cannot fail: a missing or refused value becomes its default,
// so no value from an earlier read survives except the title.
int16_t RavGDPCM::Import(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t begin = RavGDPBeginRecordRead(this, ini, section, &s);
  if (begin != 0) return begin;

  int32_t parent = 0;
  if (!RavGDPGetKeyword(s, "ParentMethod", RavGKeywordCMMethod, &parent)) parent = 0;
  RavZMatrix3 m;
  // A short line or a singular matrix drops the parent with the matrix.
  if (!RavGDPReadMatrixKeys(s, &m) || SetMatrix(&m, parent) != 0) SetMatrix(nullptr, 0);

  double estimate = -1.0;
  MatrixEstimateVal = RavGDPCMGetFinite(s, "MatrixEstimateVal", &estimate, 1) ? estimate : -1.0;
  bool useCamera = false;
  bUseCameraMatrix = RavGDPGetBool(s, "bUseCameraMatrix", &useCamera) && useCamera;
  double gamma = 2.2;
  // SetGamma stores nothing when it refuses, so the default must be written here or the earlier
  // gamma would remain. A text value of 6 thus gives 2.2.
  if (!RavGDPCMGetFinite(s, "Gamma", &gamma, 1) || SetGamma(gamma) != 0) Gamma = 2.2;
  int32_t code = -1;
  CS = RavGDPGetKeyword(s, "CS", RavGKeywordCS, &code) && InRange(code, -1, 2) ? code : -1;
  code = 0;
  if (!RavGDPGetKeyword(s, "ID3D", RavGKeywordID3D, &code) || SetID3D(code) != 0) ID3D = 0;
  code = 0;
  TONESPACE = RavGDPGetKeyword(s, "TONESPACE", RavGKeywordToneSpace, &code) && InRange(code, 0, 1) ? code : 0;

  // References: every key of an entry present, at most six entries.
  RavZMatrix3 matrices[kMaxReferences];
  RavZVector2 gains[kMaxReferences];
  double estimates[kMaxReferences];
  int32_t count = 0;
  // Reading stops at the first incomplete entry: with 00, 01 and 03 present, count ends at 2 and
  // 03 is not read.
  for (; count < kMaxReferences; ++count) {
    RavZString suffix;
    suffix.Format("Reference%02d", count);
    double r = 0, b = 0;
    if (!RavGDPCMGetFinite(s, RavGDPCMIndexedKey("WBRReference", count), &r, 1) ||
        !RavGDPCMGetFinite(s, RavGDPCMIndexedKey("WBBReference", count), &b, 1) ||
        !RavGDPReadMatrixKeys(s, &matrices[count], suffix) || !IsFinite(matrices[count]))
      break;
    gains[count] = RavZVector2(r, b);
    double e = -1.0;
    estimates[count] = RavGDPCMGetFinite(s, RavGDPCMIndexedKey("MatrixEstimateValReference", count), &e, 1) ? e : -1.0;
  }
  // One refused entry drops all the references. The second call is needed because a refusal keeps
  // the old count over entries that may be partly overwritten.
  if (SetReferences(count, matrices, gains, estimates) != 0) SetReferences(0, nullptr, nullptr, nullptr);

  // Base references: at least gains and temperature, at most seven.
  RavZVector2 baseGains[kMaxBaseReferences];
  double baseKelvins[kMaxBaseReferences];
  double baseTints[kMaxBaseReferences];
  int32_t baseCount = 0;
  for (; baseCount < kMaxBaseReferences; ++baseCount) {
    double v[4] = {0, 0, 0, -10.0};
    const int32_t n = s->GetDouble(RavGDPCMIndexedKey("BaseWBReference", baseCount), v, 4);
    // Three finite values are enough for an entry; its tint is then -10, as it is when the fourth
    // value is not finite.
    if (n < 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) break;
    baseGains[baseCount] = RavZVector2(v[0], v[1]);
    baseKelvins[baseCount] = v[2];
    baseTints[baseCount] = n >= 4 && std::isfinite(v[3]) ? v[3] : -10.0;
  }
  double base[4] = {0, 0, 0, 0};
  const bool haveBase = RavGDPCMGetFinite(s, "BaseWBR", &base[0], 1) && RavGDPCMGetFinite(s, "BaseWBB", &base[1], 1) &&
                        RavGDPCMGetFinite(s, "BaseKelvin", &base[2], 1) &&
                        RavGDPCMGetFinite(s, "DeltaBlackBody", &base[3], 1);
  const RavZVector2 baseWB(base[0], base[1]);
  // Both outcomes pass through SetBaseWB, so a calculator built from the record's earlier values
  // is gone after the read. One refused base reference clears the base values too.
  if (!haveBase ||
      SetBaseWB(&baseWB, base[2], base[3], baseCount, baseGains, baseKelvins, baseTints) != 0)
    SetBaseWB(nullptr, 0.0, 0.0, 0, nullptr, nullptr, nullptr);

  // The section alone makes the record present, even if none of its keys could be used.
  bSet = true;
  return 0;
}

int16_t RavGDPCM::Export(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  if (!ini || !section) return -1;
  // The section is built apart from ini and added at the end, only if every write succeeded, so a
  // failure midway adds nothing.
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  // A parent of 0 is not written, nor are an ID3D or TONESPACE of 0 or a false bUseCameraMatrix
  // below, because Import gives missing keys the same values.
  if (st == 0 && ParentMethod != 0) st = s.SetKeyword("ParentMethod", &ParentMethod, 1, RavGKeywordCMMethod);
  if (st == 0) st = RavGDPWriteMatrixKeys(&s, Matrix);
  if (st == 0) st = s.SetDouble("MatrixEstimateVal", MatrixEstimateVal);
  if (st == 0 && bUseCameraMatrix) st = s.SetBool("bUseCameraMatrix", 1);
  if (st == 0) st = s.SetDouble("Gamma", Gamma);
  if (st == 0) st = s.SetKeyword("CS", &CS, 1, RavGKeywordCS);
  if (st == 0 && ID3D != 0) st = s.SetKeyword("ID3D", &ID3D, 1, RavGKeywordID3D);
  if (st == 0 && TONESPACE != 0) st = s.SetKeyword("TONESPACE", &TONESPACE, 1, RavGKeywordToneSpace);
  const int32_t refs = ReferenceCount < kMaxReferences ? ReferenceCount : kMaxReferences;
  for (int32_t i = 0; st == 0 && i < refs; ++i) {
    RavZString suffix;
    suffix.Format("Reference%02d", i);
    st = s.SetDouble(RavGDPCMIndexedKey("WBRReference", i), WBReference[i].x);
    if (st == 0) st = s.SetDouble(RavGDPCMIndexedKey("WBBReference", i), WBReference[i].y);
    if (st == 0) st = RavGDPWriteMatrixKeys(&s, MatrixReference[i], suffix);
    if (st == 0) st = s.SetDouble(RavGDPCMIndexedKey("MatrixEstimateValReference", i), MatrixEstimateValReference[i]);
  }
  double r = 0, b = 0, k = 0;
  // Import takes these four keys only as a group, so they are written together or not at all; with
  // a BaseKelvin of 0 none of them is.
  if (st == 0 && GetBaseWB(&r, &b) == 0 && GetBaseKelvin(&k) == 0) {
    st = s.SetDouble("BaseWBR", r);
    if (st == 0) st = s.SetDouble("BaseWBB", b);
    if (st == 0) st = s.SetDouble("BaseKelvin", k);
    if (st == 0) st = s.SetDouble("DeltaBlackBody", DeltaBlackBody);
  }
  const int32_t bases = BaseWBReferenceCount < kMaxBaseReferences ? BaseWBReferenceCount : kMaxBaseReferences;
  for (int32_t i = 0; st == 0 && i < bases; ++i) {
    const double v[4] = {BaseWBReference[i].x, BaseWBReference[i].y, BaseWBReferenceKelvin[i],
                         BaseWBReferenceTint[i]};
    // A tint of -10 is left out, and Import puts it back for an entry of three values.
    st = s.SetDouble(RavGDPCMIndexedKey("BaseWBReference", i), v, BaseWBReferenceTint[i] == -10.0 ? 3 : 4);
  }
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

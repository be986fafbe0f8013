/*
 * Stores, copies and compares the values of one colour-mode record. The setters test matrices,
 * ranges and gains before these reach a field, and the list setters also keep the counts that say
 * how many array entries are valid. Readers go by those counts, so entries past them may hold
 * leftovers. SetBaseWB also drops the cached calculator, which is derived from the base values.
 */
#include "parameters/devparam/RavGDPCM.h"

#include "parameters/devparam/RavGSettings.h"

// Accepts tints up to the square root of 2 on either side of 0: 1.4 passes with 1.96, 1.5 fails
// with 2.25. NaN fails because the comparison is false.
bool RavGDPCMIsValidDeltaBlackBody(double tint) { return tint != -10.0 && tint * tint <= 2.0; }

// Starts from the identity, so a new record holds a matrix that SetMatrix would accept.
RavGDPCM::RavGDPCM() { Matrix.SetIdentity(); }

// A new field has to be added here, in operator= and, if it counts for equality, in IsEqual.
RavGDPCM::RavGDPCM(const RavGDPCM& other)
    : RavGDPBase(other),
      ParentMethod(other.ParentMethod),
      Matrix(other.Matrix),
      MatrixEstimateVal(other.MatrixEstimateVal),
      bUseCameraMatrix(other.bUseCameraMatrix),
      Gamma(other.Gamma),
      CS(other.CS),
      ID3D(other.ID3D),
      TONESPACE(other.TONESPACE),
      BaseWB(other.BaseWB),
      BaseKelvin(other.BaseKelvin),
      DeltaBlackBody(other.DeltaBlackBody),
      ReferenceCount(other.ReferenceCount),
      MatrixReference(other.MatrixReference),
      WBReference(other.WBReference),
      MatrixEstimateValReference(other.MatrixEstimateValReference),
      BaseWBReferenceCount(other.BaseWBReferenceCount),
      BaseWBReference(other.BaseWBReference),
      BaseWBReferenceKelvin(other.BaseWBReferenceKelvin),
      BaseWBReferenceTint(other.BaseWBReferenceTint),
      WBCalc(other.WBCalc) {}

RavGDPCM& RavGDPCM::operator=(const RavGDPCM& other) {
  if (this == &other) return *this;
  RavGDPBase::operator=(other);
  ParentMethod = other.ParentMethod;
  Matrix = other.Matrix;
  MatrixEstimateVal = other.MatrixEstimateVal;
  bUseCameraMatrix = other.bUseCameraMatrix;
  Gamma = other.Gamma;
  CS = other.CS;
  ID3D = other.ID3D;
  TONESPACE = other.TONESPACE;
  BaseWB = other.BaseWB;
  BaseKelvin = other.BaseKelvin;
  DeltaBlackBody = other.DeltaBlackBody;
  ReferenceCount = other.ReferenceCount;
  MatrixReference = other.MatrixReference;
  WBReference = other.WBReference;
  MatrixEstimateValReference = other.MatrixEstimateValReference;
  BaseWBReferenceCount = other.BaseWBReferenceCount;
  BaseWBReference = other.BaseWBReference;
  BaseWBReferenceKelvin = other.BaseWBReferenceKelvin;
  BaseWBReferenceTint = other.BaseWBReferenceTint;
  WBCalc = other.WBCalc;
  return *this;
}

int16_t RavGDPCM::SetMatrix(const RavZMatrix3* matrix, int32_t parentMethod) {
  // The test comes before both stores, so a refused matrix also keeps the old parent method. A
  // null matrix skips the test, but parentMethod is still stored with the identity.
  if (matrix && !IsInvertible(*matrix)) return -1;
  ParentMethod = parentMethod;
  if (matrix) {
    Matrix = *matrix;
  } else {
    Matrix.SetIdentity();
  }
  return 0;
}

int16_t RavGDPCM::SetGamma(double gamma) {
  if (!InRange(gamma, 0.2, 5.0)) return -1;
  Gamma = gamma;
  return 0;
}

bool RavGDPCM::IsValidID3D(int32_t code) {
  static const int32_t kCodes[] = {0,    10,   20,   21,   30,   31,   32,   33,   34,   110,  120,  121,
                                   130,  131,  132,  133,  134,  210,  220,  221,  230,  231,  232,  233,
                                   234,  1000, 1001, 1010, 1011, 1020, 1021, 1030, 1031, 1100, 1101, 1110,
                                   1111, 1120, 1121, 1130, 1131, 2000, 2001};
  // The valid codes have gaps, so a range test would not do: 21 is found, 22 is not.
  for (int32_t c : kCodes)
    if (c == code) return true;
  return false;
}

int16_t RavGDPCM::SetID3D(int32_t code) {
  if (!IsValidID3D(code)) return -1;
  ID3D = code;
  return 0;
}

int16_t RavGDPCM::SetReferences(int32_t count, const RavZMatrix3* matrices, const RavZVector2* gains,
                                const double* estimates) {
  // Only the count is cleared; the entries stay in the arrays and are ignored.
  if (count <= 0) {
    ReferenceCount = 0;
    return 0;
  }
  // The arrays hold six references: a larger count is refused before
  // anything is written.
  if (count > kMaxReferences || !matrices || !gains) return -1;
  const double maximum = RavGGetMaxWBGain();
  for (int32_t i = 0; i < count; ++i) {
    if (!IsInvertible(matrices[i]) || !InRange(gains[i].x, 0.0, maximum) || !InRange(gains[i].y, 0.0, maximum))
      return -1;
    // GetForWrite gives this record its own copy of a shared array, so other copies of the record
    // keep their values. A null answer is treated as a failed allocation.
    RavZMatrix3* m = MatrixReference.GetForWrite(i);
    RavZVector2* g = WBReference.GetForWrite(i);
    double* e = MatrixEstimateValReference.GetForWrite(i);
    if (!m || !g || !e) return RAVZ_ST_ALLOC;
    *m = matrices[i];
    *g = gains[i];
    *e = estimates ? estimates[i] : -1.0;
  }
  ReferenceCount = count;
  return 0;
}

int16_t RavGDPCM::SetBaseWB(const RavZVector2* gains, double baseKelvin, double deltaBlackBody, int32_t count,
                            const RavZVector2* refGains, const double* refKelvins, const double* refTints) {
  // Dropped before the checks, so even a refused call empties the cache; GetWBCalc then builds it
  // again from the values the record holds.
  WBCalc.SetObject(nullptr);
  const RavZVector2 base = gains ? *gains : RavZVector2(0.0, 0.0);
  auto nonNegative = [](double x) { return std::isfinite(x) && x >= 0.0; };
  if (!nonNegative(base.x) || !nonNegative(base.y) || !nonNegative(baseKelvin) ||
      !RavGDPCMIsValidDeltaBlackBody(deltaBlackBody))
    return -1;
  // From here on the base values are replaced: a reference refused in the loop answers -1, yet the
  // new base values stay, without references.
  BaseWB = base;
  BaseKelvin = baseKelvin;
  DeltaBlackBody = deltaBlackBody;
  if (!refKelvins || count <= 0) {
    BaseWBReferenceCount = 0;
    return 0;
  }
  // SetReferences refuses a count that is too large; this one is cut instead, so of 9 entries the
  // first 7 are used.
  if (count > kMaxBaseReferences) count = kMaxBaseReferences;
  for (int32_t i = 0; i < count; ++i) {
    if (!refGains || !nonNegative(refGains[i].x) || !nonNegative(refGains[i].y) || !nonNegative(refKelvins[i])) {
      BaseWBReferenceCount = 0;
      return -1;
    }
    // A reference's tint never causes a refusal: a missing or invalid one, such as 1.5, is stored
    // as -10.
    RavZVector2* g = BaseWBReference.GetForWrite(i);
    double* k = BaseWBReferenceKelvin.GetForWrite(i);
    double* t = BaseWBReferenceTint.GetForWrite(i);
    if (!g || !k || !t) {
      BaseWBReferenceCount = 0;
      return RAVZ_ST_ALLOC;
    }
    *g = refGains[i];
    *k = refKelvins[i];
    *t = refTints && RavGDPCMIsValidDeltaBlackBody(refTints[i]) ? refTints[i] : -10.0;
  }
  BaseWBReferenceCount = count;
  return 0;
}

// The cached calculator is left out along with the title, because its presence depends on whether
// it has been used and not on the record's values.
bool RavGDPCM::IsEqual(const RavGDPCM& other) const {
  if (bSet != other.bSet || ParentMethod != other.ParentMethod || !Matrix.NearlyEquals(other.Matrix) ||
      !Near(MatrixEstimateVal, other.MatrixEstimateVal) || bUseCameraMatrix != other.bUseCameraMatrix ||
      !Near(Gamma, other.Gamma) || CS != other.CS || ID3D != other.ID3D || TONESPACE != other.TONESPACE)
    return false;
  if (!BaseWB.NearlyEquals(other.BaseWB) || !Near(BaseKelvin, other.BaseKelvin) ||
      !Near(DeltaBlackBody, other.DeltaBlackBody))
    return false;
  if (ReferenceCount != other.ReferenceCount || BaseWBReferenceCount != other.BaseWBReferenceCount) return false;
  // The counts are public fields, so they are capped before they index the arrays. With a count of
  // 2, entries 0 and 1 are compared and leftovers in 2 to 5 do not matter.
  const int32_t refs = ReferenceCount < kMaxReferences ? ReferenceCount : kMaxReferences;
  for (int32_t i = 0; i < refs; ++i) {
    if (!MatrixReference[i].NearlyEquals(other.MatrixReference[i]) ||
        !WBReference[i].NearlyEquals(other.WBReference[i]) ||
        !Near(MatrixEstimateValReference[i], other.MatrixEstimateValReference[i]))
      return false;
  }
  const int32_t bases = BaseWBReferenceCount < kMaxBaseReferences ? BaseWBReferenceCount : kMaxBaseReferences;
  for (int32_t i = 0; i < bases; ++i) {
    if (!BaseWBReference[i].NearlyEquals(other.BaseWBReference[i]) ||
        !Near(BaseWBReferenceKelvin[i], other.BaseWBReferenceKelvin[i]) ||
        !Near(BaseWBReferenceTint[i], other.BaseWBReferenceTint[i]))
      return false;
  }
  return true;
}

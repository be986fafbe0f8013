// The colour-mode record: the camera colour matrix with its gamma and colour
// space, the 3-D colour table, and the white-balance references that tie the
// matrix to the light it was made under (up to 6 matrix references and 7
// base white-balance references).  The reference arrays are copy-on-write:
// copies of a record share them until one of the copies writes.  The
// white-balance calculator built from the base values is shared the same way
// and dropped whenever the base values are set.
//
// Text section (Import, Export): the matrix lines hold the elements column
// by column, last column first ("MatrixR" m8, m5, m2; "MatrixG" m7, m4, m1;
// "MatrixB" m6, m3, m0); references and base references carry a two-digit
// index ("WBRReference00").  Values the record refuses fall back to their
// defaults; a double that is not finite counts as missing.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZVector2.h"
#include "parameters/devparam/RavGDPBase.h"
#include "parameters/devparam/RavZArrayContainer.h"

// A valid tint: not -10 (the "none" mark) and its square at most 2.
bool RavGDPCMIsValidDeltaBlackBody(double tint);

class RavGDPCM : public RavGDPBase {
 public:
  static constexpr int32_t kMaxReferences = 6;
  static constexpr int32_t kMaxBaseReferences = 7;

  RavGDPCM();
  // Every scalar copied, the reference arrays and the calculator shared; no
  // checks.
  RavGDPCM(const RavGDPCM& other);
  RavGDPCM& operator=(const RavGDPCM& other);
  int16_t Assign(const RavGDPCM& other) {
    *this = other;
    return 0;
  }

  // A null matrix stands for the identity; a matrix without an inverse
  // answers -1 (nothing changed); otherwise the parent method and the matrix
  // are stored.
  int16_t SetMatrix(const RavZMatrix3* matrix, int32_t parentMethod);
  // 0.2..5, else -1.
  int16_t SetGamma(double gamma);
  // One of the valid 3-D table codes, else -1.
  static bool IsValidID3D(int32_t code);
  int16_t SetID3D(int32_t code);
  // count <= 0: no references, 0.  A count above 6 or a null matrix or gain
  // list: -1, nothing written.  Each reference needs an invertible matrix
  // and gains within 0..the white-balance gain maximum; the first refused
  // one answers -1, leaving the earlier ones written and the count as it
  // was.  estimates may be null (-1 each).
  int16_t SetReferences(int32_t count, const RavZMatrix3* matrices, const RavZVector2* gains, const double* estimates);
  // Drops the calculator.  Gains (null: 0, 0) with no negative component, a
  // temperature >= 0 and a valid tint are stored, else -1.  With reference
  // temperatures and count > 0 (cut to 7) each reference needs gains and a
  // temperature >= 0 (tints: valid or -10); all taken: the base-reference
  // count becomes count; the first refused: count 0 and -1.  Without
  // reference temperatures the count becomes 0.
  int16_t SetBaseWB(const RavZVector2* gains, double baseKelvin, double deltaBlackBody, int32_t count,
                    const RavZVector2* refGains, const double* refKelvins, const double* refTints);
  bool IsEqual(const RavGDPCM& other) const;

  // The whole record but the white-balance data: a null matrix stands for
  // the identity.  A matrix without an inverse, a gamma outside 0.2..5, a CS
  // outside -1..2 or a refused 3-D code: -1, nothing changed.  Then the
  // references (their refusal: -1, nothing else stored), then the rest
  // (TONESPACE unchecked); 0.
  int16_t Set(const RavZMatrix3* matrix, double gamma, int32_t cs, int32_t id3d, double matrixEstimateVal,
              int32_t referenceCount, const RavZMatrix3* referenceMatrices, const RavZVector2* referenceGains,
              const double* referenceEstimates, int32_t parentMethod, bool useCameraMatrix, int32_t toneSpace);
  // Identity, gamma 2.2, CS -1, no 3-D table, no estimate, no references,
  // no parent, no camera matrix, TONESPACE 0, and no white-balance data.
  int16_t Reset();
  // The base gains: -1 without an output or when both are 0.
  int16_t GetBaseWB(double* red, double* blue) const;
  // -1 without an output or when |BaseKelvin| <= 1e-10.
  int16_t GetBaseKelvin(double* kelvin) const;
  // The matrix for a white balance (R and B gains; null: none): with
  // references the reference matrices blended by inverse squared distance
  // in the gain plane (a reference at the gains gives its own matrix);
  // otherwise, or when the blend fails, the record's matrix.  -1 without an
  // output.
  int16_t GetMatrix(RavZMatrix3* out, const RavZVector2* whiteBalance) const;

  // The white-balance calculator of the base values, built on first use and
  // cached (shared by the copies of the record); a failed set-up empties the
  // cache and answers its status.
  int16_t GetWBCalc() const;
  int16_t TempTintToGain(double* red, double* blue, double kelvin, double tint) const;
  int16_t GainToTempTint(double red, double blue, double* kelvin, double* tint) const;
  // Builds the calculator and shares it into out.
  int16_t CopyWBCalc(RavZObjContainer<RavZWBCalc>* out) const;

  // The completion step of the colour-mode set: the other's title; the
  // other's white-balance data when either record has no base gains; the
  // other's 3-D table and tone space when valid.  -1 for null.
  int16_t MergeFrom(const RavGDPCM* other);
  int16_t MergeFrom(const RavGDPCM& other) { return MergeFrom(&other); }

  // Section text (see above).  Import: -25002 for a missing section (the
  // record stays absent), else 0 with the record present.  Export writes
  // nothing for an absent record.
  int16_t Import(RavZIniFileIO* ini, const char* section);
  int16_t Export(RavZIniFileIO* ini, const char* section) const;

  int32_t ParentMethod = 0;
  RavZMatrix3 Matrix;
  double MatrixEstimateVal = -1.0;
  bool bUseCameraMatrix = false;
  double Gamma = 2.2;
  int32_t CS = -1;
  int32_t ID3D = 0;
  int32_t TONESPACE = 0;
  RavZVector2 BaseWB;  // (BaseWBR, BaseWBB)
  double BaseKelvin = 0.0;
  double DeltaBlackBody = 0.0;
  int32_t ReferenceCount = 0;
  RavZArrayContainer<RavZMatrix3, kMaxReferences> MatrixReference;
  RavZArrayContainer<RavZVector2, kMaxReferences> WBReference;
  RavZArrayContainer<double, kMaxReferences> MatrixEstimateValReference;
  int32_t BaseWBReferenceCount = 0;
  RavZArrayContainer<RavZVector2, kMaxBaseReferences> BaseWBReference;
  RavZArrayContainer<double, kMaxBaseReferences> BaseWBReferenceKelvin;
  RavZArrayContainer<double, kMaxBaseReferences> BaseWBReferenceTint;
  // A cache: filled by the const operations above.
  mutable RavZObjContainer<RavZWBCalc> WBCalc;
};

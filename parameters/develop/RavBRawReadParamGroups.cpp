// The group operations of the raw-read parameter record.  A setter stores the
// method, resets what the method does not use to the group's neutral values
// and takes the values the method uses; a getter answers the method and
// fills the out arguments it is given.
#include <algorithm>
#include <memory>

#include "RavZ/foundation/RavZMath.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// The null rule of the setters: a null argument leaves the member as it is. What a caller gets for
// an omitted value therefore depends on whether the setter reset the member first (SetTmc, SetWB,
// SetSharp) or not (SetDist, SetRB), in which case the value of an earlier call stays.
template <class T>
void Take(T& member, const T* given) {
  if (given) member = *given;
}

// The null rule of the getters: a caller passes null for each value it does not want, so a getter
// called with nulls alone just answers the method.
template <class T>
void Give(T* out, const T& member) {
  if (out) *out = member;
}

void GiveCurve(RavZCurve* out, const RavZCurve& member) {
  if (out) *out = member;
}

}  // namespace

// --- Tmc ------------------------------------------------------------------------------

int16_t RavBRawReadParam::SetTmc(int32_t method, const int32_t* mode, const int32_t* factorGrB,
                                 const int32_t* factorGbR) {
  // The method is stored as given, known or not. MakeUpFastDevelopParam writes the block for 0 and
  // 2 only and leaves the block's balance settings as they are for any other number.
  m_tmcMethod = method;
  // The reset comes before the method test, so a method 2 call that omits an argument gets mode 2
  // or factor 0 rather than the value of an earlier call.
  m_tmcMode = 2;
  m_tmcFactorGrB = 0;
  m_tmcFactorGbR = 0;
  if (method == 2) {
    Take(m_tmcMode, mode);
    Take(m_tmcFactorGrB, factorGrB);
    Take(m_tmcFactorGbR, factorGbR);
  }
  return 0;
}

int32_t RavBRawReadParam::GetTmc(int32_t* mode, int32_t* factorGrB, int32_t* factorGbR) const {
  Give(mode, m_tmcMode);
  Give(factorGrB, m_tmcFactorGrB);
  Give(factorGbR, m_tmcFactorGbR);
  return m_tmcMethod;
}

// --- Shading --------------------------------------------------------------------------

int16_t RavBRawReadParam::SetShad(int32_t method, const double* factor, const RavZCurve* blue,
                                  const RavZCurve* green, const RavZCurve* red, const double* angle, const double* x,
                                  const double* y) {
  // The position pair is taken for every method, before the method is checked, and is never reset
  // here. Null keeps the earlier coordinate.
  Take(m_shadX, x);
  Take(m_shadY, y);
  // Methods 0 to 4 and 10 are accepted. Anything else is stored as 0, so a method of 7 with a
  // factor of 0.5 ends as method 0 with factor 1.0.
  const bool known = method >= 0 && (method <= 4 || method == 10);
  m_shadMethod = known ? method : 0;
  // 1.0 is the neutral strength: the fast chain scales only the distance of a gain from 1, so a
  // factor of 0.5 turns a gain of 1.4 into 1.2 and a factor of 1.0 changes nothing.
  m_shadFactor = (known && method != 0 && factor) ? *factor : 1.0;
  // Method 10 must leave before the loop below, which would clear the curves that an earlier call
  // with method 2 stored.
  if (method == 10 && known) return 0;  // curves kept as they are
  const RavZCurve* given[3] = {blue, green, red};
  // Only method 2 brings curves of its own. Every other method that gets here empties all three,
  // and so does method 2 for a channel whose curve is null, so no curve of an earlier call
  // remains.
  for (int c = 0; c < 3; ++c) {
    if (method == 2 && given[c])
      m_shadCurves[c] = *given[c];
    else
      m_shadCurves[c].Clear();
  }
  // The angle is written by method 4 alone, with 0 for a null argument. Other methods keep the old
  // angle, and GetShad still reports it.
  if (method == 4) m_shadAngle = angle ? *angle : 0.0;
  return 0;
}

int32_t RavBRawReadParam::GetShad(double* factor, RavZCurve* blue, RavZCurve* green, RavZCurve* red, double* angle,
                                  double* x, double* y) const {
  Give(factor, m_shadFactor);
  GiveCurve(blue, m_shadCurves[0]);
  GiveCurve(green, m_shadCurves[1]);
  GiveCurve(red, m_shadCurves[2]);
  Give(angle, m_shadAngle);
  Give(x, m_shadX);
  Give(y, m_shadY);
  return m_shadMethod;
}

// --- Demosaic and DC ------------------------------------------------------------------

int16_t RavBRawReadParam::SetDA(int32_t method, const int32_t* level1, const bool* flag101, const int32_t* level2,
                                int32_t rawNRLevel, int32_t lpfLevel, int32_t bandNRLevel, int32_t replicateRate,
                                bool chromaNoiseVT, int32_t rawNRLevel2, bool chromaNoiseV5) {
  // The method is stored first because the cases below may replace it. An odd method (101, 201,
  // 203, 205, 207) needs its level pointers; without them the call falls back to the even or round
  // method just below it, which takes no values.
  m_daMethod = method;
  switch (method) {
    case 101:
      if (!level1 || !flag101) {
        // With either pointer missing, neither value is taken: 101 becomes 100, and the stored
        // level and flag stay as they were. MakeUpFastDevelopParam reads them for 101 only, so
        // they have no effect there under 100.
        m_daMethod = 100;
        break;
      }
      m_daLevel1 = *level1;
      m_daFlag101 = *flag101;
      break;
    case 201:
      if (!level1 || !level2) {
        m_daMethod = 200;
        break;
      }
      m_daLevel1 = *level1;
      m_daLevel2 = *level2;
      // The noise-reduction level is passed by value and so is always present, but it is stored
      // only when both level pointers are given.
      m_rawNRLevel = rawNRLevel;
      break;
    case 203:
    case 205:
    case 207:
      if (!level1 || !level2) {
        // 203 becomes 202, 205 becomes 204 and 207 becomes 206. The return value is still 0, so a
        // caller that must know of the change has to ask GetDA for the method.
        m_daMethod = method - 1;
        break;
      }
      m_daLevel1 = *level1;
      m_daLevel2 = *level2;
      m_rawNRLevel = rawNRLevel;
      m_lpfLevel = lpfLevel;
      m_bandNRLevel = bandNRLevel;
      m_replicateRate = replicateRate;
      m_chromaNoiseVT = chromaNoiseVT;
      m_rawNRLevel2 = rawNRLevel2;
      m_chromaNoiseV5 = chromaNoiseV5;
      break;
    default:
      break;
  }
  return 0;
}

int32_t RavBRawReadParam::GetDA(int32_t* level1, bool* flag101, int32_t* level2, int32_t* rawNRLevel,
                                int32_t* lpfLevel, int32_t* bandNRLevel, int32_t* replicateRate, bool* chromaNoiseVT,
                                int32_t* rawNRLevel2, bool* chromaNoiseV5) const {
  Give(level1, m_daLevel1);
  Give(flag101, m_daFlag101);
  Give(level2, m_daLevel2);
  Give(rawNRLevel, m_rawNRLevel);
  Give(lpfLevel, m_lpfLevel);
  Give(bandNRLevel, m_bandNRLevel);
  Give(replicateRate, m_replicateRate);
  Give(chromaNoiseVT, m_chromaNoiseVT);
  Give(rawNRLevel2, m_rawNRLevel2);
  Give(chromaNoiseV5, m_chromaNoiseV5);
  return m_daMethod;
}

int16_t RavBRawReadParam::SetDC(int32_t method) {
  // The number is not checked here. MakeUpFastDevelopParam passes on 0 to 3 and ignores the rest.
  m_dcMethod = method;
  return 0;
}

// --- White balance --------------------------------------------------------------------

int16_t RavBRawReadParam::SetWB(int32_t method, const double* gain1, const double* gain2, const double* kelvin,
                                const double* tint) {
  // 1000 is a request and is never stored: it becomes 3 when the method in force is 1 or 3, and 2
  // otherwise. It has to be resolved before the next line overwrites the old method. In the fast
  // chain 2 first sets the block's gains back to 1.0, while 3 multiplies onto them.
  if (method == 1000) method = (m_wbMethod == 1 || m_wbMethod == 3) ? 3 : 2;
  m_wbMethod = method;
  // The gains go back to 1.0 for every method, and this matters beyond the methods that take
  // gains: with active non-linear curves MakeUpFastDevelopParam copies both gains into the block
  // whatever the method is.
  m_wbGain1 = 1.0;
  m_wbGain2 = 1.0;
  m_wbKelvin = 0.0;
  m_wbTint = 0.0;
  // The gains are taken by 2, 3, 5 and the odd numbers from 11 to 25. For example 13 takes them,
  // while 12 and 27 leave both at 1.0.
  const bool takesGains =
      method == 2 || method == 3 || method == 5 || (method >= 11 && method <= 25 && method % 2 == 1);
  if (takesGains) {
    Take(m_wbGain1, gain1);
    Take(m_wbGain2, gain2);
  } else if (method == 6) {
    Take(m_wbKelvin, kelvin);
    Take(m_wbTint, tint);
  }
  return 0;
}

int32_t RavBRawReadParam::GetWB(double* gain1, double* gain2, double* kelvin, double* tint, double* obShift) const {
  Give(gain1, m_wbGain1);
  Give(gain2, m_wbGain2);
  Give(kelvin, m_wbKelvin);
  Give(tint, m_wbTint);
  // The shift is not part of what SetWB stores; it is only reported along with the group.
  Give(obShift, OBShift);
  return m_wbMethod;
}

// --- Brightness -----------------------------------------------------------------------

int16_t RavBRawReadParam::SetBrightness(int32_t method, const double* factor, const double* gainMapFactor,
                                        int32_t gainMapMethod) {
  // The factor is reset before the method test because the non-linear branch of
  // MakeUpFastDevelopParam uses it as the exposure gain without looking at the method, so a method
  // without a factor must leave 1.0.
  m_brightFactor = 1.0;
  m_brightMethod = method;
  if (method == 2 || method == 3) {
    Take(m_brightFactor, factor);
    // Unlike the brightness factor, the gain-map factor is not reset: another method, or a null
    // argument, keeps the earlier one. The gain-map method below is stored on every call.
    Take(m_gainMapFactor, gainMapFactor);
  }
  m_gainMapMethod = gainMapMethod;
  return 0;
}

int32_t RavBRawReadParam::GetBrightness(double* factor, double* gainMapFactor, int32_t* gainMapMethod) const {
  Give(factor, m_brightFactor);
  Give(gainMapFactor, m_gainMapFactor);
  Give(gainMapMethod, m_gainMapMethod);
  return m_brightMethod;
}

// --- Colour mode ----------------------------------------------------------------------

int16_t RavBRawReadParam::SetCM(int32_t method, const RavZMatrix3* matrix, const double* gamma,
                                const int32_t* index1, const int32_t* index2, const bool* flag) {
  m_cmMethod = method;
  // The identity stands for the matrix of a method that brings none. The fast chain multiplies the
  // saturation matrix by it, which then leaves the saturation alone in effect.
  m_cmMatrix.SetIdentity();
  m_cmGamma = gamma ? *gamma : 2.2;
  m_cmIndex1 = index1 ? *index1 : -1;
  m_cmIndex2 = index2 ? *index2 : -1;
  // This comes after the gamma was taken, so method 0 has a gamma of 1.0 even if the caller gave
  // another one.
  if (method == 0) m_cmGamma = 1.0;
  // The range starts at 101, so method 100 keeps the identity even when a matrix is passed.
  // MakeUpFastDevelopParam treats 100 like 101 to 199, and with the identity the block's own
  // matrices are changed only by the saturation.
  if ((method == 2 || (method >= 101 && method <= 199)) && matrix) m_cmMatrix = *matrix;
  m_cmFlag = flag ? *flag : false;
  return 0;
}

int32_t RavBRawReadParam::GetCM(RavZMatrix3* matrix, double* gamma, int32_t* index1, int32_t* index2,
                                bool* flag) const {
  Give(matrix, m_cmMatrix);
  Give(gamma, m_cmGamma);
  Give(index1, m_cmIndex1);
  Give(index2, m_cmIndex2);
  Give(flag, m_cmFlag);
  return m_cmMethod;
}

// The second matrix is separate from the one SetCM stores, and SetCM does not touch it. Null
// stores the zero matrix.
int16_t RavBRawReadParam::SetCMMatrix(const RavZMatrix3* matrix) {
  if (matrix)
    m_cmMatrix2 = *matrix;
  else
    m_cmMatrix2.SetZero();
  return 0;
}

int16_t RavBRawReadParam::GetCMMatrix(RavZMatrix3* matrix) const {
  RavZMatrix3 zero;
  // A stored matrix equal to a default-constructed one counts as not set: the answer is -1 and the
  // caller's matrix is not written, so the status has to be checked before the matrix is used.
  if (m_cmMatrix2 == zero) return -1;
  Give(matrix, m_cmMatrix2);
  return 0;
}

int16_t RavBRawReadParam::Set3DTableCode(int32_t code) {
  m_3DTableCode = code;
  return 0;
}

// Takes a list of codes ended by 0. Null empties the list and succeeds; a list with no 0 in its
// first k3DTableListSize entries empties it too, but answers -1. The caller's array is read no
// further than its first 0.
int16_t RavBRawReadParam::Set3DTableList(const int32_t* list) {
  if (!list) {
    m_3DTableList[0] = 0;
    return 0;
  }
  // The codes up to and with the terminating 0; the slots after it keep
  // what they held.
  for (int32_t i = 0; i < k3DTableListSize; ++i) {
    if (list[i] == 0) {
      std::copy(list, list + i + 1, m_3DTableList);
      return 0;
    }
  }
  // A list without a terminator is refused as a whole instead of being cut, so the stored list
  // always has its end marker after a call.
  m_3DTableList[0] = 0;
  return -1;
}

int32_t RavBRawReadParam::Get3DTableList(int32_t out[k3DTableListSize]) const {
  int32_t n = 0;
  while (n < k3DTableListSize && m_3DTableList[n] != 0) ++n;
  // All slots are copied, including those behind the terminating 0, which may hold codes of an
  // earlier, longer list. Only the first n, the returned count, belong to the current list.
  if (out) std::copy(m_3DTableList, m_3DTableList + k3DTableListSize, out);
  return n;
}

int16_t RavBRawReadParam::SetToneSpace(int32_t value) {
  m_toneSpace = value;
  return 0;
}

// --- Saturation -----------------------------------------------------------------------

int16_t RavBRawReadParam::SetSat(int32_t method, int32_t level, const RavZMatrix3* matrix, int32_t integer) {
  // 100 is the neutral level, at which the fast chain keeps its identity matrix. Level 160 gives v
  // = (100 - 160) / 300 = -0.2, so 1.4 on the diagonal and -0.2 elsewhere; level 0 gives 1/3
  // everywhere, a plain grey. Each row sums to 1, so greys are kept.
  m_satLevel = 100;
  m_satMatrix.SetIdentity();
  if (method == 2 || method == 101) {
    // A negative level answers -1 before the method is stored, so the method of the previous call
    // stays, while level and matrix are already neutral.
    if (level < 0) return -1;
    m_satLevel = level;
  } else if (method == 3) {
    Take(m_satMatrix, matrix);
  } else if (method == 40) {
    m_satInteger = integer;
  }
  // Stored last, so that only an accepted call changes the method.
  m_satMethod = method;
  return 0;
}

int32_t RavBRawReadParam::GetSat(int32_t* level, RavZMatrix3* matrix, int32_t* integer) const {
  Give(level, m_satLevel);
  Give(matrix, m_satMatrix);
  Give(integer, m_satInteger);
  return m_satMethod;
}

// --- Sharpness ------------------------------------------------------------------------

int16_t RavBRawReadParam::SetSharp(int32_t method, const int32_t* valueA, const int32_t* valueB,
                                   const int32_t* radius, const int32_t* level1, const int32_t* level2,
                                   const int32_t* level3, const int32_t* level4, const bool* flag,
                                   const int32_t* index, const int32_t* curve, const int32_t* value20) {
  // Every value goes back to its default on each call, so nothing carries over from an earlier
  // method. The switch then takes the values the method uses, and an omitted one keeps its
  // default.
  m_sharpMethod = method;
  m_sharpRadius = 32.0;
  m_sharpA = 0;
  m_sharpB = 3;
  m_sharpLevels[0] = 112;
  m_sharpLevels[1] = 128;
  m_sharpLevels[2] = 64;
  m_sharpLevels[3] = 200;
  m_sharpIndex = -1;
  m_sharpCurve = 0;
  m_sharpFlag = false;
  m_sharpValue20 = 0;
  switch (method) {
    case 10:
    case 11:
    case 15:
    case 101:
      // Written out instead of using Take because the argument is an integer and the member a
      // double.
      if (radius) m_sharpRadius = *radius;
      Take(m_sharpLevels[0], level1);
      Take(m_sharpLevels[1], level2);
      Take(m_sharpLevels[2], level3);
      Take(m_sharpLevels[3], level4);
      Take(m_sharpFlag, flag);
      Take(m_sharpIndex, index);
      Take(m_sharpCurve, curve);
      // The larger methods also use the two values of 2 and 3, so they share that case. Method 20
      // uses only its own value, and any other number leaves the defaults.
      [[fallthrough]];
    case 2:
    case 3:
      Take(m_sharpA, valueA);
      Take(m_sharpB, valueB);
      break;
    case 20:
      Take(m_sharpValue20, value20);
      break;
    default:
      break;
  }
  return 0;
}

// The same as SetSharp but with a fractional radius. The integer radius is passed as null, so
// SetSharp leaves 32.0, and a given radius replaces it afterwards. This happens for every method,
// where SetSharp takes a radius only for 10, 11, 15 and 101.
int16_t RavBRawReadParam::SetSharp2(int32_t method, const int32_t* valueA, const int32_t* valueB,
                                    const double* radius, const int32_t* level1, const int32_t* level2,
                                    const int32_t* level3, const int32_t* level4, const bool* flag,
                                    const int32_t* index, const int32_t* curve, const int32_t* value20) {
  const int16_t status =
      SetSharp(method, valueA, valueB, nullptr, level1, level2, level3, level4, flag, index, curve, value20);
  if (status == 0 && radius) m_sharpRadius = *radius;
  return status;
}

int32_t RavBRawReadParam::GetSharp(int32_t* valueA, int32_t* valueB, int32_t* radius, int32_t* level1,
                                   int32_t* level2, int32_t* level3, int32_t* level4, bool* flag, int32_t* index,
                                   int32_t* curve, int32_t* value20) const {
  // The integer form loses the fraction: a radius of 2.6 set through SetSharp2 is reported as 3
  // here. GetSharp2 gets null in its place and fills everything else.
  if (radius) *radius = RavZRound(m_sharpRadius);
  return GetSharp2(valueA, valueB, nullptr, level1, level2, level3, level4, flag, index, curve, value20);
}

int32_t RavBRawReadParam::GetSharp2(int32_t* valueA, int32_t* valueB, double* radius, int32_t* level1,
                                    int32_t* level2, int32_t* level3, int32_t* level4, bool* flag, int32_t* index,
                                    int32_t* curve, int32_t* value20) const {
  Give(valueA, m_sharpA);
  Give(valueB, m_sharpB);
  Give(radius, m_sharpRadius);
  Give(level1, m_sharpLevels[0]);
  Give(level2, m_sharpLevels[1]);
  Give(level3, m_sharpLevels[2]);
  Give(level4, m_sharpLevels[3]);
  Give(flag, m_sharpFlag);
  Give(index, m_sharpIndex);
  Give(curve, m_sharpCurve);
  Give(value20, m_sharpValue20);
  return m_sharpMethod;
}

// --- Tone tables ----------------------------------------------------------------------

namespace {

// The codes that come with table data. Any other code, such as 20000, only changes the stored
// code; the tables keep their contents, and MakeUpFastDevelopParam does not read them for it.
bool FillsToneTables(int32_t code) {
  return (code >= 10000 && code <= 11999) || code == 20001 || code == 20002;
}

// The clamp is done in 64 bits before narrowing; a value beyond 65535 would otherwise wrap to a
// wrong small entry. A source value above the maximum therefore ends at kToneTableMax.
uint16_t ToneEntry(int64_t v) {
  return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, RavBRawReadParam::kToneTableMax));
}

}  // namespace

// Fills the three tables from one source per channel. The count chooses the form: exactly
// kToneTableMax means whole tables scaled entry by entry, any other count from 2 up means that
// many evenly spaced samples joined by straight lines.
int16_t RavBRawReadParam::SetToneCurveTable(int32_t code, std::span<const uint16_t> source0,
                                            std::span<const uint16_t> source1, std::span<const uint16_t> source2,
                                            uint32_t maximum, int32_t count) {
  m_toneTableCode = code;
  if (!FillsToneTables(code)) return 0;
  const std::span<const uint16_t> sources[3] = {source0, source1, source2};
  // A divisor of 0 (a maximum of 0 or 65536) or a source too short for the
  // form asked for gives no table, as too few points do.
  const uint32_t divisor = maximum & 0xFFFFu;
  // The whole-table form needs one entry more than its count says, since it reads the indexes 0 to
  // kToneTableMax. A negative count is held to 0 so that the conversion to an unsigned size cannot
  // turn it into a huge one.
  const size_t needed = count == kToneTableMax ? size_t{kToneTableSize} : static_cast<size_t>(std::max(count, 0));
  bool usable = count >= 2 && divisor != 0;
  for (const auto& s : sources) usable = usable && s.size() >= needed;
  if (!usable) {
    // Code 20000 makes MakeUpFastDevelopParam mark the block's table as not valid, so unusable
    // input switches the tone table off instead of applying the tables of an earlier call. The
    // return value is still 0.
    m_toneTableCode = 20000;
    return 0;
  }

  // Example: with a maximum of 4095, a source entry of 2000 becomes 2000 x 4087 / 4095 = 1996.09,
  // stored as 1996, and an entry of 4095 becomes 4087.
  if (count == kToneTableMax) {
    // Whole tables: entry i = source[i] x 4087 / maximum, truncated.
    for (int k = 0; k < 3; ++k)
      for (int32_t i = 0; i < kToneTableSize; ++i)
        m_toneTables[k][i] = ToneEntry(int64_t{sources[k][static_cast<size_t>(i)]} * kToneTableMax / divisor);
    return 0;
  }

  // Sample points: point i at (i / (count - 1), source[i] / maximum), the
  // tables sampled from the piecewise-linear curves.
  std::unique_ptr<_RAVZVECTOR2[]> points[3];
  for (auto& p : points) {
    p.reset(RavZCurve::NewPointArray(count));
    if (!p) return 0;  // tables left as they are
  }
  RavZCurve curves[3];
  // Both axes are scaled to 0..1. With 3 samples the points lie at x = 0, 0.5 and 1; the division
  // by count - 1 is why a count below 2 was refused above.
  for (int k = 0; k < 3; ++k) {
    for (int32_t i = 0; i < count; ++i)
      points[k][i] = _RAVZVECTOR2{static_cast<double>(i) / (count - 1),
                                  static_cast<double>(sources[k][static_cast<size_t>(i)]) / divisor};
    if (curves[k].SetPoints(points[k].get(), count, true) != 0) return 0;
  }
  // The tables are written only after all three curves were built, so a failure in one channel
  // cannot leave new and old tables mixed. Entry j is read from the curve at j / kToneTableMax
  // and, unlike in the whole-table form, rounded instead of truncated.
  for (int k = 0; k < 3; ++k)
    for (int32_t j = 0; j < kToneTableSize; ++j)
      m_toneTables[k][j] =
          ToneEntry(RavZRound(curves[k].EvaluateLinear(static_cast<double>(j) / kToneTableMax, false) * kToneTableMax));
  return 0;
}

int32_t RavBRawReadParam::GetToneCurveTable(uint16_t* table0, uint16_t* table1, uint16_t* table2) const {
  uint16_t* out[3] = {table0, table1, table2};
  // Each table given must have room for kToneTableSize entries. The contents mean something only
  // together with the returned code, as a code without table data leaves older entries in place.
  for (int k = 0; k < 3; ++k)
    if (out[k]) std::copy(m_toneTables[k], m_toneTables[k] + kToneTableSize, out[k]);
  return m_toneTableCode;
}

// --- Non-linear, tone and contrast ----------------------------------------------------

int16_t RavBRawReadParam::SetNonLinear(const RavZCurveRGB* curves) {
  // Null clears the curves one by one. MakeUpFastDevelopParam asks this set whether it is active
  // and, if so, replaces the block's input curve with it and its gains with the record's own.
  if (curves) {
    m_nonLinear = *curves;
  } else {
    for (auto& c : m_nonLinear.m_curves) c.Clear();
  }
  return 0;
}

int16_t RavBRawReadParam::SetTone(int32_t method, const RavZCurve* curve, const RavZCurveRGB* curveSet,
                                  const bool* newToneMode, const bool* useCameraTone) {
  m_toneMethod = method;
  // Only method 2 takes the single curve and only method 13 the set. A curve passed with another
  // method is ignored, and the one stored before stays.
  if (method == 2 && curve) m_toneCurve = *curve;
  if (method == 13 && curveSet) m_toneCurveSet = *curveSet;
  Take(m_newToneMode, newToneMode);
  Take(m_useCameraTone, useCameraTone);
  return 0;
}

int32_t RavBRawReadParam::GetTone(RavZCurve* curve, RavZCurveRGB* curveSet, bool* newToneMode,
                                  bool* useCameraTone) const {
  GiveCurve(curve, m_toneCurve);
  Give(curveSet, m_toneCurveSet);
  Give(newToneMode, m_newToneMode);
  Give(useCameraTone, m_useCameraTone);
  return m_toneMethod;
}

int16_t RavBRawReadParam::SetContrast(int32_t method, const double* contrast, const double* centre,
                                      const double* gamma, const int32_t* integer) {
  m_contrastMethod = method;
  // Nothing is reset here: a value not given, or not used by the method, keeps what an earlier
  // call stored, and GetContrast still reports it.
  if (method == 2) {
    Take(m_contrast, contrast);
    Take(m_contrastCentre, centre);
    Take(m_contrastGamma, gamma);
  } else if (method == 10) {
    Take(m_contrastInteger, integer);
  }
  return 0;
}

int32_t RavBRawReadParam::GetContrast(double* contrast, double* centre, double* gamma, int32_t* integer) const {
  Give(contrast, m_contrast);
  Give(centre, m_contrastCentre);
  Give(gamma, m_contrastGamma);
  Give(integer, m_contrastInteger);
  return m_contrastMethod;
}

// --- Distortion -----------------------------------------------------------------------

int16_t RavBRawReadParam::SetDist(int32_t method, const double* factor, const RavZCurve* curve,
                                  const int32_t* integer1, const int32_t* integer2, const double* mnFactor,
                                  const double* fifthPowerFactor, const double* value3, const double* value4) {
  m_distMethod = method;
  // The values are taken whatever the method is, even 0, so they can be stored while the
  // correction itself is off.
  Take(m_distFactor, factor);
  if (curve) m_distCurve = *curve;
  Take(m_distInteger1, integer1);
  Take(m_distInteger2, integer2);
  Take(m_distMNFactor, mnFactor);
  Take(m_distFifthPower, fifthPowerFactor);
  Take(m_distValue3, value3);
  Take(m_distValue4, value4);
  return 0;
}

int32_t RavBRawReadParam::GetDist(double* factor, RavZCurve* curve, int32_t* integer1, int32_t* integer2,
                                  double* mnFactor, double* fifthPowerFactor, double* value3, double* value4) const {
  Give(factor, m_distFactor);
  GiveCurve(curve, m_distCurve);
  Give(integer1, m_distInteger1);
  Give(integer2, m_distInteger2);
  Give(mnFactor, m_distMNFactor);
  Give(fifthPowerFactor, m_distFifthPower);
  Give(value3, m_distValue3);
  Give(value4, m_distValue4);
  return m_distMethod;
}

int16_t RavBRawReadParam::SetDistUseCamera(bool flag) {
  m_distUseCamera = flag;
  return 0;
}

int16_t RavBRawReadParam::GetDistUseCamera(bool* flag) const {
  // Here the return value is a status and not the method or the flag: -1 for a null argument,
  // otherwise 0.
  if (!flag) return -1;
  *flag = m_distUseCamera;
  return 0;
}

// --- Colour limit ---------------------------------------------------------------------

int16_t RavBRawReadParam::SetCL(int32_t method, const int32_t* luminanceFactor, const int32_t* hueFactor,
                                const int32_t* highestFactor, const double* expandDynamicRange,
                                const bool* highlightRecovery) {
  m_clMethod = method;
  Take(m_clLuminance, luminanceFactor);
  Take(m_clHue, hueFactor);
  Take(m_clHighest, highestFactor);
  Take(m_clExpand, expandDynamicRange);
  Take(m_clHighlightRecovery, highlightRecovery);
  return 0;
}

int32_t RavBRawReadParam::GetCL(int32_t* luminanceFactor, int32_t* hueFactor, int32_t* highestFactor,
                                double* expandDynamicRange, bool* highlightRecovery) const {
  Give(luminanceFactor, m_clLuminance);
  Give(hueFactor, m_clHue);
  Give(highestFactor, m_clHighest);
  Give(expandDynamicRange, m_clExpand);
  Give(highlightRecovery, m_clHighlightRecovery);
  return m_clMethod;
}

// All three values are replaced together. GetDeferredCL returns the flag where other getters
// return a method.
int16_t RavBRawReadParam::SetDeferredCL(bool flag, int32_t value1, int32_t value2) {
  m_deferredCL = flag;
  m_deferredCL1 = value1;
  m_deferredCL2 = value2;
  return 0;
}

bool RavBRawReadParam::GetDeferredCL(int32_t* value1, int32_t* value2) const {
  Give(value1, m_deferredCL1);
  Give(value2, m_deferredCL2);
  return m_deferredCL;
}

// --- Lateral chromatic aberration -----------------------------------------------------

int16_t RavBRawReadParam::SetRB(int32_t method, const double* redFactor, const double* blueFactor,
                                const RavZCurve* redCurve, const RavZCurve* blueCurve, const double* manualRed,
                                const double* manualBlue, const double* value3, const double* value4) {
  // As in SetDist, the method does not decide what is taken: each argument that is not null
  // replaces its member and the rest stay.
  m_rbMethod = method;
  Take(m_rbRed, redFactor);
  Take(m_rbBlue, blueFactor);
  if (redCurve) m_rbRedCurve = *redCurve;
  if (blueCurve) m_rbBlueCurve = *blueCurve;
  Take(m_rbManualRed, manualRed);
  Take(m_rbManualBlue, manualBlue);
  Take(m_rbValue3, value3);
  Take(m_rbValue4, value4);
  return 0;
}

int32_t RavBRawReadParam::GetRB(double* redFactor, double* blueFactor, RavZCurve* redCurve, RavZCurve* blueCurve,
                                double* manualRed, double* manualBlue, double* value3, double* value4) const {
  Give(redFactor, m_rbRed);
  Give(blueFactor, m_rbBlue);
  GiveCurve(redCurve, m_rbRedCurve);
  GiveCurve(blueCurve, m_rbBlueCurve);
  Give(manualRed, m_rbManualRed);
  Give(manualBlue, m_rbManualBlue);
  Give(value3, m_rbValue3);
  Give(value4, m_rbValue4);
  return m_rbMethod;
}

int16_t RavBRawReadParam::SetRBUseCamera(bool flag) {
  m_rbUseCamera = flag;
  return 0;
}

int16_t RavBRawReadParam::GetRBUseCamera(bool* flag) const {
  if (!flag) return -1;
  *flag = m_rbUseCamera;
  return 0;
}

// --- User tone ------------------------------------------------------------------------

int16_t RavBRawReadParam::SetUserTone(int32_t method, int16_t level, const RavZCurve* rgbCurve,
                                      const int32_t& rgbType, const RavZCurve* redCurve, const int32_t& redType,
                                      const RavZCurve* greenCurve, const int32_t& greenType,
                                      const RavZCurve* blueCurve, const int32_t& blueType) {
  m_userToneMethod = method;
  m_userToneLevel = level;
  // The slots run rgb, red, green, blue, and the types below use the same order. The shading
  // curves of this record run blue, green, red instead, so an index must not be carried from one
  // group to the other.
  const RavZCurve* curves[4] = {rgbCurve, redCurve, greenCurve, blueCurve};
  for (int c = 0; c < 4; ++c)
    if (curves[c]) m_userToneCurves[c] = *curves[c];
  // The types come by reference and are replaced on every call, while a null curve keeps the old
  // one. A caller that passes no curve must therefore still give the type that fits the stored
  // curve.
  m_userToneTypes[0] = rgbType;
  m_userToneTypes[1] = redType;
  m_userToneTypes[2] = greenType;
  m_userToneTypes[3] = blueType;
  return 0;
}

int32_t RavBRawReadParam::GetUserTone(int16_t* level, RavZCurve* rgbCurve, int32_t* rgbType, RavZCurve* redCurve,
                                      int32_t* redType, RavZCurve* greenCurve, int32_t* greenType,
                                      RavZCurve* blueCurve, int32_t* blueType) const {
  Give(level, m_userToneLevel);
  GiveCurve(rgbCurve, m_userToneCurves[0]);
  Give(rgbType, m_userToneTypes[0]);
  GiveCurve(redCurve, m_userToneCurves[1]);
  Give(redType, m_userToneTypes[1]);
  GiveCurve(greenCurve, m_userToneCurves[2]);
  Give(greenType, m_userToneTypes[2]);
  GiveCurve(blueCurve, m_userToneCurves[3]);
  Give(blueType, m_userToneTypes[3]);
  return m_userToneMethod;
}

int16_t RavBRawReadParam::SetUserToneExtra(int16_t level) {
  m_userToneExtra = level;
  return 0;
}

// --- Hot pixels, rotation, unsharp mask, colour effect ----------------------------------

int16_t RavBRawReadParam::SetHotPixel(int32_t method, const double* whiteThreshold, const double* blackThreshold,
                                      const double* allowance) {
  m_hotMethod = method;
  // Method 0 switches the group off but keeps its thresholds, so a later call with another method
  // and null arguments works with them again. SetRotAffine, SetUSM and SetFineColorControl keep
  // their values in the same way.
  if (method != 0) {
    Take(m_hotWhite, whiteThreshold);
    Take(m_hotBlack, blackThreshold);
    Take(m_hotAllowance, allowance);
  }
  return 0;
}

int32_t RavBRawReadParam::GetHotPixel(double* whiteThreshold, double* blackThreshold, double* allowance) const {
  Give(whiteThreshold, m_hotWhite);
  Give(blackThreshold, m_hotBlack);
  Give(allowance, m_hotAllowance);
  return m_hotMethod;
}

int16_t RavBRawReadParam::SetRotAffine(int32_t method, const double* angle, const double* verticalFactor,
                                       const double* horizontalFactor, const double* shiftAngle) {
  m_rotMethod = method;
  if (method != 0) {
    Take(m_rotAngle, angle);
    Take(m_rotVertical, verticalFactor);
    Take(m_rotHorizontal, horizontalFactor);
    Take(m_rotShiftAngle, shiftAngle);
  }
  return 0;
}

int32_t RavBRawReadParam::GetRotAffine(double* angle, double* verticalFactor, double* horizontalFactor,
                                       double* shiftAngle) const {
  Give(angle, m_rotAngle);
  Give(verticalFactor, m_rotVertical);
  Give(horizontalFactor, m_rotHorizontal);
  Give(shiftAngle, m_rotShiftAngle);
  return m_rotMethod;
}

int16_t RavBRawReadParam::SetUSM(int32_t method, const int32_t* amount, const double* radius,
                                 const double* threshold) {
  m_usmMethod = method;
  if (method != 0) {
    Take(m_usmAmount, amount);
    Take(m_usmRadius, radius);
    Take(m_usmThreshold, threshold);
  }
  return 0;
}

int32_t RavBRawReadParam::GetUSM(int32_t* amount, double* radius, double* threshold) const {
  Give(amount, m_usmAmount);
  Give(radius, m_usmRadius);
  Give(threshold, m_usmThreshold);
  return m_usmMethod;
}

int16_t RavBRawReadParam::SetOF(int32_t method, const RavZMatrix3* matrix) {
  m_ofMethod = method;
  // Taken for every method, 0 included, unlike in the groups above that ignore their values when
  // they are switched off.
  Take(m_ofMatrix, matrix);
  return 0;
}

int32_t RavBRawReadParam::GetOF(RavZMatrix3* matrix) const {
  Give(matrix, m_ofMatrix);
  return m_ofMethod;
}

// --- Fine colour control --------------------------------------------------------------

int16_t RavBRawReadParam::SetFineColorControl(int32_t method, const RavZBufferRAVZVECTOR3* source,
                                              const RavZBufferRAVZVECTOR3* target) {
  m_fccMethod = method;
  if (method != 0) {
    // Each of the two lists may be replaced alone; a null one stays from an earlier call.
    if (source) m_fccSource = *source;
    if (target) m_fccTarget = *target;
  }
  return 0;
}

int32_t RavBRawReadParam::GetFineColorControl(RavZBufferRAVZVECTOR3* source, RavZBufferRAVZVECTOR3* target) const {
  if (source) *source = m_fccSource;
  if (target) *target = m_fccTarget;
  return m_fccMethod;
}

// --- Scalars and switches -------------------------------------------------------------

void RavBRawReadParam::SetScale(double scale) {
  // Both bounds are allowed. A scale outside them is dropped without a status and the old one
  // stays; NaN fails both comparisons and is dropped as well.
  if (scale >= 0.0001 && scale <= 40.0) m_scale = scale;
}

int16_t RavBRawReadParam::SetShrink(int32_t factor) {
  // Stored without a check and copied as it is into the block by MakeUpFastDevelopParam.
  m_shrink = factor;
  return 0;
}

int16_t RavBRawReadParam::SetQuickReaderOptions(int32_t fastMode, int32_t switch1, int32_t switch2,
                                                int32_t sourceChoice) {
  // In the fast chain, mode 1 turns highlight compression off, 2 turns it on, and any other value
  // leaves the block's setting.
  m_fastMode = fastMode;
  m_quickSwitch1 = switch1;
  m_quickSwitch2 = switch2;
  // Any value is stored, but MakeUpFastDevelopParam passes on only 1 to 3 and uses 0 for the rest.
  m_sourceChoice = sourceChoice;
  return 0;
}

int16_t RavBRawReadParam::SetModeParamIndex(int16_t index) {
  m_modeParamIndex = index;
  return 0;
}

int16_t RavBRawReadParam::SetModeParamSub(int16_t sub) {
  m_modeParamSub = sub;
  return 0;
}

int16_t RavBRawReadParam::SetVersionMode(int32_t mode) {
  m_versionMode = mode;
  return 0;
}

int16_t RavBRawReadParam::SetShadowCorrect(int32_t method, int32_t table, double strength) {
  m_shadowMethod = method;
  m_shadowTable = table;
  m_shadowStrength = strength;
  return 0;
}

int32_t RavBRawReadParam::GetShadowCorrect(int32_t* table, double* strength) const {
  Give(table, m_shadowTable);
  Give(strength, m_shadowStrength);
  return m_shadowMethod;
}

int16_t RavBRawReadParam::SetToneAdjust(int16_t value1, bool flag, uint16_t value2, int16_t value3) {
  m_toneAdjust1 = value1;
  m_toneAdjustFlag = flag;
  m_toneAdjust2 = value2;
  m_toneAdjust3 = value3;
  return 0;
}

// The group has no method, so the return value is 0 in every case and says nothing about the
// values.
int16_t RavBRawReadParam::GetToneAdjust(int16_t* value1, bool* flag, uint16_t* value2, int16_t* value3) const {
  Give(value1, m_toneAdjust1);
  Give(flag, m_toneAdjustFlag);
  Give(value2, m_toneAdjust2);
  Give(value3, m_toneAdjust3);
  return 0;
}

int32_t RavBRawReadParam::GetBlackLevel(int16_t* levels4) const {
  // The array given must have room for four levels.
  if (levels4) std::copy(m_blackLevels, m_blackLevels + 4, levels4);
  return m_blackMethod;
}

int16_t RavBRawReadParam::SetGPRawFormat(int32_t formatId, int32_t width, int32_t height, int32_t packing,
                                         int32_t formatValue, const int16_t (&words)[4], int32_t whiteLevel,
                                         const RavZRect* active, int32_t bytesPerLine, double value0, double value1,
                                         double value2) {
  m_gpFormatId = formatId;
  m_gpWidth = width;
  m_gpHeight = height;
  m_gpPacking = packing;
  m_gpFormatValue = formatValue;
  // The parameter is a reference to an array of exactly four words, so the compiler refuses any
  // other length and the copy cannot run past its end.
  std::copy(words, words + 4, m_gpWords);
  m_gpWhiteLevel = whiteLevel;
  // Null stores a default rectangle instead of keeping the old one. With this, every call replaces
  // the whole description and nothing of an earlier format remains.
  m_gpActive = active ? *active : RavZRect();
  m_gpBytesPerLine = bytesPerLine;
  m_gpValues[0] = value0;
  m_gpValues[1] = value1;
  m_gpValues[2] = value2;
  return 0;
}

int32_t RavBRawReadParam::GetGPRawFormat(int32_t* width, int32_t* height, int32_t* packing, int32_t* formatValue,
                                         int16_t* words4, int32_t* whiteLevel, RavZRect* active,
                                         int32_t* bytesPerLine, double* values3) const {
  Give(width, m_gpWidth);
  Give(height, m_gpHeight);
  Give(packing, m_gpPacking);
  Give(formatValue, m_gpFormatValue);
  // The arrays come as plain pointers here, so the caller must provide four words and, below,
  // three values. The return value is the format id, not a method.
  if (words4) std::copy(m_gpWords, m_gpWords + 4, words4);
  Give(whiteLevel, m_gpWhiteLevel);
  Give(active, m_gpActive);
  Give(bytesPerLine, m_gpBytesPerLine);
  if (values3) std::copy(m_gpValues, m_gpValues + 3, values3);
  return m_gpFormatId;
}

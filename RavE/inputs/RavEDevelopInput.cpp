// The shared part of the JPEG and TIFF development inputs: colour set-up,
// raw description, the ICC path, smoothing and the pass logic over the
// 15-line window.
#include "RavE/inputs/RavEDevelopInput.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "RavE/inputs/RavEDevelopColorCallback.h"
#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/pipeline/RavEICCProfile.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "host/RavXcmsTransform.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// MakeUpRawReadParam compares the structure's class type with this before it tries the cast to the
// Korvel type.
constexpr int32_t kRavEDevelopInputKorvelClassType = 30;
// The colour-management calls' fixed arguments: no proofing target, the
// default flags, a calibrated source, the images intent.
constexpr int32_t kRavEDevelopInputIccIntent = 4;
// Kind of the tone curve handed out for the colour-management path.
constexpr int32_t kRavEDevelopInputIccCurveKind = 3;

// Channel c of a pixel as a signed or an unsigned sample.
template <class S>
int32_t DevelopInputSample(const _RAVZPIXEL48& p, int c) {
  // The cast decides how the 16 bits read: 0xFFFF is -1 with S = int16_t and 65535 with S =
  // uint16_t.
  return static_cast<S>(p.ch[c]);
}

// The pixels added around a centre: sums and count.
template <class S>
class DevelopInputSmoothSum {
 public:
  // The centre is the reference for distance and limit but is not itself part of the sum.
  explicit DevelopInputSmoothSum(const _RAVZPIXEL48& centre) : m_centre(centre) {
    for (int c = 0; c < 3; ++c) m_c[c] = DevelopInputSample<S>(centre, c);
  }
  // Adds p unless its distance to the centre exceeds the threshold.
  bool Add(const _RAVZPIXEL48& p) {
    int32_t v[3];
    int32_t distance = 0;
    for (int c = 0; c < 3; ++c) {
      v[c] = DevelopInputSample<S>(p, c);
      distance += std::abs(v[c] - m_c[c]);
    }
    // A distance equal to the threshold still counts: differences of 48 in each channel give 144
    // and are added, one more and the pixel is refused with the sums untouched.
    if (distance > RAVE_DEVELOP_SMOOTH_THRESHOLD) return false;
    for (int c = 0; c < 3; ++c) m_sum[c] += v[c];
    ++m_count;
    return true;
  }
  // The centre with fewer than two pixels added, else the truncated mean
  // held within the limit of the centre.
  _RAVZPIXEL48 Result() const {
    if (m_count < 2) return m_centre;
    _RAVZPIXEL48 r;
    for (int c = 0; c < 3; ++c) {
      // Integer division truncates toward zero, so a signed sum of -7 over 2 pixels gives -3.
      const int64_t mean = m_sum[c] / m_count;
      // A centre of 1000 with a mean of 1020 gives 1007. The result lies between the centre and
      // the mean, both of which fit S, so the narrowing below cannot wrap.
      const int64_t v =
          std::clamp<int64_t>(mean, m_c[c] - RAVE_DEVELOP_SMOOTH_LIMIT, m_c[c] + RAVE_DEVELOP_SMOOTH_LIMIT);
      r.ch[c] = static_cast<uint16_t>(static_cast<S>(v));
    }
    return r;
  }

 private:
  _RAVZPIXEL48 m_centre;
  int32_t m_c[3];
  int64_t m_sum[3] = {0, 0, 0};
  int32_t m_count = 0;
};

// Two passes: the columns of the window are averaged into scratch, then each output pixel is
// averaged along scratch. Null pointers, a count below 1 or a negative radius answer 0 with
// nothing written, so a caller cannot tell that case from success.
template <class S>
int16_t DevelopInputSmoothLineOf(_RAVZPIXEL48* out, const _RAVZPIXEL48* const* lines, int32_t count, int32_t radius,
                                 _RAVZPIXEL48* scratch) {
  if (!out || !lines || !scratch || count < 1 || radius < 0) return 0;
  const int64_t width = static_cast<int64_t>(count) + 2 * static_cast<int64_t>(radius);
  const _RAVZPIXEL48* centre = lines[radius];
  // Down the columns: the line below, then the line above, at each step.
  for (int64_t x = 0; x < width; ++x) {
    DevelopInputSmoothSum<S> sum(centre[x]);
    // The walk goes outward and ends at the first refused neighbour, so pixels beyond an edge do
    // not leak in even if their colour matches again. A lower pixel accepted just before the upper
    // one is refused stays in the sum.
    for (int32_t k = 1; k <= radius; ++k) {
      if (!sum.Add(lines[radius + k][x]) || !sum.Add(lines[radius - k][x])) break;
    }
    scratch[x] = sum.Result();
  }
  // Along the row over the column results; at k = 0 the pixel itself twice.
  for (int64_t x = 0; x < count; ++x) {
    // The reference is the unsmoothed pixel, not its column result, so the limit bounds the total
    // shift of both passes: at most 7 per channel, not 14.
    DevelopInputSmoothSum<S> sum(centre[x + radius]);
    // The column result differs from the centre by at most 3 x 7 = 21, below the threshold of 144,
    // so both additions at k = 0 succeed. The count is therefore at least 2, and without accepted
    // neighbours the column result passes through.
    for (int32_t k = 0; k <= radius; ++k) {
      if (!sum.Add(scratch[x + radius + k]) || !sum.Add(scratch[x + radius - k])) break;
    }
    out[x] = sum.Result();
  }
  return 0;
}

RavZMatrix3 DevelopInputReversed(const RavZMatrix3& m) {
  RavZMatrix3 r;
  m.Reverse(&r);
  return r;
}

// Fewer than two points cannot describe a curve, so such a curve is treated as absent.
bool DevelopInputHasPoints(const RavZCurve& c) { return c.GetCount() >= 2; }

}  // namespace

// --- Shared operations -------------------------------------------------------------------

int16_t RavEDevelopInputColorSetup(RavZStorage* /*storage*/, RavZTiffExif* exif, RavZCurve* curve1, RavZCurve* curve2,
                                   bool* curvesSet, RavZMatrix3* matrix1, RavZMatrix3* matrix2,
                                   bool* matricesFromCallback) {
  // Curves are handled as a pair: with either pointer null, neither is looked at nor made.
  const bool wantCurves = curve1 && curve2;
  bool haveCurves = false;
  bool haveMatrices = false;
  int32_t value = 0;
  if (RavEDevelopColorCallback callback = RavEGetDevelopColorCallback(&value)) {
    RavZMatrix3 first;
    RavZMatrix3 second;
    RavZCurve tone1;
    RavZCurve tone2;
    // A failing callback does not fail the set-up; its results are ignored and the defaults below
    // are used.
    const int16_t st = callback(value, exif, &first, &second, &tone1, &tone2);
    if (st == 0) {
      // A first matrix still equal to a default-constructed one means the callback supplied none,
      // and the second is then ignored too. Otherwise both are taken, the second without a test of
      // its own.
      if (!first.EqualsExact(RavZMatrix3())) {
        if (matrix1) *matrix1 = first;
        if (matrix2) *matrix2 = second;
        if (matricesFromCallback) *matricesFromCallback = true;
        haveMatrices = true;
      }
      if (wantCurves && tone1.GetCount() > 1 && tone2.GetCount() > 1) {
        *curve1 = tone1;
        *curve2 = tone2;
        if (curvesSet) *curvesSet = true;
        haveCurves = true;
      }
    }
    if (haveMatrices && (haveCurves || !wantCurves)) return st;
  }
  // Curves and matrices fall back separately, so a callback that gives matrices alone still gets
  // default curves. *curvesSet is left as it was here: default curves do not mark themselves as
  // set.
  if (wantCurves && !haveCurves) {
    RavZCurve base;
    RavZCurve power;
    RavZCurve transfer;
    RavZCurve power2;
    int16_t st = base.MakeToneCurve(256, 1.5, 0.461, 1.0);
    if (st == 0) st = power.MakeGammaCurve(256, 1 / 1.15, 0, 1.0);
    if (st == 0) st = transfer.MakeCurve16(256, 1);
    // The 1/1.15 power and the 1/2.2 encoding are merged into one exponent, 1/2.53 or about 0.395,
    // so the second curve needs one composition where the first needs two.
    if (st == 0) st = power2.MakeGammaCurve(256, 1 / (1.15 * 2.2), 0, 1.0);
    if (st != 0) return st;
    const RavZCurve first = base.Compose(power).Compose(transfer);
    const RavZCurve second = base.Compose(power2);
    // Both results are checked before either output is written, so a failure leaves the caller's
    // curves as they were.
    if (!DevelopInputHasPoints(first) || !DevelopInputHasPoints(second)) return -1;
    *curve1 = first;
    *curve2 = second;
  }
  if (!haveMatrices) {
    RavZMatrix3 m;
    if (matrix1) *matrix1 = DevelopInputReversed(*RavZColorCIE::GetSRGBToInternalMatrix(&m));
    if (matrix2) *matrix2 = DevelopInputReversed(*RavZColorCIE::GetAdobeRGBToInternalMatrix(&m));
    if (matricesFromCallback) *matricesFromCallback = false;
  }
  return 0;
}

int16_t RavEDevelopInputSetupColorMatch(RavZColorMatch* match, const RavZMatrix3& matrix, int32_t topLevel,
                                        const RavZCurve* curve) {
  if (!match) return -1;
  match->SetToneParams(1.0, topLevel, curve, 100.0, 1.0, 1.0, 1.0);
  // The identity switches the matrix step off.
  match->SetInputMatrix(&matrix);
  return 0;
}

int16_t RavEDevelopInputMakeRawInfo(RavERawInfo* raw, const RavZMatrix3& matrix, RavZTiffExif* exif, int32_t colourType,
                                    int32_t classId) {
  if (!raw) return -1;
  // The EXIF fill has to come first: the fixed values below then stand over whatever it wrote to
  // the same items.
  if (exif && RavEFillRawInfoFromExif(raw, exif, classId) != 0) return -1;
  raw->m_codeTexts[1].SetCodeText(colourType == 2 ? 1 : 0, nullptr);
  raw->m_ints.SetInts(0, 0);
  raw->m_exposureScale.SetValue(1.0);
  raw->m_wbAsShot.Set(1.0, 1.0, 6500.0, 0.003);
  raw->m_blackLevels.Set(0, 0, 0, 0);
  raw->m_matrices[RAVE_RAWINFO_MATRIX_WORKING].Set(matrix);
  raw->m_calibrationMatrix3.Set(matrix);
  raw->m_calibrationIlluminant3.Set(1.0, 1.0, 6500.0, 0.003);
  return 0;
}

int16_t RavEDevelopInputMakeIccTransform(RavZObjContainer<RavZcmsTransform>* out, RavEImageInfo* info,
                                         RavZCurve* toneCurve) {
  if (!out) return -1;
  // Emptied at the start and assigned in the last step, so every failure in between leaves the
  // caller without a transform, not with an earlier one.
  out->SetObject(nullptr);
  const RavERawInfo* raw = info ? info->GetRawInfo() : nullptr;
  RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
  if (!raw || !exif) return -1;
  const RavERawInfoCodeText& profile = raw->m_codeTexts[RAVE_RAWINFO_CODETEXT_PROFILE];
  // A file marked sRGB or Adobe RGB ends here with -1 even if it carries profile data; the ICC
  // path is for the remaining profiles.
  if (!profile.m_valid || profile.m_code != RAVE_DEVELOP_PROFILE_OTHER) return -1;
  const RavZBufferINT8U* icc = exif->GetICCProfile();
  if (!icc || icc->GetValidCount() < 1) return -1;
  RavYPathSpecA path;
  if (RavEMakeUpICCProfileFile(icc->GetData(), icc->GetValidCount(), &path) != 0) return -1;
  RavXcmsProfile* working = RavEGetInternalICCProfile();
  if (!working) return -1;
  RavXcmsTransform* made = new (std::nothrow) RavXcmsTransform;
  if (!made) return -1;
  // The container is typed on the base class, so made is kept beside it for the calls on the
  // concrete type.
  RavZObjContainer<RavZcmsTransform> holder(made);
  if (!made->Create(working, nullptr, 0, true, &path, kRavEDevelopInputIccIntent)) return -1;
  if (toneCurve) {
    // The grey response: 256 grey levels through the transform.
    _RAVZPIXEL48 grey[256];
    _RAVZPIXEL48 result[256];
    // 257 spreads 8 bits over the full 16: 0 stays 0, 128 becomes 32896 and 255 becomes 65535.
    for (int i = 0; i < 256; ++i) grey[i].ch[0] = grey[i].ch[1] = grey[i].ch[2] = static_cast<uint16_t>(i * 257);
    if (!made->Translate16To16(grey, result, 256)) return -1;
    _RAVZVECTOR2 points[256];
    // x is i / 255 and y the first channel of the result, both on 0..1. The other two channels are
    // not consulted, as one curve stands for the grey response.
    for (int i = 0; i < 256; ++i) points[i] = _RAVZVECTOR2{i * 257 / 65535.0, result[i].ch[0] / 65535.0};
    if (toneCurve->SetPoints(points, 256, false) != 0) return -1;
  }
  out->Assign(holder);
  return 0;
}

int16_t RavEDevelopInputIccConvertLine(RavZcmsTransform* transform, _RAVZPIXEL48* line, int32_t count,
                                       _RAVZPIXEL48* scratch) {
  // Tested before the pointers, because PreparePass allocates no conversion line for an empty
  // request and that must still succeed.
  if (count < 1) return 0;
  if (!transform || !line || !scratch) return -1;
  _RAVZPIXEL48* in = scratch;
  _RAVZPIXEL48* converted = scratch + count;
  for (int32_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      // Values above 4095 are cut to it, which keeps the product within 32 bits: 4095 x 65535 =
      // 268365825. Both scalings truncate, so 2048 goes in as 32775, and if the transform returned
      // it unchanged it would come back as 2047.
      const uint32_t v = std::min<uint32_t>(line[i].ch[c], RAVE_DEVELOP_INPUT_LEVEL);
      in[i].ch[c] = static_cast<uint16_t>(v * 65535u / RAVE_DEVELOP_INPUT_LEVEL);
    }
  if (!transform->Translate16To16(in, converted, count)) return -1;
  for (int32_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      line[i].ch[c] =
          static_cast<uint16_t>(static_cast<uint32_t>(converted[i].ch[c]) * RAVE_DEVELOP_INPUT_LEVEL / 65535u);
  return 0;
}

int16_t RavEDevelopInputSmoothLine(_RAVZPIXEL48* out, const _RAVZPIXEL48* const* lines, int32_t count, int32_t radius,
                                   _RAVZPIXEL48* scratch) {
  return DevelopInputSmoothLineOf<int16_t>(out, lines, count, radius, scratch);
}

int16_t RavEDevelopInputSmoothLineU16(_RAVZPIXEL48* out, const _RAVZPIXEL48* const* lines, int32_t count,
                                      int32_t radius, _RAVZPIXEL48* scratch) {
  return DevelopInputSmoothLineOf<uint16_t>(out, lines, count, radius, scratch);
}

// --- RavEDevelopInputCore ---------------------------------------------------------------------

RavEDevelopInputCore::RavEDevelopInputCore() {
  m_matrix1.SetIdentity();
  m_matrix2.SetIdentity();
}

RavEDevelopInputCore::~RavEDevelopInputCore() = default;

void RavEDevelopInputCore::SetToneCurves(const RavZCurve* a, const RavZCurve* b) {
  if (a) {
    m_tone1 = *a;
    m_tone2 = b ? *b : *a;
    m_curvesSet = true;
  } else if (b) {
    m_tone1 = *b;
    m_tone2 = *b;
    m_curvesSet = true;
  } else {
    // The curves themselves stay in place; clearing the flag is what makes the next Open set them
    // up again.
    m_curvesSet = false;
  }
}

int32_t RavEDevelopInputCore::EffectiveColourType(int32_t toneMode) const {
  if (toneMode == 0) return 1;
  if (toneMode == 1) return 2;
  return m_colourType;
}

int16_t RavEDevelopInputCore::Open(RavZStorage* storage, RavEImageInfo* info, int32_t classId) {
  if (!info) return -1;
  RavZTiffExif* exif = info->GetTiffExif();
  // A transform made for an earlier file's profile does not serve this one.
  m_transform.SetObject(nullptr);
  m_cmsTone.Clear();
  // Without a TIFF structure, or with any colour space kind other than 2, the type is 1.
  m_colourType = exif && exif->GetColorSpaceKind() == 2 ? 2 : 1;
  // Curves that are marked as set and have two points each are kept, and just the matrices are
  // renewed for this file.
  if (!DevelopInputHasPoints(m_tone1) || !DevelopInputHasPoints(m_tone2) || !m_curvesSet) {
    const int16_t st = RavEDevelopInputColorSetup(storage, exif, &m_tone1, &m_tone2, &m_curvesSet, &m_matrix1,
                                                  &m_matrix2, &m_matricesFromCallback);
    if (st != 0) return st;
  } else {
    // The status can be dropped: without curve pointers the set-up does matrix work alone and
    // answers 0 on each path.
    RavEDevelopInputColorSetup(storage, exif, nullptr, nullptr, nullptr, &m_matrix1, &m_matrix2,
                               &m_matricesFromCallback);
  }
  RavERawInfo raw;
  // Starting from the description already held keeps the items that the steps below do not touch.
  if (const RavERawInfo* held = info->GetRawInfo()) raw = *held;
  RavZMatrix3 toSRGB;
  // The matrix is the same for both colour types; the type changes just the code stored with it.
  const int16_t st = RavEDevelopInputMakeRawInfo(
      &raw, DevelopInputReversed(*RavZColorCIE::GetInternalToSRGBMatrix(&toSRGB)), exif, m_colourType, classId);
  if (st != 0) return st;
  return info->SetRawInfo(&raw);
}

int16_t RavEDevelopInputCore::GetToneCurve(RavEImageInfo* info, RavZCurve* curve, int32_t* kind, RavZCurve* second) {
  if (m_toneModeOption == RAVE_DEVELOP_TONE_ICC) {
    // m_cmsTone is filled together with the transform, so an existing transform means the curve is
    // there too. Open clears both as a pair.
    if (!m_transform) {
      const int16_t st = RavEDevelopInputMakeIccTransform(&m_transform, info, &m_cmsTone);
      if (st != 0) return st;
    }
    if (curve) *curve = m_cmsTone;
    if (kind) *kind = kRavEDevelopInputIccCurveKind;
  } else {
    const int32_t type = EffectiveColourType(m_toneModeOption);
    if (curve) *curve = GetCurve(type);
    if (kind) *kind = type;
  }
  if (second) *second = m_paramTone;
  return 0;
}

int16_t RavEDevelopInputCore::MakeUpRawReadParam(RavEImageInfo* info, RavBRawReadParam* record, bool checkSoftware) {
  RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
  // Each way out of this method answers 0, so a caller cannot see from the status whether the
  // record was filled.
  if (!record || !exif || exif->GetClassType() != kRavEDevelopInputKorvelClassType) return 0;
  RavZTiffExifKorvel* note = dynamic_cast<RavZTiffExifKorvel*>(exif);
  if (!note) return 0;
  if (checkSoftware) {
    // Pictures re-saved by that software lost what the note describes: they
    // develop without its defaults (a failure here would fail the whole
    // development of an ordinary picture).
    const RavZString software = exif->GetSoftware(0);
    std::string lower(static_cast<const char*>(software));
    // Lower-casing makes the search independent of case. The step through unsigned char is needed
    // because tolower is undefined for negative values other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.find("microsoft") != std::string::npos) return 0;
  }
  RavZWBCalc calc;
  note->SetupWBCalc(calc);
  if (RavEKorvelMakerNoteToRawReadParam(*record, info, *note, calc, true) == 0) {
    RavZCurve curve;
    // The curve is taken over when the record reports kind 2; otherwise m_paramTone keeps its
    // earlier content.
    if (record->GetTone(&curve, nullptr, nullptr, nullptr) == 2) m_paramTone = curve;
  }
  return 0;
}

// The lock stays held on return and is released by EndPass, so each BeginPass needs its EndPass,
// also when a later step fails. Order of a pass: BeginPass, SetRequest, PreparePass, GetLine per
// row, EndPass.
void RavEDevelopInputCore::BeginPass(bool smoothingAllowed) {
  m_passLock.Lock(__LINE__, kPassLockLabel);
  // The pass works on copies, so an option changed while lines are being pulled takes effect with
  // the next pass.
  m_passToneMode = m_toneModeOption;
  m_passSmoothing = smoothingAllowed && m_smoothingOption ? 1 : 0;
}

bool RavEDevelopInputCore::IsPassOpenByCaller() const {
  return m_passLock.IsHeld() && m_passLock.GetOwner() == RavZSemaphoreXThreadId();
}

bool RavEDevelopInputCore::IsPassOpen() const { return m_passLock.IsHeld(); }

// Must follow BeginPass, which sets the smoothing flag that an empty request clears here, and
// precede PreparePass, which sizes the buffers from these rectangles.
void RavEDevelopInputCore::SetRequest(const RavZRect* rect, const RavZRect& image) {
  m_request = rect ? (*rect & image) : image;
  if (m_request.IsEmpty()) {
    m_request.SetEmpty();
    // Nothing to smooth.
    m_passSmoothing = 0;
  }
  const int32_t r = RAVE_DEVELOP_SMOOTH_RADIUS;
  // The unclipped rectangle gives the window its geometry and the clipped one what can be read.
  // For columns 0..50 of an image 100 wide, the first spans -7..57 and the second 0..57, leaving 7
  // columns on the left to pad.
  m_extended = m_request.IsEmpty()
                   ? m_request
                   : RavZRect(m_request.left - r, m_request.top - r, m_request.right + r, m_request.bottom + r);
  m_clippedExtended = m_extended & image;
}

int16_t RavEDevelopInputCore::PreparePass(RavEImageInfo* info) {
  const int32_t width = m_request.Width();
  m_nextOutputRow = m_request.top;
  m_pending = nullptr;
  if (m_passSmoothing) {
    // Summed in 64 bits so that a request close to the 32-bit limit is refused instead of
    // overflowing.
    const int64_t extendedWidth = static_cast<int64_t>(width) + 2 * RAVE_DEVELOP_SMOOTH_RADIUS;
    if (extendedWidth > INT32_MAX) return -1;
    const int32_t w = static_cast<int32_t>(extendedWidth);
    if (m_window.Init(RAVE_DEVELOP_SMOOTH_LINES, w, 0) != 0 || !m_scratch.Alloc(w, true)) return -1;
    // The window starts 7 rows above the request, possibly at a negative row.
    m_nextSourceRow = m_extended.top;
  }
  if (m_passToneMode == RAVE_DEVELOP_TONE_ICC) {
    if (!m_transform) {
      // The curve is requested although the pass does not use it: GetToneCurve skips the making
      // once a transform exists and would otherwise hand out an empty curve.
      const int16_t st = RavEDevelopInputMakeIccTransform(&m_transform, info, &m_cmsTone);
      if (st != 0) return st;
    }
    // Twice the width, since the line conversion keeps its scaled input and its output side by
    // side. The bound keeps the doubling within 32 bits.
    if (width > 0 && (width > INT32_MAX / 2 || !m_conversionLine.Alloc(2 * width, true))) return -1;
    return 0;
  }
  const int32_t type = EffectiveColourType(m_passToneMode);
  const int16_t st =
      RavEDevelopInputSetupColorMatch(&m_match, GetMatrix(type), RAVE_DEVELOP_INPUT_LEVEL, &GetCurve(type));
  if (st != 0) return st;
  return m_match.Build(nullptr) == 0 ? 0 : -1;
}

int16_t RavEDevelopInputCore::Convert(_RAVZPIXEL48* line, int32_t count, bool signedSamples) {
  if (m_passToneMode == RAVE_DEVELOP_TONE_ICC)
    return RavEDevelopInputIccConvertLine(m_transform.GetObject(), line, count, m_conversionLine.GetData());
  return signedSamples ? m_match.ConvertLineSigned(line, count) : m_match.ConvertLine(line, count);
}

int16_t RavEDevelopInputCore::FillWindow(const ReadRow& read) {
  const int32_t r = RAVE_DEVELOP_SMOOTH_RADIUS;
  const int32_t extendedWidth = m_extended.Width();
  const int32_t offset = m_clippedExtended.left - m_extended.left;
  const int32_t readWidth = m_clippedExtended.Width();
  // For the first output row this runs 15 times, from 7 rows above to 7 below; after that each
  // output row adds one line.
  while (m_nextSourceRow <= m_nextOutputRow + r) {
    // A line taken for a row whose read failed waits for the next attempt.
    if (!m_pending && m_window.GetFreeLine(&m_pending) != 0) {
      m_pending = nullptr;
      return -1;
    }
    _RAVZPIXEL48* line = m_pending;
    const int32_t y = m_nextSourceRow;
    // The first window row always reads, even above the image, so there is a row to repeat. With a
    // request from row 0, y = -7 reads image row 0, y = -6 to 0 repeat it and y = 1 reads row 1.
    // With a request from row 10, y = 3 reads through the first test and y = 4 through the second.
    // Either way each row of the clipped rectangle is read once, in order.
    if (y == m_extended.top || (y > m_clippedExtended.top && y < m_clippedExtended.bottom)) {
      const int16_t st = read(line + offset);
      // m_nextSourceRow has not moved and m_pending still holds the line, so a repeated call tries
      // the same row again.
      if (st != 0) return st;
      // Columns outside the image take the nearest pixel read, so the filter sees flat borders
      // instead of stale data.
      for (int32_t x = 0; x < offset; ++x) line[x] = line[offset];
      for (int32_t x = offset + readWidth; x < extendedWidth; ++x) line[x] = line[offset + readWidth - 1];
    } else {
      // Above the image after its first row, or below it: the last row again.
      const _RAVZPIXEL48* last = m_window.Take(-1);
      if (!last) return -1;
      std::memcpy(line, last, sizeof(_RAVZPIXEL48) * static_cast<size_t>(extendedWidth));
    }
    if (m_window.PutUnordered(line) != 0) return -1;
    m_pending = nullptr;
    ++m_nextSourceRow;
  }
  return 0;
}

int16_t RavEDevelopInputCore::GetLine(_RAVZPIXEL48* line, bool signedSamples, const ReadRow& read) {
  const int32_t width = m_request.Width();
  // Without smoothing, reader rows and output rows match one to one and the window is not
  // involved.
  if (!m_passSmoothing) {
    int16_t st = read(line);
    if (st == 0 && line) st = Convert(line, width, signedSamples);
    if (st == 0) ++m_nextOutputRow;
    return st;
  }
  const int32_t r = RAVE_DEVELOP_SMOOTH_RADIUS;
  // At the start of a pass the two rows are exactly r apart, which passes; a wider gap would mean
  // that rows needed by the window were skipped.
  if (m_nextOutputRow > m_nextSourceRow + r) return -1;
  int16_t st = FillWindow(read);
  if (st != 0) return st;
  if (m_window.CheckReady(RAVE_DEVELOP_SMOOTH_LINES) != 0) return -1;
  const _RAVZPIXEL48* lines[RAVE_DEVELOP_SMOOTH_LINES];
  // Index 0 is the row 7 above the output row, index 7 the output row itself and index 14 the row
  // 7 below, the layout the filter expects.
  for (int32_t j = 0; j < RAVE_DEVELOP_SMOOTH_LINES; ++j) {
    lines[j] = m_window.Take(j);
    if (!lines[j]) return -1;
  }
  // A skipped line moves the window all the same.
  if (line) {
    // Smoothing runs before the colour conversion, so its threshold and limit apply to the
    // reader's 0..4095 samples. The result goes to line, and the window keeps the unsmoothed
    // pixels that the following rows need.
    if (signedSamples) {
      RavEDevelopInputSmoothLine(line, lines, width, r, m_scratch.GetData());
    } else {
      RavEDevelopInputSmoothLineU16(line, lines, width, r, m_scratch.GetData());
    }
    // A failed conversion leaves the window as it is, so the row can be
    // asked again.
    st = Convert(line, width, signedSamples);
    if (st != 0) return st;
  }
  // Dropping the oldest line leaves 14, and the next FillWindow brings the window back to 15.
  if (m_window.ReleaseLines(1) != 0) return -1;
  ++m_nextOutputRow;
  return 0;
}

// The lock goes last: once it is released another thread's BeginPass can proceed and use the same
// window and buffers.
void RavEDevelopInputCore::EndPass() {
  m_window.Clear(false);
  m_pending = nullptr;
  m_scratch.Free();
  m_conversionLine.Free();
  m_passLock.Unlock();
}

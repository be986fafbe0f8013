/*
 * Gives the development parameter its value behaviour: copying, resetting, completing from
 * defaults, comparing and setting single members. The copy constructor and Assign carry the same
 * member list, and Dup, Reset and operator= are built on these two. Compare reduces two parameters
 * to a bit mask on which the equality operators rest, and IsAllEqual adds stricter checks on top
 * of it. The setters check or normalise their input and report through an int16_t status, 0
 * meaning success. The cache key class at the end folds selected slots into one key, and only
 * while its Valid flag is set.
 */
#include "parameters/devparam/RavGDevelopParam.h"

#include <new>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"
#include "parameters/devparam/RavGSettings.h"

namespace {

// The function-local static is built on the first call and then shared by all later ones, so every
// measurement of this operation goes to the same profiler. The same holds for the two functions
// below.
RavYPerformanceProfiler& RavGDPProfilerAssign() {
  static RavYPerformanceProfiler p("RavGDevelopParam::operator = : 時間");
  return p;
}
RavYPerformanceProfiler& RavGDPProfilerDup() {
  static RavYPerformanceProfiler p("RavGDevelopParam::Dup() : 時間");
  return p;
}
RavYPerformanceProfiler& RavGDPProfilerCompare() {
  static RavYPerformanceProfiler p("RavGDevelopParam::Compare() : 時間");
  return p;
}

bool RavGDPSameRect(const RavZRect& a, const RavZRect& b) { return a == b; }

}  // namespace

// Equality for the description as a whole. Only the three doubles go through a tolerance; a single
// differing integer, pattern entry or rectangle already makes the result false.
bool RavGGenericRawDesc::IsEqual(const RavGGenericRawDesc& o) const {
  if (Format != o.Format || Width != o.Width || Height != o.Height || Encoding != o.Encoding ||
      FormatValue != o.FormatValue || WhiteLevel != o.WhiteLevel || BytesPerLine != o.BytesPerLine ||
      !(Active == o.Active))
    return false;
  for (int i = 0; i < 4; ++i)
    if (Pattern[i] != o.Pattern[i]) return false;
  for (int i = 0; i < 3; ++i)
    if (!RavZEqualRel(Values[i], o.Values[i], -1)) return false;
  return true;
}

// --- Life cycle ---------------------------------------------------------------------

RavGDevelopParam::RavGDevelopParam() = default;

// The base is default-constructed on purpose of the initialiser list, so whatever state
// RavZObjContents holds is not taken from the source. A new member must be added here and in
// Assign: one left out of this list silently gets its default value in each copy and in each
// result of Dup.
RavGDevelopParam::RavGDevelopParam(const RavGDevelopParam& other)
    : RavZObjContents(),
      RAW(other.RAW),
      bGenericRaw(other.bGenericRaw),
      REPLACEDEFAULT(other.REPLACEDEFAULT),
      LOCK(other.LOCK),
      UPDATETIME(other.UPDATETIME),
      USER_ORIENTATION(other.USER_ORIENTATION),
      USER_MARK(other.USER_MARK),
      Title(other.Title),
      UserCommentMode(other.UserCommentMode),
      UserComment(other.UserComment),
      PresetCategory(other.PresetCategory),
      PresetCategoryMask(other.PresetCategoryMask),
      Appendix(other.Appendix),
      Tmc(other.Tmc),
      DA(other.DA),
      DC(other.DC),
      NL(other.NL),
      Brightness(other.Brightness),
      WB(other.WB),
      Sharp(other.Sharp),
      Tone(other.Tone),
      CM(other.CM),
      Sat(other.Sat),
      Shad(other.Shad),
      Dist(other.Dist),
      UserTone(other.UserTone),
      CL(other.CL),
      RB(other.RB),
      HotPixel(other.HotPixel),
      RotAffine(other.RotAffine),
      FCC(other.FCC),
      USM(other.USM),
      Marine(other.Marine),
      OF(other.OF),
      IncidentalOutputSize{other.IncidentalOutputSize[0], other.IncidentalOutputSize[1]},
      SrcPathSpecA(other.SrcPathSpecA),
      DstPathSpecA(other.DstPathSpecA),
      GenericRaw(other.GenericRaw),
      OUTPUTRECT(other.OUTPUTRECT),
      OUTPUTSIZE{other.OUTPUTSIZE[0], other.OUTPUTSIZE[1]},
      FULLSIZEMODE(other.FULLSIZEMODE),
      DocRect1(other.DocRect1),
      DocRect2(other.DocRect2),
      Shrink(other.Shrink),
      PARAM_ID(other.PARAM_ID),
      SensorWidth(other.SensorWidth),
      SensorHeight(other.SensorHeight),
      AnalogR(other.AnalogR),
      AnalogG(other.AnalogG),
      AnalogB(other.AnalogB),
      IMAGERECT(other.IMAGERECT),
      MARINETASTEFLAG(other.MARINETASTEFLAG),
      PixelCopy(other.PixelCopy),
      ExifEditInfo(other.ExifEditInfo),
      DocumentTag(other.DocumentTag),
      AWBEstimate(other.AWBEstimate) {}

RavGDevelopParam::~RavGDevelopParam() = default;

// Member-by-member counterpart of the copy constructor; the two lists must stay in step. The base
// class is not assigned. With keepPixelCopy the object's own retouch data survives, but everything
// else, AWBEstimate included, is still replaced.
RavGDevelopParam& RavGDevelopParam::Assign(const RavGDevelopParam& o, bool keepPixelCopy) {
  // Assigning to itself leaves before the profiler scope begins, so such calls are not measured.
  if (this == &o) return *this;
  RavYPerformanceScope scope;
  scope.Begin(&RavGDPProfilerAssign());
  // Declared after the scope it is built from, so it is destroyed first on leaving the function.
  RavYPerformanceScopeGuard guard(scope);
  RAW = o.RAW;
  bGenericRaw = o.bGenericRaw;
  REPLACEDEFAULT = o.REPLACEDEFAULT;
  LOCK = o.LOCK;
  UPDATETIME = o.UPDATETIME;
  USER_ORIENTATION = o.USER_ORIENTATION;
  USER_MARK = o.USER_MARK;
  Title = o.Title;
  UserCommentMode = o.UserCommentMode;
  UserComment = o.UserComment;
  PresetCategory = o.PresetCategory;
  PresetCategoryMask = o.PresetCategoryMask;
  Appendix = o.Appendix;
  Tmc = o.Tmc;
  DA = o.DA;
  DC = o.DC;
  NL = o.NL;
  Brightness = o.Brightness;
  WB = o.WB;
  Sharp = o.Sharp;
  Tone = o.Tone;
  CM = o.CM;
  Sat = o.Sat;
  Shad = o.Shad;
  Dist = o.Dist;
  UserTone = o.UserTone;
  CL = o.CL;
  RB = o.RB;
  HotPixel = o.HotPixel;
  RotAffine = o.RotAffine;
  FCC = o.FCC;
  USM = o.USM;
  Marine = o.Marine;
  OF = o.OF;
  IncidentalOutputSize[0] = o.IncidentalOutputSize[0];
  IncidentalOutputSize[1] = o.IncidentalOutputSize[1];
  SrcPathSpecA = o.SrcPathSpecA;
  DstPathSpecA = o.DstPathSpecA;
  GenericRaw = o.GenericRaw;
  OUTPUTRECT = o.OUTPUTRECT;
  OUTPUTSIZE[0] = o.OUTPUTSIZE[0];
  OUTPUTSIZE[1] = o.OUTPUTSIZE[1];
  FULLSIZEMODE = o.FULLSIZEMODE;
  DocRect1 = o.DocRect1;
  DocRect2 = o.DocRect2;
  Shrink = o.Shrink;
  PARAM_ID = o.PARAM_ID;
  SensorWidth = o.SensorWidth;
  SensorHeight = o.SensorHeight;
  AnalogR = o.AnalogR;
  AnalogG = o.AnalogG;
  AnalogB = o.AnalogB;
  IMAGERECT = o.IMAGERECT;
  MARINETASTEFLAG = o.MARINETASTEFLAG;
  // The one conditional member. Assigning the container shares the held object with the source
  // instead of duplicating its data.
  if (!keepPixelCopy) PixelCopy = o.PixelCopy;
  ExifEditInfo = o.ExifEditInfo;
  DocumentTag = o.DocumentTag;
  AWBEstimate = o.AWBEstimate;
  return *this;
}

RavGDevelopParam* RavGDevelopParam::Dup() const {
  RavYPerformanceScope scope;
  scope.Begin(&RavGDPProfilerDup());
  RavYPerformanceScopeGuard guard(scope);
  // The nothrow form turns a failed allocation of the object into a null result, so callers must
  // test the pointer before using it.
  return new (std::nothrow) RavGDevelopParam(*this);
}

// Goes through a default-constructed object, so the defaults live only in the member initialisers
// of the class. Ids return to -1, USER_ORIENTATION to 1, and the raw flag is cleared.
void RavGDevelopParam::Reset() {
  const RavGDevelopParam fresh;
  Assign(fresh, false);
}

// Touches only sensor size, analog gains and the parameter sets; title, comment, geometry, paths
// and pixel-copy data stay as they are. The result is 0 whenever a source is given, whatever the
// single sets managed to complete.
int16_t RavGDevelopParam::CompleteFrom(const RavGDevelopParam* d) {
  if (!d) return -1;
  // Width and height are replaced together so that they come from one source: 6000 by -1 takes
  // both values from the defaults. The negated form also catches NaN, which a test for <= 0 would
  // let through.
  if (!(SensorWidth > 0) || !(SensorHeight > 0)) {
    SensorWidth = d->SensorWidth;
    SensorHeight = d->SensorHeight;
  }
  // Here zero counts as present, unlike the sensor size. Gains of 2.0, 1.0 and -1.0 have one
  // missing value, so all three are taken over and no mix of two sources arises.
  if (!(AnalogR >= 0) || !(AnalogG >= 0) || !(AnalogB >= 0)) {
    AnalogR = d->AnalogR;
    AnalogG = d->AnalogG;
    AnalogB = d->AnalogB;
  }
  // Statuses of the set completions are not looked at: a set that cannot
  // complete keeps what it has.
  Tmc.MergeFrom(&d->Tmc);
  DA.CopyFrom(&d->DA);
  DC.MergeFrom(&d->DC);
  NL.MergeFrom(&d->NL);
  Brightness.CopyFrom(&d->Brightness);
  WB.MergeFrom(&d->WB);
  Sharp.MergeFrom(&d->Sharp);
  Tone.MergeFrom(&d->Tone);
  CM.CompleteFrom(&d->CM);
  Sat.MergeFrom(&d->Sat);
  Shad.MergeFrom(&d->Shad);
  Dist.MergeFrom(&d->Dist);
  UserTone.MergeFrom(&d->UserTone);
  CL.MergeFrom(&d->CL);
  RB.MergeFrom(&d->RB);
  HotPixel.MergeFrom(&d->HotPixel);
  RotAffine.CopyFrom(&d->RotAffine);
  FCC.MergeFrom(&d->FCC);
  USM.MergeFrom(&d->USM);
  Marine.CopyFrom(&d->Marine);
  OF.MergeFrom(&d->OF);
  return 0;
}

int16_t RavGDevelopParam::ImportDefault(const RavGDevelopParam* src, const RavERawInfo* rawInfo,
                                        RavZStringList* exifKeys) {
  // Import receives the bits by pointer. The local copy keeps them constant even if
  // PresetCategoryMask is changed while the import runs.
  const int32_t bits = PresetCategoryMask;
  return Import(src, rawInfo, &bits, exifKeys);
}

// --- Comparison ---------------------------------------------------------------------

uint32_t RavGDevelopParam::Compare(const RavGDevelopParam& o) const {
  // Several fields do not take part at all: UPDATETIME, the preset category and its mask,
  // PARAM_ID, sensor size, analog gains, IncidentalOutputSize, DocumentTag and AWBEstimate. A
  // result of 0 therefore does not mean that every member is the same.
  RavYPerformanceScope scope;
  scope.Begin(&RavGDPProfilerCompare());
  RavYPerformanceScopeGuard guard(scope);
  uint32_t mask = 0;
  // The header bit gathers many causes, here and further down, so it tells that something in that
  // group differs but not what.
  if (RAW != o.RAW || REPLACEDEFAULT != o.REPLACEDEFAULT || LOCK != o.LOCK) mask |= kDiffHeader;
  if (USER_ORIENTATION != o.USER_ORIENTATION) mask |= kDiffOrientation;
  if (USER_MARK != o.USER_MARK) mask |= kDiffUserMark;
  if (Title.Compare(o.Title) != 0 || UserCommentMode != o.UserCommentMode ||
      UserComment.Compare(o.UserComment) != 0)
    mask |= kDiffHeader;
  if (!ExifEditInfo.IsEqual(o.ExifEditInfo)) mask |= kDiffHeader;
  // Sets, geometry and the rest count only when both sides have RAW set. Two parameters without
  // RAW that differ just in Tone compare as 0; if only one has RAW, the header bit is already in
  // the mask.
  if (!(RAW && o.RAW)) return mask;

  if (!Appendix.IsEqual(o.Appendix)) mask |= kDiffAppendix;
  // A set that differs only in its automatic records reports 0x2000000.
  auto plain = [&mask](const auto& a, const auto& b, uint32_t bit) {
    // The bits of different sets are combined. If Sharp differs only in automatic records and WB
    // differs in others, the mask becomes 0x2000000 | 0x80 = 0x2000080, so callers must test bits
    // and not compare the whole value with kDiffOnlyAuto.
    if (!a.IsNotEqual(&b)) return;
    mask |= a.IsEqualExceptSpecial(&b) ? kDiffOnlyAuto : bit;
  };
  auto effective = [&mask](const auto& a, const auto& b, uint32_t bit) {
    // The gate is the effective comparison, so a difference it does not count leaves no bit at
    // all. IsAllEqual checks the sets handled by this lambda again with their full equality.
    if (!a.IsEffectiveNotEqual(&b)) return;
    mask |= a.IsEqualExceptSpecial(&b) ? kDiffOnlyAuto : bit;
  };
  // The bits follow the member order of the sets except for NL, whose bit 0x80000 lies between
  // those of RotAffine and FCC. Callers test these values, so a bit must not be moved to another
  // set.
  plain(Tmc, o.Tmc, 0x8);
  plain(DA, o.DA, 0x10);
  plain(DC, o.DC, 0x20);
  plain(NL, o.NL, 0x80000);
  plain(Brightness, o.Brightness, 0x40);
  plain(WB, o.WB, 0x80);
  plain(Sharp, o.Sharp, 0x100);
  plain(Tone, o.Tone, 0x200);
  // CM cannot use the lambdas because it decides between the two bits with its own
  // IsEqualForCompare.
  if (CM.IsEffectiveNotEqual(&o.CM)) mask |= CM.IsEqualForCompare(&o.CM) ? kDiffOnlyAuto : 0x400;
  plain(Sat, o.Sat, 0x800);
  effective(Shad, o.Shad, 0x1000);
  effective(Dist, o.Dist, 0x2000);
  plain(UserTone, o.UserTone, 0x4000);
  plain(CL, o.CL, 0x8000);
  effective(RB, o.RB, 0x10000);
  plain(HotPixel, o.HotPixel, 0x20000);
  effective(RotAffine, o.RotAffine, 0x40000);
  effective(FCC, o.FCC, 0x100000);
  plain(USM, o.USM, 0x200000);
  if (Marine.IsNotEqual(&o.Marine)) mask |= Marine.IsEqualExceptSpecial(&o.Marine) ? kDiffOnlyAuto : 0x400000;
  plain(OF, o.OF, 0x800000);

  if (SrcPathSpecA.IsNotEqual(o.SrcPathSpecA)) mask |= kDiffHeader;
  if (DstPathSpecA.IsNotEqual(o.DstPathSpecA)) mask |= kDiffHeader;
  if (!RavGDPSameRect(OUTPUTRECT, o.OUTPUTRECT)) mask |= kDiffRect;
  if (OUTPUTSIZE[0] != o.OUTPUTSIZE[0] || OUTPUTSIZE[1] != o.OUTPUTSIZE[1]) mask |= kDiffSize;
  if (FULLSIZEMODE != o.FULLSIZEMODE) mask |= kDiffFullSize;
  // The two document rectangles report as header differences, while OUTPUTRECT and IMAGERECT share
  // kDiffRect.
  if (!RavGDPSameRect(DocRect1, o.DocRect1) || !RavGDPSameRect(DocRect2, o.DocRect2)) mask |= kDiffHeader;
  if (Shrink != o.Shrink) mask |= kDiffShrink;
  if (!RavGDPSameRect(IMAGERECT, o.IMAGERECT)) mask |= kDiffRect;
  // The raw description is looked at only when both sides use it; values left in GenericRaw while
  // bGenericRaw is off cause no difference.
  if (bGenericRaw != o.bGenericRaw) {
    mask |= kDiffHeader;
  } else if (bGenericRaw && !GenericRaw.IsEqual(o.GenericRaw)) {
    mask |= kDiffHeader;
  }
  // Uses the same bit as OUTPUTSIZE, so kDiffSize alone does not tell which of the two changed.
  if (MARINETASTEFLAG != o.MARINETASTEFLAG) mask |= kDiffSize;
  if (!PixelCopy.IsEqual(o.PixelCopy)) mask |= kDiffPixelCopy;
  return mask;
}

bool RavGDevelopParam::IsAllEqual(const RavGDevelopParam& o) const {
  // Compare runs first and ends the chain on a difference. The set checks after it do not depend
  // on RAW, so without RAW they can still find a difference in these sets that Compare skipped.
  return Compare(o) == 0 && Shad.IsAllEqual(&o.Shad) && Dist.IsAllEqual(&o.Dist) && RB.IsAllEqual(&o.RB) &&
         RotAffine.IsAllEqual(&o.RotAffine) && FCC.IsAllEqual(&o.FCC) && USM.Equals(&o.USM) &&
         Marine.Equals(&o.Marine) && IncidentalOutputSize[0] == o.IncidentalOutputSize[0] &&
         IncidentalOutputSize[1] == o.IncidentalOutputSize[1];
}

// --- Members ------------------------------------------------------------------------

int16_t RavGDevelopParam::SetUserOrientation(int32_t orientation) {
  // The check comes before the store, so a refused value leaves the former orientation in place.
  if (!RavZTiffExifBasicFunctions::IsValidOrientation(orientation)) return RAVZ_ST_DP_METHOD_RANGE;
  USER_ORIENTATION = orientation;
  return 0;
}

int16_t RavGDevelopParam::SetTitle(const char* text) {
  // Null is stored as an empty title, so it clears the title and is not an error.
  Title = text ? text : "";
  return 0;
}

int32_t RavGDevelopParam::GetUserComment(RavZString* out) const {
  if (out) *out = UserComment;
  return UserCommentMode;
}

int16_t RavGDevelopParam::SetUserComment(int32_t mode, const char* text) {
  // The text stores only modes 0..2 (mode 1 by leaving the key out), so
  // any other mode would read back as another.
  if (mode < 0 || mode > 2) return RAVZ_ST_DP_METHOD_RANGE;
  UserCommentMode = mode;
  UserComment = text ? text : "";
  return 0;
}

int16_t RavGDevelopParam::SetAppendix(const RavGDevelopParamAppendix* appendix) {
  // Null and the object's own appendix are both accepted without effect and still answer 0.
  if (appendix && appendix != &Appendix) Appendix = *appendix;
  return 0;
}

int16_t RavGDevelopParam::SetSrcPathSpec(const RavYPathSpecA* path) {
  if (path && path->IsValid()) {
    SrcPathSpecA = *path;
  } else {
    // An unusable path clears the member instead of keeping the former one, so no stale source
    // path remains. The destination path follows the same rule.
    SrcPathSpecA.Clear();
  }
  return 0;
}

int16_t RavGDevelopParam::SetDstPathSpec(const RavYPathSpecA* path) {
  if (path && path->IsValid()) {
    DstPathSpecA = *path;
  } else {
    DstPathSpecA.Clear();
  }
  return 0;
}

int16_t RavGDevelopParam::SetRect(const RavZRect* rect) {
  // Null puts back a default-constructed rectangle, the value a new parameter starts with.
  OUTPUTRECT = rect ? *rect : RavZRect();
  return 0;
}

void RavGDevelopParam::GetOutputSize(int32_t* width, int32_t* height) const {
  // Either pointer may be null when only one dimension is wanted.
  if (width) *width = OUTPUTSIZE[0];
  if (height) *height = OUTPUTSIZE[1];
}

int16_t RavGDevelopParam::SetOutputSize(const int32_t* size) {
  // A given pointer must refer to two values, width then height; null sets both to 0, as in a new
  // parameter.
  OUTPUTSIZE[0] = size ? size[0] : 0;
  OUTPUTSIZE[1] = size ? size[1] : 0;
  return 0;
}

int16_t RavGDevelopParam::SetFullSizeMode(bool b) {
  FULLSIZEMODE = b;
  return 0;
}

int16_t RavGDevelopParam::SetRect2(const RavZRect* rect) {
  IMAGERECT = rect ? *rect : RavZRect();
  return 0;
}

void RavGDevelopParam::GetIncidentalOutputSize(int32_t* width, int32_t* height) const {
  if (width) *width = IncidentalOutputSize[0];
  if (height) *height = IncidentalOutputSize[1];
}

// Changes made here are invisible to Compare and the equality operators; only IsAllEqual sees
// them.
int16_t RavGDevelopParam::SetIncidentalOutputSize(const int32_t* size) {
  IncidentalOutputSize[0] = size ? size[0] : 0;
  IncidentalOutputSize[1] = size ? size[1] : 0;
  return 0;
}

int16_t RavGDevelopParam::SetCMSet(const RavGDPSetCM* set) {
  // Unlike the WB and Tone setters below, null is an error here, and the set's own Assign decides
  // the returned status.
  if (!set) return -1;
  return CM.Assign(set);
}

int16_t RavGDevelopParam::SetWBSet(const RavGDPSetWB* set) {
  // Null leaves the white balance untouched and still returns 0, so the status does not show
  // whether something was copied.
  if (set && set != &WB) WB = *set;
  return 0;
}

int16_t RavGDevelopParam::SetToneSet(const RavGDPSetTone* set) {
  if (set && set != &Tone) Tone = *set;
  return 0;
}

int16_t RavGDevelopParam::ResetUSM() {
  RavGDPUSM record;
  record.bSet = true;
  record.FACTOR = 0;
  record.RADIUS = 0.6;
  record.THRESHOLD = 1.0 / 255.0;
  const int16_t st = USM.SetRecord(0, &record, true);
  // The method is switched only once the record is stored; on failure the former method stays
  // selected.
  if (st == 0) USM.SetMethod(0);
  return st;
}

// Starts from the current record, overlays the given values and stores the result under the wanted
// method. The inputs are checked on a copy, so a value out of range, such as a wd of 3500, returns
// -1 with nothing stored, even if other values were good. Values passed as null keep what the
// current record has.
int16_t RavGDevelopParam::SetMarineValues(const double* wd, const double* gf, const double* factUWCorrect,
                                          const double* factPureCorrect, int32_t method) {
  const RavGDPMarine* current = Marine.GetCurrentRecord();
  // The present method must be 0 to 2 and have a record, since that record supplies the values not
  // given.
  if (Marine.GetMethod() < 0 || Marine.GetMethod() > 2 || !current) return -1;
  RavGDPMarine copy(*current);
  if (wd) {
    if (!InRangeTol(*wd, 0.0, 3000.0)) return -1;
    copy.WD = *wd;
  }
  if (gf) {
    if (!InRangeTol(*gf, -2.0, 2.0)) return -1;
    copy.GF = *gf;
  }
  if (factUWCorrect) {
    if (!InRangeTol(*factUWCorrect, 0.0, 2.0)) return -1;
    copy.FactUWCorrect = *factUWCorrect;
  }
  if (factPureCorrect) {
    if (!InRangeTol(*factPureCorrect, 0.0, 1.0)) return -1;
    copy.FactPureCorrect = *factPureCorrect;
  }
  // Must precede the cast to uint32_t, which would turn -1 into 4294967295.
  if (method < 0) return RAVZ_ST_DP_METHOD_RANGE;
  const int16_t st = Marine.SetRecord(static_cast<uint32_t>(method), &copy, true);
  if (st != 0) return st;
  // The upper limit is tested after the store, so this status can come back with the record
  // already written; the selected method is then unchanged.
  if (method > 2) return RAVZ_ST_DP_METHOD_RANGE;
  Marine.SetMethod(static_cast<uint32_t>(method));
  return 0;
}

// Asks about the automatic records whatever methods are selected; CurrentMethodNeedsAutoRecord
// looks at the selected ones instead.
bool RavGDevelopParam::HasMissingAutoRecords() const {
  if (!Brightness.GetRecord(BRIGHTNESS_RELATIVE_CAMERA_AUTO)->bSet) return true;
  if (!WB.GetRecord(WB_AUTO)->bSet) return true;
  // The underwater record counts as missing only while the MarineVersion switch is on.
  return RavGGetSwitch(RavGSwitch::MarineVersion) && !WB.GetRecord(WB_MARINE_AUTO)->bSet;
}

bool RavGDevelopParam::CurrentMethodNeedsAutoRecord() const {
  const int32_t b = Brightness.GetMethod();
  if (Brightness.IsSpecialMethod(static_cast<uint32_t>(b)) && (b == 0 || b == 1))
    return !Brightness.GetRecord(static_cast<uint32_t>(b))->bSet;
  const int32_t w = WB.GetMethod();
  if (WB.IsSpecialMethod(static_cast<uint32_t>(w))) {
    // Each special white-balance method needs the WB_AUTO record first. WB_MARINE_AUTO needs its
    // own record as well, but only with the switch on.
    if (!WB.GetRecord(WB_AUTO)->bSet) return true;
    if (RavGGetSwitch(RavGSwitch::MarineVersion) && w == WB_MARINE_AUTO) return !WB.GetRecord(WB_MARINE_AUTO)->bSet;
  }
  return false;
}

void RavGDevelopParam::CopySensorAndCameraName(const RavGDevelopParam* other) {
  if (!other) return;
  // The size is taken over even if the other still holds -1, whereas an empty camera name leaves
  // the present one alone.
  SensorWidth = other->SensorWidth;
  SensorHeight = other->SensorHeight;
  if (!other->Appendix.CameraName().IsEmpty()) Appendix.SetCameraName(other->Appendix.CameraName());
}

// Converts the gains to a chromaticity, finds the matching wd, gf, temperature and tint, then
// turns temperature and tint back into gains. A result of -1 leaves all four outputs unwritten.
int16_t RavGDevelopParam::CalcMarineWB(double r, double b, double* outR, double* outB, double* outWD,
                                       double* outGF) const {
  if (!outR || !outB || !outWD || !outGF) return -1;
  RavZMatrix3 matrix;
  RavZObjContainer<RavZWBCalc> calc;
  if (CM.GetWBCalcAndMatrix(&calc, &matrix) != 0 || !calc) return -1;
  RavZVector2 xy;
  if (calc->GainToXY(&xy, r, b) != 0) return -1;
  double wd = 0, gf = 0, kelvin = 0, tint = 0;
  // No match, or a wd that is not positive, is not an error: the input gains are handed back with
  // wd and gf at 0 and status 0. Callers recognise this case by a wd of 0.
  if (RavZColorCIE::XYToTempTint(&wd, &gf, &kelvin, &tint, xy, 30) != 0 || !(wd > 0)) {
    *outWD = 0;
    *outGF = 0;
    *outR = r;
    *outB = b;
    return 0;
  }
  RavZVector2 found;
  // The second conversion runs only if the first succeeds. On a failure wd and gf are still
  // written, so the status must be checked before the gains are used.
  int16_t st = RavZColorCIE::TempTintToXY(&found, kelvin, tint);
  if (st == 0) st = calc->XYToGain(outR, outB, found, false);
  *outWD = wd;
  *outGF = gf;
  return st;
}

// --- Pixel copy and estimate ------------------------------------------------------------

bool RavGDevelopParam::HasValidPixelCopy() const {
  const RavZPixelCopyParam* p = PixelCopy.GetObject();
  // An empty container counts the same as an object that is not valid.
  return p && p->IsValid();
}

int16_t RavGDevelopParam::LoadPixelCopy(RavZStorage* storage) {
  // Read into a new object: the one held may be shared with copies of this
  // parameter, which must keep their data.
  RavZObjContainer<RavZPixelCopyParam> fresh;
  RavZPixelCopyParam* p = fresh.CreateObject();
  if (!p) return -1;
  const int16_t st = p->Read(storage, 1, nullptr);
  // The member is replaced only after a complete read; on failure the former retouch data stays.
  if (st == 0) PixelCopy = fresh;
  return st;
}

// The container keeps ownership of the returned object, so the caller must not delete it.
RavGAWBEstimate* RavGDevelopParam::NewAWBEstimate() { return AWBEstimate.CreateObject(); }

// Static, so it changes no parameter: the caller has to put dst into a parameter itself.
int16_t RavGDevelopParam::ReadPixelCopyChunk(RavZObjContainer<RavZPixelCopyParam>* dst, RavZStorage* storage,
                                             int32_t key, int32_t subKey, int32_t* byteOrder, int32_t* outSubKey,
                                             bool readHeader) {
  return RavGReadPixelCopyChunk(dst, storage, key, subKey, byteOrder, outSubKey, readHeader);
}

// --- Cache key ------------------------------------------------------------------------

void RavGDevelopParamCacheKey::Reset() {
  // PixelCopyKey, Orientation, UserMark and Shrink keep their values. GetKey does not read them
  // while Valid is false.
  for (RavZCacheManKey& k : Slots) k = RavZCacheManKey();
  Valid = false;
}

// Orientation, UserMark and Shrink never enter the key, so a caller whose cached result depends on
// them must compare them separately.
RavZCacheManKey RavGDevelopParamCacheKey::GetKey(bool withGeometry) const {
  RavZCacheManKey key;
  // The empty key stands for no key, so it should not be used to look up a cached result.
  if (!Valid) return key;
  // The steps that change the developed look; the others (two-green,
  // demosaic, direction correction, sharpness, lateral colour, hot pixels)
  // and the geometry sizes are filled but left out.
  static constexpr int32_t kSlots[] = {3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20};
  // The slots left out are 0, 1, 2, 6, 14 and 15. The 15 listed ones add two integers each, 30 in
  // all, and the pixel-copy key brings the total to 32.
  for (const int32_t s : kSlots) {
    key.AddInt32(Slots[s].m_first.m_state);
    key.AddInt32(Slots[s].m_second.m_state);
  }
  key.AddInt32(PixelCopyKey[0]);
  key.AddInt32(PixelCopyKey[1]);
  // Slots 22 to 24 stay out even with geometry.
  if (withGeometry) key.AddKey(Slots[kGeometrySlot]);
  return key;
}

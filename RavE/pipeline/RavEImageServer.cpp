// The stage base: construction from the engine's prototypes, progress and
// throttles, reduction, the render loop into a tiled image, regions, cache
// ids and the chain dump.
#include "RavE/pipeline/RavEImageServer.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "fastdevelop/RavFBSBitmap.h"
#include "host/RavXTccbHost.h"
#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/color/RavZTransferCurve.h"
#include "RavZ/tccb/RavZTccbConvert.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "RavY/RavYActiveSleep.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "RavZ/foundation/RavZPixel64.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Factors the base stage can reduce by.
constexpr int32_t kBaseReductionTable[] = {1, 0};

// Weight of the render loop's own steps against its source's progress.
constexpr double kRenderStepRatio = 0.05;

// One step of a throttle: its wait runs every step (the throttle's step
// interval is 1).
void StepThrottle(RavZObjContainer<RavYActiveSleep>& throttle) {
  RavYActiveSleep* s = throttle.GetObject();
  if (s) s->Wait();
}

// Bytes of width pixels of size bytes, or -1 when the line does not fit
// 32 bits.
int32_t LineBytes(int32_t width, int32_t size) {
  // The product is formed in 64 bits, so it cannot overflow before the range test: 300,000,000
  // pixels of 8 bytes make 2,400,000,000, above INT32_MAX, and give -1.
  const int64_t bytes = static_cast<int64_t>(width) * size;
  if (width <= 0 || size <= 0 || bytes > INT32_MAX) return -1;
  return static_cast<int32_t>(bytes);
}

}  // namespace

// Both objects belong to this stage alone and are deleted in the destructor. Either pointer can be
// null when the engine has no prototype to copy, so later code tests them.
RavEImageServer::RavEImageServer() {
  m_imageInfo = RavEClonePrototypeImageInfo();
  m_tiffExif = RavEDupPrototypeTiffExif();
}

RavEImageServer::~RavEImageServer() {
  delete m_tiffExif;
  m_tiffExif = nullptr;
  delete m_imageInfo;
  m_imageInfo = nullptr;
  FreeResult();
  // The containers then go in reverse declaration order: shared image,
  // valid region, step throttle, child progress, line throttle.
}

bool RavEImageServer::FreeResultTccb() {
  FreeResult();
  return true;
}

void RavEImageServer::FreeResult() {
  RavZTccb* t = m_resultTccb;
  // The member is cleared before the image is freed, so m_resultTccb never points at a freed image
  // and a second call does nothing.
  m_resultTccb = nullptr;
  if (t) t->Free();
}

// --- Clear colour ----------------------------------------------------------------

int16_t RavEImageServer::FillOutOfAreaColor(void* line, int32_t format, int32_t count) {
  // The format is checked before the buffer, so an unknown format gives -1 even for a null line. A
  // count of zero or less writes nothing.
  const int32_t size = RavEPixelFormatBytes(format);
  if (size == 0) return -1;
  if (!line) return 0;
  uint8_t* p = static_cast<uint8_t*>(line);
  // Each pixel goes through the virtual ClearPixel, so a stage that overrides the clear colour
  // there changes whole lines as well.
  for (int32_t i = 0; i < count; ++i, p += size) ClearPixel(p, format);
  return 0;
}

int16_t RavEImageServer::ClearPixel(void* pixel, int32_t format) {
  if (!pixel) return 0;
  // The byte counts must agree with RavEPixelFormatBytes, which FillOutOfAreaColor uses as its
  // step. The formats with a fourth channel get zero there too.
  switch (format) {
    case RAVE_PIXEL_BAYER:
      std::memset(pixel, 0, 2);
      break;
    case RAVE_PIXEL_RGB24:
      std::memset(pixel, 0, 3);
      break;
    case RAVE_PIXEL_RGBA32:
      std::memset(pixel, 0, 4);
      break;
    case RAVE_PIXEL_RGB48:
      std::memset(pixel, 0, 6);
      break;
    case RAVE_PIXEL_RGBA64:
      std::memset(pixel, 0, 8);
      break;
    default:
      break;
  }
  return 0;
}

// --- Image information and EXIF ----------------------------------------------------

RavZTiffExif* RavEImageServer::GetTiffExif() { return m_tiffExif; }

int16_t RavEImageServer::SetTiffExif(const RavZTiffExif* exif) {
  // Handing back the held object keeps it in place, so pointers taken from GetTiffExif stay valid.
  // After a real replacement they do not.
  if (exif && exif == m_tiffExif) return 0;
  RavZTiffExif* copy = exif ? exif->Dup() : RavEDupPrototypeTiffExif();
  if (!copy) return -1;
  delete m_tiffExif;
  m_tiffExif = copy;
  return 0;
}

int16_t RavEImageServer::SetImageInfo(const RavEImageInfo* info) {
  if (info) {
    // The clone is made before the old object is deleted, so passing the held information itself
    // works and a failed clone leaves the stage unchanged.
    RavEImageInfo* copy = info->Clone();
    if (!copy) return -1;
    delete m_imageInfo;
    m_imageInfo = copy;
    return 0;
  }
  // Reset to the defaults; a stage built without a prototype has nothing to
  // reset.
  if (m_imageInfo) {
    // The defaults are assigned into the existing object, so a pointer from GetImageInfo survives
    // a reset, unlike a replacement. An exception from building or assigning them becomes status
    // -1.
    try {
      const RavEImageInfo defaults;
      m_imageInfo->Assign(defaults);
    } catch (...) {
      return -1;
    }
  }
  return 0;
}

RavEImageInfo* RavEImageServer::GetImageInfo() { return m_imageInfo; }

// --- Progress ----------------------------------------------------------------------

int16_t RavEImageServer::SetProgressDivide(RavZProgress* progress, int32_t total) {
  // The progress is borrowed: the stage never deletes it, and it must stay alive until
  // ReleaseProgressDivide forgets it.
  m_outerProgress = progress;
  if (progress) progress->Begin(total);
  // The throttle is fetched even without a progress, so a pass that reports nothing is still
  // throttled line by line.
  RavEGetActiveSleep(m_lineThrottle);
  return 0;
}

int16_t RavEImageServer::StepLineProgress(int32_t line) {
  if (m_outerProgress) {
    m_outerProgress->SetPos(line);
    // A cancelled pass returns before the throttle and does not wait once more.
    if (m_outerProgress->IsCanceled()) return 1;
  }
  StepThrottle(m_lineThrottle);
  return 0;
}

void RavEImageServer::ReleaseProgressDivide() {
  if (m_outerProgress) m_outerProgress->End();
  m_outerProgress = nullptr;
  m_lineThrottle.SetObject(nullptr);
}

int16_t RavEImageServer::CreateProgressDivide(RavZProgress* parent, int32_t total) {
  if (parent) {
    RavZProgressDivide* child = new (std::nothrow) RavZProgressDivide;
    if (!child) return -1;
    // The container takes the child before SetParent runs, so a failure there leaks nothing; the
    // caller drops the child with ReleaseProgress, as RenderToTccb does.
    m_childProgress.SetObject(child);
    const int16_t st = child->SetParent(parent, total);
    if (st != 0) return st;
  } else {
    m_childProgress.SetObject(nullptr);
  }
  RavEGetActiveSleep(m_stepThrottle);
  return 0;
}

int16_t RavEImageServer::StepProgress(int32_t n) {
  RavZProgressDivide* child = m_childProgress.GetObject();
  if (child) {
    // The position is reported first and the cancel state read afterwards, so a cancel raised
    // while the parent is being notified is seen in the same step.
    child->SetPos(n);
    if (child->CheckParentCancel()) return 1;
  }
  StepThrottle(m_stepThrottle);
  return 0;
}

int16_t RavEImageServer::IsAborted() {
  RavZProgressDivide* child = m_childProgress.GetObject();
  if (child) {
    // The position does not move here, so this can be polled repeatedly within one long step
    // without disturbing the step count.
    child->Renotify();
    if (child->IsCanceled()) return 1;
  }
  StepThrottle(m_stepThrottle);
  return 0;
}

void RavEImageServer::ReleaseProgress() {
  RavZProgressDivide* child = m_childProgress.GetObject();
  // End must run while the container still holds the child. With neither child nor throttle the
  // method has no effect, so error paths can call it freely.
  if (child) child->End();
  m_childProgress.SetObject(nullptr);
  m_stepThrottle.SetObject(nullptr);
}

int16_t RavEImageServer::AttachProgressOwner(const RavZObjContainer<RavZProgressDivide>& container) {
  m_childProgress = container;
  return 0;
}

// --- Reduction -----------------------------------------------------------------------

int32_t RavEImageServer::AdjustReduction(int32_t size) {
  // A negative minimum means that none is set, which is the initial state. Zero counts as set and
  // lets the largest factor in the table through.
  if (m_reductionMinimum < 0) return 1;
  return ChooseReduction(size, m_reductionMinimum, nullptr);
}

const int32_t* RavEImageServer::GetReductionTable() { return kBaseReductionTable; }

int16_t RavEImageServer::SetReduction(int32_t factor) {
  const int32_t* t = GetReductionTable();
  if (!t) return -1;
  // The zero that ends the table is never compared, so a factor of 0 is refused like any other
  // missing one.
  for (; *t != 0; ++t) {
    if (*t == factor) {
      m_reduction = factor;
      return 0;
    }
  }
  return -1;
}

int16_t RavEImageServer::SetReductionBase(int32_t minimum) {
  // The value is stored unchecked; a negative one switches AdjustReduction back to the constant
  // answer 1.
  m_reductionMinimum = minimum;
  return 0;
}

// With a table of 1, 2, 4, 8, a size of 4000 and a minimum of 600, the quotients 2000 and 1000
// pass and 500 does not, so the choice is 4.
int32_t RavEImageServer::ChooseReduction(int32_t size, int32_t minimum, const int32_t* divisor) {
  const int32_t* t = GetReductionTable();
  if (!t) return 1;
  int32_t choice = 1;
  for (; *t != 0; ++t) {
    const int32_t c = *t;
    // Factors at or below the current choice are skipped, so the table need not be sorted, and c
    // is at least 2 in the division below.
    if (c <= choice) continue;
    // Factor 2 passes whatever the divisor is. With divisor 3, factors 2, 3 and 6 qualify and 4
    // does not; a divisor of 0 leaves only 2 and avoids a modulo by zero.
    const bool divides = !divisor || c == 2 || (*divisor != 0 && c % *divisor == 0);
    if (divides && size / c >= minimum) choice = c;
  }
  return choice;
}

int32_t RavEImageServer::ChooseReductionForRect(int32_t minimum, const int32_t* divisor) {
  RavZRect v;
  GetValidRect(&v);
  const int32_t w = v.Width();
  const int32_t h = v.Height();
  return ChooseReduction(w > h ? w : h, minimum, divisor);
}

// --- Zoom mapping and points -----------------------------------------------------------

void RavEImageServer::GetRegionInfo(RavZZoomMapping* out) {
  if (!out) return;
  // Once a mapping is stored it wins over the reduction, so a later SetReduction no longer shows
  // in this answer. Nothing in this class clears the flag.
  if (m_zoomMappingSet) {
    *out = m_zoomMapping;
    return;
  }
  // A reduction of 4 gives scale 4.0.
  const double scale = m_reduction > 0 ? static_cast<double>(m_reduction) : 1.0;
  *out = RavZZoomMapping(scale, RavZVector2(0, 0));
}

int16_t RavEImageServer::SetRegionInfo(const RavZZoomMapping& mapping) {
  m_zoomMapping = mapping;
  m_zoomMappingSet = 1;
  return 0;
}

int16_t RavEImageServer::MapPointForward(_RAVZVECTOR2* out, const _RAVZVECTOR2& point, bool /*recursive*/) {
  if (!out) return -1;
  *out = point;
  return 0;
}

int16_t RavEImageServer::MapPointBackward(_RAVZVECTOR2* out, const _RAVZVECTOR2& point, bool /*recursive*/) {
  if (!out) return -1;
  *out = point;
  return 0;
}

// --- Class name, dump, rectangles --------------------------------------------------------

const char* RavEImageServer::GetClassName() { return RavEClassIdToName(GetClassID()); }

void RavEImageServer::AppendDumpLine(RavZString& text) {
  const char* name = GetClassName();
  RavZString line;
  // GetClassName can return null for an unregistered id, and a null argument for %s would be
  // undefined behaviour.
  line.Format("ClassName:%s", name ? name : "Unknown");
  RavZString tail;
  // PRIxPTR follows the pointer width of the platform; eight digits is only the minimum, and a
  // longer address prints in full.
  tail.Format(" ClassID:%d this=%08" PRIxPTR "\n", GetClassID(), reinterpret_cast<uintptr_t>(this));
  text += line;
  text += tail;
}

void RavEImageServer::Dump(RavZString* text) {
  if (text) {
    AppendDumpLine(*text);
    return;
  }
  RavZString line;
  AppendDumpLine(line);
  // The text is passed as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  RavZDebugTrace("%s", static_cast<const char*>(line));
}

void RavEImageServer::GetValidRect(RavZRect* out) { GetImageRect(out); }

// An explicit rectangle without clip may reach beyond the image; stages have to cope with that
// when they open. Clipping uses the image rectangle, while a null request takes the valid one.
RavZRect* RavEImageServer::ClipRequestRect(RavZRect* out, const RavZRect* rect, bool clip) {
  if (!rect) {
    GetValidRect(out);
  } else if (clip) {
    RavZRect image;
    GetImageRect(&image);
    *out = *rect & image;
  } else {
    *out = *rect;
  }
  return out;
}

// --- Pass -----------------------------------------------------------------------------------

int16_t RavEImageServer::OpenSequentialRead(const RavZRect* /*rect*/, RavZProgress* /*progress*/) { return -1; }
// A stage that does not override the pass fails at the open, so RenderToTccb on it returns before
// allocating a result.
int16_t RavEImageServer::GetLine(void* /*line*/) { return -1; }
int16_t RavEImageServer::CloseSequentialRead() { return -1; }

// A 48-bit source gets 8 bytes because RenderToTccb widens its three 16-bit channels to four. The
// fallback can be zero or negative, which the caller rejects.
int32_t RavEImageServer::ResultPixelSize(int32_t bits) {
  switch (bits) {
    case 16:
      return 2;
    case 32:
      return 4;
    case 48:
    case 64:
      return 8;
    default:
      return GetBytesPerPixel();
  }
}

int16_t RavEImageServer::RenderToTccb(const RavZRect* rect, RavZProgress* parent, RavZRect* outRect) {
  RavZRect r;
  // The request is not clipped, so the result image covers the full rectangle asked for.
  ClipRequestRect(&r, rect, false);
  const int32_t height = r.Height();
  int16_t st = CreateProgressDivide(parent, height);
  if (st != 0) {
    ReleaseProgress();
    return st;
  }
  // The ratio has to be set before the open, because the source receives this child as its own
  // progress. Without a parent there is no child and the source gets null.
  if (RavZProgressDivide* child = m_childProgress.GetObject()) child->SetRatio(kRenderStepRatio);
  st = OpenSequentialRead(&r, m_childProgress.GetObject());
  if (st != 0) {
    // A failed open leaves no pass behind, so only the progress is released and
    // CloseSequentialRead is not called.
    ReleaseProgress();
    return st;
  }

  int32_t written = 0;
  {
    // The previous result goes first, so one result image exists at a time. The enclosing block
    // ends the writer and line buffers before the pass is closed.
    FreeResult();
    const int32_t bits = GetBitsPerPixel();
    const int32_t size = ResultPixelSize(bits);
    const bool widen48 = bits == 48;
    RavZTccbLineAccess writer;
    RavZBuffer<uint8_t> line;
    RavZBuffer<_RAVZPIXEL48> line48;
    const int32_t lineBytes = LineBytes(r.Width(), size);
    // Each test runs only when the ones before it passed, so the writer opens on an allocated
    // image and the buffers come last. An empty width already fails here through LineBytes.
    if (size <= 0 || lineBytes < 0) {
      st = -1;
    } else if ((m_resultTccb = RavEAllocTccbForPixelSize(size)) == nullptr) {
      st = -1;
    } else if (writer.Open(m_resultTccb, 1, true, &r, true) != 0) {
      st = -1;
    } else if (!line.Alloc(lineBytes, true) || (widen48 && !line48.Alloc(r.Width(), true))) {
      st = -1;
    }
    if (st == 0) {
      RavZChannelInfo white{};
      // Only the fourth level is used, to fill the channel a 48-bit source lacks.
      if (widen48) GetChannelInfo(&white);
      const int32_t width = r.Width();
      for (int32_t y = r.top; y < r.bottom; ++y) {
        // Steps count from the top of the rectangle, so they run from 0 to height - 1 whatever
        // r.top is. A cancel ends the loop with status 1.
        st = StepProgress(y - r.top);
        if (st != 0) break;
        if (widen48) {
          st = GetLine(line48.GetData());
          if (st != 0) break;
          const _RAVZPIXEL48* s = line48.GetData();
          uint16_t* d = reinterpret_cast<uint16_t*>(line.GetData());
          for (int32_t x = 0; x < width; ++x, d += 4) {
            d[0] = s[x].ch[0];
            d[1] = s[x].ch[1];
            d[2] = s[x].ch[2];
            d[3] = white.ch[3];
          }
        } else {
          st = GetLine(line.GetData());
          if (st != 0) break;
        }
        st = writer.PutLine(line.GetData());
        if (st != 0) break;
        // Counted only after the line is stored, so outRect never includes a line that was read
        // but not written.
        ++written;
      }
    }
    // The writer must let go of the image before FreeResult below can give it back.
    writer.Close(nullptr);
    if (outRect) {
      outRect->Set(r.left, r.top, r.right, r.top + written);
      if (st != 0 && written > 0) st = 0;
    }
    if (st != 0) FreeResult();
  }
  CloseSequentialRead();
  ReleaseProgress();
  return st;
}

void RavEImageServer::ReleaseRenderedTccb() { FreeResult(); }

// --- Regions, cache ids, shared image ----------------------------------------------------

int16_t RavEImageServer::SetValidRegion(const RavERegion* region) {
  // Two points or fewer enclose no area, so they count as no region.
  if (!region || region->GetCount() <= 2) {
    m_validRegion.SetObject(nullptr);
    return 0;
  }
  RavERegion* copy = region->Clone();
  // A clone with a different number of points is treated as incomplete. The region held so far
  // stays in force.
  if (!copy || copy->GetCount() != region->GetCount()) {
    delete copy;
    return -1;
  }
  m_validRegion.SetObject(copy);
  return 0;
}

int16_t RavEImageServer::GetValidRegionCopy(RavERegion* out) {
  if (!out) return -1;
  // The local container keeps its own hold on the region while the points are copied out.
  RavZObjContainer<RavERegion> held(m_validRegion);
  if (RavERegion* r = held.GetObject()) {
    *out = *r;
  } else {
    // The cast gives the null pointer the list type, which selects the matching SetPoints; a null
    // list empties the region.
    out->SetPoints(static_cast<const RavZListTemplate<RavZVector2>*>(nullptr));
  }
  return 0;
}

int16_t RavEImageServer::CompareSource(RavEImageServer* /*other*/, int32_t /*mode*/) { return -1; }

int16_t RavEImageServer::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  // Ids set by SetCacheKeyIds take priority. A null key falls through to the failure path even
  // when ids are set.
  if (m_cacheKey.IsSet() && key) {
    key->m_first.m_state = m_cacheKey.m_first.m_state;
    key->m_second.m_state = m_cacheKey.m_second.m_state;
    if (key2) {
      key2->m_first.m_state = 0;
      key2->m_second.m_state = 0;
    }
    if (rect) rect->SetEmpty();
    return 0;
  }
  if (GetClassID() != RAVE_CLASSID_TCCB) {
    RavZString text;
    // Dump is virtual, so on a filter the text also names the stages in front of it.
    Dump(&text);
    RavZDebugTrace("RavEImageServer::GetCacheManKey() を派生してコーディングしてください。\n%s",
                   static_cast<const char*>(text));
  }
  return -1;
}

int16_t RavEImageServer::SetCacheKeyIds(const RavZCacheManKey* key) {
  if (key && key->IsSet()) {
    m_cacheKey.m_first.m_state = key->m_first.m_state;
    m_cacheKey.m_second.m_state = key->m_second.m_state;
  } else {
    // Zeroed ids make GetCacheManKey answer -1 again.
    m_cacheKey.m_first.m_state = 0;
    m_cacheKey.m_second.m_state = 0;
  }
  return 0;
}

namespace {

// The 4-byte image a bitmap of the stage's output shows: a 4-byte copy is
// taken as it is when its levels are 0 and 255; an 8-byte copy whose three
// colour channels share one black and one white level is converted through
// a level curve (the fourth channel with its own levels).  Null for every
// other case; the copy stays the caller's.
RavZTccb* LevelledImage(RavZTccb* copy, const RavZChannelInfo& black, const RavZChannelInfo& white) {
  if (copy->GetBytesPerPixel() == 4) {
    // No conversion happens for 4-byte pixels, so any other level range cannot be shown and gives
    // null.
    const bool plain = black.ch[0] == 0 && black.ch[1] == 0 && black.ch[2] == 0 && white.ch[0] == 255 &&
                       white.ch[1] == 255 && white.ch[2] == 255;
    return plain ? copy : nullptr;
  }
  if (copy->GetBytesPerPixel() != 8) return nullptr;
  // One input curve serves all three colour channels, so their levels must be equal.
  if (black.ch[1] != black.ch[0] || black.ch[2] != black.ch[0] || white.ch[1] != white.ch[0] ||
      white.ch[2] != white.ch[0])
    return nullptr;
  // A level range of no width has no curve.
  if (white.ch[0] <= black.ch[0]) return nullptr;
  RavZTransferCurveSet curves;
  if (curves.SetInputCurve(1.0, black.ch[0], white.ch[0], 0, 255) != 0) return nullptr;
  // The fourth channel gets a curve only when its range has a width; otherwise the set keeps what
  // it was built with.
  if (white.ch[3] > black.ch[3] && curves.SetFourthCurve(black.ch[3], white.ch[3], 0, 255) != 0) return nullptr;
  RavZTccbConvert64to32 converter;
  if (converter.SetCurveSet(&curves) != 0) return nullptr;
  RavZTccb* converted = converter.NewTarget(copy);
  if (converted == nullptr) return nullptr;
  const RavZRect valid = copy->GetValidRect();
  RavZRect written;
  // An empty valid rectangle skips the conversion and still returns the new image. On failure only
  // the new image is released here.
  if (!valid.IsEmpty() && converter.Convert(copy, converted, valid, &written) != 0) {
    RavZReleaseTccb(converted);
    return nullptr;
  }
  return converted;
}

}  // namespace

RavZBSBitmap* RavEImageServer::MakeTccbImage(const RavZRect* rect, RavETccbProcessor* processor,
                                              RavZProgress* parent) {
  // No outRect is passed, so a cancelled or partial render counts as a failure and yields no
  // bitmap.
  if (RenderToTccb(rect, parent, nullptr) != 0) return nullptr;
  RavZBSBitmap* result = nullptr;
  RavZTccb* rendered = GetTccb();
  RavZTccb* copy = nullptr;
  // The bitmap needs an image of its own, because the rendered one is freed at the end of this
  // method.
  if (rendered) copy = rect ? rendered->CreateCopyRect(*rect, -1, 0, nullptr) : rendered->Clone(-1, 0, nullptr);
  if (copy && processor && processor->Process(copy, parent) != 0) {
    RavZReleaseTccb(copy);
    copy = nullptr;
  }
  if (copy) {
    RavZChannelInfo black{};
    RavZChannelInfo white{};
    GetChannelBlack(&black);
    GetChannelInfo(&white);
    // Read before the copy can be released below; the bitmap's zoom mapping needs its corner.
    const RavZRect valid = copy->GetValidRect();
    RavZTccb* image = LevelledImage(copy, black, white);
    // LevelledImage returns the copy itself, a new image or null; in the last two cases the copy
    // is no longer needed.
    if (image != copy) RavZReleaseTccb(copy);
    if (image) {
      RavFBSBitmap* bitmap = RavXTccbHost::NewBitmap(image, 4, nullptr, 0, 0, nullptr);
      if (bitmap == nullptr) {
        // Without a bitmap nothing else holds the image. On success it stays with the bitmap and
        // must not be released here.
        RavZReleaseTccb(image);
      } else {
        bitmap->SetZoom(RavZZoomMapping(1.0, valid.left, valid.top), nullptr);
        result = bitmap;
      }
    }
  }
  ReleaseRenderedTccb();
  return result;
}

int16_t RavEImageServer::SetAuxiliaryImageRequest(bool request) {
  m_auxiliaryRequest = request ? 1 : 0;
  return 0;
}

int16_t RavEImageServer::AttachTccb(const RavZObjContainer<RavZTccb>& container) {
  if (!container) return -1;
  // This image is separate from m_resultTccb, so FreeResult and a new render leave it alone.
  m_sharedTccb = container;
  return 0;
}

void RavEImageServer::DetachTccb() { m_sharedTccb.SetObject(nullptr); }

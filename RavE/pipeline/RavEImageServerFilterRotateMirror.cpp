// Rotate and mirror: settings and their normalisation, point and rectangle
// mappings between output and source, and the transform of a rendered
// source image.
#include "RavE/pipeline/RavEImageServerFilterRotateMirror.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "fastdevelop/RavFBase.h"
#include "fastdevelop/RavFTccbZoom.h"

namespace {

// Angle and mirror of the orientation codes 1..8.
struct Turn {
  // Clockwise degrees. The mirror swaps left and right and comes before the turn; the mappings
  // below rely on that order.
  int32_t angle;
  bool mirror;
};
// Indexed directly by the code, so entry 0 is a filler. CodeOf is the inverse: code 7 reads as 90
// mirrored, and 90 mirrored gives 7 again.
constexpr Turn kTurns[9] = {{0, false},   {0, false},  {0, true},    {180, false}, {180, true},
                            {270, true},  {90, false}, {90, true},   {270, false}};

// Codes 5 to 8 are exactly the quarter turns, so callers test for code >= 5 to learn whether width
// and height are exchanged. Angles other than those listed give -1; -90 is taken as 270.
int32_t CodeOf(int32_t angle, bool mirror) {
  switch (angle) {
    case 0:
      return mirror ? 2 : 1;
    case 180:
      return mirror ? 4 : 3;
    case 90:
      return mirror ? 7 : 6;
    case 270:
    case -90:
      return mirror ? 5 : 8;
    default:
      return -1;
  }
}

// The rectangle mirrored about the reference's vertical centre line.
RavZRect MirrorRect(const RavZRect& r, const RavZRect& ref) {
  // Right and bottom edges are exclusive, so the edges swap without a -1: in a reference of 0 to
  // 100, a rectangle of 10 to 30 becomes 70 to 90. The sum is 64 bits wide so that it cannot
  // overflow before it is saturated.
  const int64_t sum = static_cast<int64_t>(ref.left) + ref.right;
  return RavZRect(RavZTccbSaturate(sum - r.right), r.top, RavZTccbSaturate(sum - r.left), r.bottom);
}

// The turn of the fast library runs against the stage's clockwise sense.
int32_t LibraryAngle(int32_t clockwise) { return (360 - clockwise) % 360; }

// Integer halves, so an odd size loses its half pixel. The rectangle mappings turn both the
// rectangle and the reference about this same point and then line up the corners, so the choice of
// centre drops out.
RavZPoint CentreOf(const RavZRect& ref) { return RavZPoint(ref.left + ref.Width() / 2, ref.top + ref.Height() / 2); }

}  // namespace

RavEImageServerFilterRotateMirror::~RavEImageServerFilterRotateMirror() {
  delete m_outputInfo;
  m_outputInfo = nullptr;
}

// --- Settings ---------------------------------------------------------------------------

bool RavEImageServerFilterRotateMirror::Normalise(int32_t angle, bool mirror, bool flip) {
  // A top-to-bottom flip equals a mirror followed by a half turn, so it is folded into the other
  // two settings: 90 with flip becomes 270 mirrored, and mirror with flip cancels to a plain half
  // turn. The sum is 64 bits wide because angle + 180 can exceed 32 bits.
  int64_t a = static_cast<int64_t>(angle) + (flip ? 180 : 0);
  a %= 360;
  // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 here.
  if (a < 0) a += 360;
  // Refused before either effective field is written, so a bad angle leaves the previous state
  // whole.
  if (a % 90 != 0) return false;
  m_effectiveAngle = static_cast<int32_t>(a);
  m_effectiveMirror = mirror != flip;
  return true;
}

int16_t RavEImageServerFilterRotateMirror::SetAngle(int32_t degrees) {
  // Normalise runs before the field is stored, so a refused angle changes nothing. The angle is
  // kept as given, and only the effective angle is reduced to 0..270.
  if (!Normalise(degrees, m_mirror, m_flip)) return -1;
  m_angle = degrees;
  // An explicit setting ends the following of the source's orientation; SetMirror and SetFlip do
  // the same.
  m_follow = false;
  return 0;
}

int16_t RavEImageServerFilterRotateMirror::SetMirror(bool mirror) {
  if (!Normalise(m_angle, mirror, m_flip)) return -1;
  m_mirror = mirror;
  m_follow = false;
  return 0;
}

int16_t RavEImageServerFilterRotateMirror::SetFlip(bool flip) {
  if (!Normalise(m_angle, m_mirror, flip)) return -1;
  m_flip = flip;
  m_follow = false;
  return 0;
}

int16_t RavEImageServerFilterRotateMirror::SetFollowOrientation(bool follow) {
  // Nothing is recomputed here. The flag is read when the next source is set.
  m_follow = follow;
  return 0;
}

int16_t RavEImageServerFilterRotateMirror::SetScale(double x, const double* y) {
  // MapRectToSource divides by x, so a value next to zero is refused. Negative factors pass, and a
  // null y applies x to both axes.
  if (std::fabs(x) <= 1e-10) return -1;
  m_scaleX = x;
  m_scaleY = y ? *y : x;
  return 0;
}

int16_t RavEImageServerFilterRotateMirror::SetInterpolation(int32_t code) {
  m_interpolation = code;
  return 0;
}

int32_t RavEImageServerFilterRotateMirror::GetOrientationCode() {
  // Describes the settings as given, not the effective ones: a set flip answers -1, and so does an
  // angle of 360, although it renders like 0.
  if (m_flip) return -1;
  return CodeOf(m_angle, m_mirror);
}

int16_t RavEImageServerFilterRotateMirror::SetOrientationCode(int32_t code) {
  if (code < 1 || code > 8) return -1;
  SetAngle(kTurns[code].angle);
  SetMirror(kTurns[code].mirror);
  // The flip must be cleared, or it would alter the effective turn and make GetOrientationCode
  // answer -1. This last call also normalises the final combination, replacing what the two calls
  // before it computed with the old flip.
  SetFlip(false);
  return 0;
}

int32_t RavEImageServerFilterRotateMirror::GetEffectiveCode() const {
  // Unlike GetOrientationCode this includes the flip: angle 0 with only the flip set is 180
  // mirrored, code 4.
  return CodeOf(m_effectiveAngle, m_effectiveMirror);
}

bool RavEImageServerFilterRotateMirror::IsIdentity() const {
  // Tests the effective values, so 180 with both mirror and flip... counts as no turn at all. The
  // scales must equal 1.0 exactly.
  return m_effectiveAngle == 0 && !m_effectiveMirror && m_scaleX == 1.0 && m_scaleY == 1.0;
}

// --- Source, information, key, region ------------------------------------------------------

int16_t RavEImageServerFilterRotateMirror::SetSourceRaw(RavEImageServer* source) {
  const int16_t st = RavEImageServerFilterTccb::SetSourceRaw(source);
  if (st != 0 || !source || !m_follow) return st;
  RavEImageInfo* info = source->GetImageInfo();
  if (!info) return st;
  // Combines the orientation recorded with the source and the stage's own setting into one code. A
  // result outside 1..8 leaves the settings alone.
  const int32_t code = RavZTiffExifBasicFunctions::ComposeOrientation(info->GetOrientation(), GetOrientationCode());
  if (code >= 1 && code <= 8) {
    SetOrientationCode(code);
    // SetOrientationCode goes through the setters, which clear the flag, so it is set again to
    // keep following later sources.
    m_follow = true;
  }
  return st;
}

RavEImageInfo* RavEImageServerFilterRotateMirror::GetImageInfo() {
  RavEImageInfo* source = GetSourceImageInfo();
  if (!source) return nullptr;
  if (!m_outputInfo) {
    // The stage owns this copy and deletes it in the destructor. Later calls refresh the same
    // object from the source, so a pointer handed out earlier sees its contents change.
    m_outputInfo = source->Clone();
    if (!m_outputInfo) return nullptr;
  } else if (m_outputInfo != source) {
    m_outputInfo->Assign(*source);
  }
  m_outputInfo->SetValue4(GetEffectiveCode());
  return m_outputInfo;
}

void RavEImageServerFilterRotateMirror::GetRegionInfo(RavZZoomMapping* out) {
  if (!out) return;
  RavEImageServerFilterTccb::GetRegionInfo(out);
  const RavZVector2 offset = out->GetOffset();
  double dx = offset.x;
  double dy = offset.y;
  // A zero offset has no direction to turn, so the base mapping stands.
  if (std::sqrt(dx * dx + dy * dy) < 1e-10) return;
  // Mirror first, then turn, as for points. An offset of (3, 1) at 90 degrees becomes (-1, 3);
  // mirrored as well, it becomes (-1, -3).
  if (m_effectiveMirror) dx = -dx;
  double tx = dx;
  double ty = dy;
  switch (m_effectiveAngle) {
    case 90:
      tx = -dy;
      ty = dx;
      break;
    case 180:
      tx = -dx;
      ty = -dy;
      break;
    case 270:
      tx = dy;
      ty = -dx;
      break;
    default:
      break;
  }
  if (out->GetScale() > 0) out->Set(out->GetScale(), RavZVector2(tx, ty));
}

int16_t RavEImageServerFilterRotateMirror::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2,
                                                          RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  RavZCacheManKey part;
  // The class id sets this stage's part apart from parts that other stages add with the same
  // numbers.
  part.AddInt32(RAVE_CLASSID_ROTATEMIRROR);
  part.AddDouble(m_angle);
  part.AddDouble(m_mirror ? 1.0 : 0.0);
  part.AddDouble(m_flip ? 1.0 : 0.0);
  part.AddDouble(m_follow ? 1.0 : 0.0);
  part.AddDouble(m_scaleX);
  part.AddDouble(m_scaleY);
  if (key) key->AddKey(part);
  // The second key counts only together with a filled rectangle. That rectangle arrives in source
  // coordinates and leaves in output coordinates.
  if (key2 && key2->IsSet() && rect && !rect->IsEmpty()) {
    key2->AddKey(part);
    RavZRect image, valid;
    GetSourceImageRect(&image);
    GetSourceValidRect(&valid);
    const RavZRect r = *rect;
    MapRectToOutput(rect, r, image, valid);
  }
  return 0;
}

// --- Points and rectangles --------------------------------------------------------------------

_RAVZVECTOR2* RavEImageServerFilterRotateMirror::MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (!out) return out;
  RavZRect ref;
  GetSourceImageRect(&ref);
  const double L = ref.left, T = ref.top, R = ref.right, B = ref.bottom;
  double x = point.x;
  const double y = point.y;
  // Points name pixels, so the last column is R - 1 and mirroring needs the -1 that rectangle
  // edges do not. The turned image keeps its top left corner at (L, T): in an image of 0, 0, 100,
  // 50 the point (10, 20) at 90 degrees lands on (29, 10).
  if (m_effectiveMirror) x = L + R - 1 - x;
  switch (m_effectiveAngle) {
    case 90:
      *out = _RAVZVECTOR2{L + B - 1 - y, T + x - L};
      break;
    case 180:
      *out = _RAVZVECTOR2{R - 1 - (x - L), B - 1 - (y - T)};
      break;
    case 270:
      *out = _RAVZVECTOR2{L + y - T, T + R - 1 - x};
      break;
    default:
      *out = _RAVZVECTOR2{x, y};
      break;
  }
  return out;
}

_RAVZVECTOR2* RavEImageServerFilterRotateMirror::MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) {
  if (!out) return out;
  RavZRect ref;
  GetSourceImageRect(&ref);
  const double L = ref.left, T = ref.top, R = ref.right, B = ref.bottom;
  const double x = point.x;
  const double y = point.y;
  _RAVZVECTOR2 p{x, y};
  // Inverse of MapPointToOutput: the turn is undone first and the mirror last. In an image of 0,
  // 0, 100, 50 at 90 degrees, (29, 10) goes back to (10, 20).
  switch (m_effectiveAngle) {
    case 90:
      p = _RAVZVECTOR2{L + y - T, B - 1 - (x - L)};
      break;
    case 180:
      p = _RAVZVECTOR2{R - 1 - (x - L), B - 1 - (y - T)};
      break;
    case 270:
      p = _RAVZVECTOR2{R - 1 - (y - T), T + x - L};
      break;
    default:
      break;
  }
  if (m_effectiveMirror) p.x = L + R - 1 - p.x;
  *out = p;
  return out;
}

RavZRect* RavEImageServerFilterRotateMirror::MapRectToOutput(RavZRect* out, const RavZRect& sourceRect,
                                                             const RavZRect& sourceImageRect,
                                                             const RavZRect& /*sourceValidRect*/) {
  if (!out) return out;
  if (IsIdentity()) {
    *out = sourceRect;
    return out;
  }
  const RavZRect& ref = sourceImageRect;
  RavZRect r = m_effectiveMirror ? MirrorRect(sourceRect, ref) : sourceRect;
  const RavZPoint centre = CentreOf(ref);
  const int32_t angle = LibraryAngle(m_effectiveAngle);
  r = RavFRotateRect(r, centre, angle);
  const RavZRect turnedRef = RavFRotateRect(ref, centre, angle);
  // Turning about the centre moves the corner of a non-square image. This shift puts the turned
  // reference's top left corner back where the reference had it.
  r.Offset(ref.left - turnedRef.left, ref.top - turnedRef.top);
  // The scale acts on absolute coordinates, not on distances from the image corner, and the cast
  // cuts toward zero: 15 at scale 0.5 becomes 7.
  r.left = static_cast<int32_t>(r.left * m_scaleX);
  r.right = static_cast<int32_t>(r.right * m_scaleX);
  r.top = static_cast<int32_t>(r.top * m_scaleY);
  r.bottom = static_cast<int32_t>(r.bottom * m_scaleY);
  *out = r;
  return out;
}

RavZRect* RavEImageServerFilterRotateMirror::MapRectToSource(RavZRect* out, const RavZRect& outputRect,
                                                             const RavZRect& sourceImageRect,
                                                             const RavZRect& /*sourceValidRect*/) {
  if (!out) return out;
  if (IsIdentity()) {
    *out = outputRect;
    return out;
  }
  const RavZRect& ref = sourceImageRect;
  // Undo the scale (covering the output rectangle), the move, the turn and
  // the mirror.
  RavZRect r(static_cast<int32_t>(std::floor(outputRect.left / m_scaleX)),
             static_cast<int32_t>(std::floor(outputRect.top / m_scaleY)),
             static_cast<int32_t>(std::ceil(outputRect.right / m_scaleX)),
             static_cast<int32_t>(std::ceil(outputRect.bottom / m_scaleY)));
  const RavZPoint centre = CentreOf(ref);
  const RavZRect turnedRef = RavFRotateRect(ref, centre, LibraryAngle(m_effectiveAngle));
  // The forward move with its sign reversed; it has to precede the turn back, which expects the
  // rectangle where the centre turn had left it.
  r.Offset(turnedRef.left - ref.left, turnedRef.top - ref.top);
  // The library turns the other way, so passing the stage's angle unchanged is already the reverse
  // turn.
  r = RavFRotateRect(r, centre, m_effectiveAngle);
  if (m_effectiveMirror) r = MirrorRect(r, ref);
  *out = r;
  return out;
}

// --- Transform ----------------------------------------------------------------------------------

void RavEImageServerFilterRotateMirror::WidenRenderRect(RavZRect* sourceRect, const RavZRect& sourceImageRect) {
  // Only codes 5 to 8 exchange rows and columns. For them the rectangle grows to the full image
  // width while its rows stay: columns 10 to 30 of a 0 to 100 image become 0 to 100.
  if (!sourceRect || sourceRect->IsEmpty() || GetEffectiveCode() < 5) return;
  sourceRect->left = std::min(sourceRect->left, sourceImageRect.left);
  sourceRect->right = std::max(sourceRect->right, sourceImageRect.right);
}

RavZTccb* RavEImageServerFilterRotateMirror::TransformTccb(RavZTccb* sourceImage, const RavZRect& outputRect,
                                                           const RavZRect& sourceImageRect,
                                                           const RavZRect& sourceValidRect) {
  if (!sourceImage) return nullptr;
  RavZRect s;
  MapRectToSource(&s, outputRect, sourceImageRect, sourceValidRect);
  // The method holds one working image at a time: each step builds a target, frees current and
  // puts the target in its place. The last one goes to the caller, and sourceImage is not freed
  // here.
  RavZTccb* current = sourceImage->Clone(-1, 0, nullptr);
  if (!current) return nullptr;

  if (m_scaleX != 1.0 || m_scaleY != 1.0) {
    const RavZRect scaled(static_cast<int32_t>(s.left * m_scaleX), static_cast<int32_t>(s.top * m_scaleY),
                          static_cast<int32_t>(s.right * m_scaleX), static_cast<int32_t>(s.bottom * m_scaleY));
    RavZTccb* target = current->CreateLike(-1, 0, nullptr);
    int16_t status = -1;
    if (!target || !RavFTccbZoom::StretchTransfer(current, s, target, scaled, m_interpolation, nullptr, nullptr,
                                                  &status)) {
      // An unscaled image under the scaled geometry would be wrong pixels.
      if (target) target->Free();
      current->Free();
      return nullptr;
    }
    current->Free();
    current = target;
    // From here on s is in scaled pixels, the coordinates the turn reads from.
    s = scaled;
  }

  if (m_effectiveMirror || m_effectiveAngle != 0) {
    const int32_t code = GetEffectiveCode();
    const bool exchanged = code >= 5;
    // With exchanged axes a source line becomes an output column, so a 40 by 20 rectangle needs a
    // 20 by 40 output. On a mismatch no target is made and the method answers null.
    const bool sizesMatch = exchanged ? (s.Width() == outputRect.Height() && s.Height() == outputRect.Width())
                                      : (s.Width() == outputRect.Width() && s.Height() == outputRect.Height());
    const int32_t pixel = current->GetBytesPerPixel();
    const int64_t lineBytes = static_cast<int64_t>(s.Width()) * pixel;
    RavZTccb* target = sizesMatch && !s.IsEmpty() ? current->CreateLike(-1, 0, nullptr) : nullptr;
    RavZBuffer<uint8_t> line;
    RavZTccbLineAccess reader;
    RavZTccbLineAccess writer;
    // The order matters: the 64-bit line size is checked before it is narrowed for Alloc, and the
    // accesses open only once target and buffer exist.
    bool ok = target && target->GetBytesPerPixel() == pixel && lineBytes > 0 && lineBytes <= INT32_MAX &&
              line.Alloc(static_cast<int32_t>(lineBytes), true) && reader.Open(current, 1, false, &s, true) == 0 &&
              writer.Open(target, code, true, &outputRect, true) == 0;
    // Lines are read top to bottom unchanged; the writer, opened with the orientation code, places
    // them turned. The first failure ends the loop.
    for (int32_t y = s.top; ok && y < s.bottom; ++y)
      ok = reader.GetLine(line.GetData()) == 0 && writer.PutLine(line.GetData()) == 0;
    // Both accesses are closed on success and failure alike, before the images they work on are
    // freed.
    reader.Close(nullptr);
    writer.Close(nullptr);
    current->Free();
    if (!ok) {
      // An unturned image under the turned geometry would be wrong pixels.
      if (target) target->Free();
      return nullptr;
    }
    current = target;
  }
  return current;
}

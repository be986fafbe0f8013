/*
 * Provides engine-wide helpers that share no state except one lazily made white-balance target.
 * The measurement functions build on each other: the click white balance and click exposure both
 * average a small rectangle through a front end and then turn the three means into gains or a
 * factor. The preview functions do likewise, with the layered preview aligning its stages before
 * it fills an object from the common factory. Status functions answer 0 on success, and most
 * results are written only once everything before them has succeeded.
 */
#include "RavE/manager/RavEProcessServices.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "RavE/manager/RavEBSPreview.h"
#include "RavE/manager/RavEGlobalCaches.h"
#include "fastdevelop/RavFBSBitmap.h"
#include "host/RavXTccbHost.h"
#include "RavE/pipeline/RavEICCProfile.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerFilterEnds.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThread.h"
#include "RavZ/color/RavZColorHSV.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZVector3.h"

namespace {

RavZObjContainer<RavEWBTargetCalc>& WBTargetContainer() {
  static auto* c = new RavZObjContainer<RavEWBTargetCalc>;
  return *c;
}

// The lock under which the target object is made once.
RavZSemaphoreXSpin& WBTargetLock() {
  static auto* lock = new RavZSemaphoreXSpin;
  return *lock;
}
constexpr char kWBTargetLockFile[] = "RavEProcessServices";

// Measurement limits: the widest rectangle, and the level from which a
// channel counts as clipped.
constexpr int64_t kMaxMeasureWidth = 256;
constexpr uint16_t kClipLevel = 62965;

}  // namespace

int16_t RavEGetWBTargetCalc(RavZObjContainer<RavEWBTargetCalc>* container) {
  if (container == nullptr) return -1;
  // The lock spans both the test and the creation, so two first callers cannot each make a target.
  RavZSemaphoreXSpinLock guard(&WBTargetLock(), __LINE__, kWBTargetLockFile);
  RavZObjContainer<RavEWBTargetCalc>& held = WBTargetContainer();
  if (!held) {
    RavEWBTargetCalc* target = new (std::nothrow) RavEWBTargetCalc;
    if (target == nullptr) return -1;
    // The local container owns the target before Setup runs, so a failed Setup drops it. The
    // shared container is still empty then, and the next call tries again.
    RavZObjContainer<RavEWBTargetCalc> fresh(target);
    if (target->Setup() != 0) return -1;
    held = fresh;
  }
  *container = held;
  return 0;
}

// Leaves the shared container empty, so a later RavEGetWBTargetCalc builds and sets up a new
// target.
void RavEReleaseWBTargetCalc() { WBTargetContainer().SetObject(nullptr); }

void RavEClearICCProfileCache() { RavEDeleteICCProfileFiles(); }

int16_t RavEResetThreadPriority(const uint16_t* state) {
  if (state == nullptr || state[0] != 0) return 0;
  return RavYSetCurrentThreadPriority(RAVY_PRIORITY_CLASS_NORMAL);
}

int16_t RavELookup3DMapping(RavZObjContainer<RavZColor3DMapping>* container, int32_t /*id*/) {
  if (container == nullptr) return -1;
  // No 3-D colour-map manager is ever installed.
  return -1;
}

int16_t RavE::Search3DMapping(RavZObjContainer<RavZColor3DMapping>* container, const int32_t* ids) {
  if (container == nullptr || ids == nullptr || ids[0] == 0) return -1;
  RavZObjContainer<RavZColor3DMapping> combined;
  int16_t status = -1;
  for (const int32_t* id = ids; *id != 0; ++id) {
    RavZObjContainer<RavZColor3DMapping> found;
    status = RavELookup3DMapping(&found, *id);
    if (status != 0) return status;
    if (!found) return -1;
    if (!combined) {
      // The first mapping is taken as it is. For ids {a, b, 0} there is one multiplication, with
      // b's mapping as first operand and a's as second.
      combined = found;
      continue;
    }
    auto* product = new (std::nothrow) RavZColor3DMapping(combined->GetMaximum());
    if (product == nullptr) return -1;
    // The product is a separate object because the accumulated mapping is still an operand of Mul;
    // it replaces that mapping only after Mul succeeds.
    RavZObjContainer<RavZColor3DMapping> next(product);
    {
      RAVY_PERFORMANCE_SCOPE("RavE::Search3DMapping() : RavZColor3DMapping::Mul() にかかる時間");
      status = product->Mul(*found.GetObject(), *combined.GetObject());
    }
    if (status != 0) return status;
    combined = next;
  }
  // Reached only when every lookup and multiplication succeeded, so a failure leaves the caller's
  // container untouched.
  if (combined) *container = combined;
  return status;
}

RavZBSBitmap* RavENewBSBitmap(RavZTccb* tccb) {
  // Only over a given image: this service never makes one.
  if (tccb == nullptr) return nullptr;
  return RavXTccbHost::NewBitmap(tccb, 4, nullptr, 0, 0, nullptr);
}

RavZObjContents* RavENewBSPreview() { return RavENewPipelinePreview(); }

RavEBSPreview* RavENewPipelinePreview() {
  RavEBSPreview* preview = new (std::nothrow) RavEBSPreview;
  // The switch is read once, at creation; changing it later does not alter previews already made
  // here.
  if (preview && RavEGetPreviewCacheSwitch()) preview->SetGlobalCache(&RavEGetGlobalPreviewCache());
  return preview;
}

int16_t RavEMakeLayeredPreview(RavZObjContainer<RavZObjContents>* preview, RavEServerContainer* stages,
                               int32_t count) {
  if (!preview || !stages || count <= 0) return -1;
  RavZBuffer<RavZObjContainer<RavEImageServer>> levels;
  if (!levels.AllocWithRetry(count, true, -1)) return -1;
  for (int32_t i = 0; i < count; ++i) levels.GetData()[i] = stages[i];
  // A level whose stage does not tell its reduction gets the mapping that
  // lays its valid rectangle onto level 0's.
  RavEImageServer* first = levels.GetData()[0].GetObject();
  if (first) {
    RavZRect v0;
    first->GetValidRect(&v0);
    RavZZoomMapping m0;
    first->GetRegionInfo(&m0);
    // Level 0's valid rectangle after its own mapping is the common frame onto which the other
    // levels are laid.
    const RavZRect base = m0.MapRect(v0);
    for (int32_t i = 1; i < count; ++i) {
      RavEImageServer* stage = levels.GetData()[i].GetObject();
      if (!stage) continue;
      RavZZoomMapping mk;
      stage->GetRegionInfo(&mk);
      RavZRect vk;
      stage->GetValidRect(&vk);
      // A scale different from level 0's means the stage has told its own reduction and keeps it.
      // The empty tests also keep the division by vk.Width() away from zero.
      if (mk.GetScale() != m0.GetScale() || vk.IsEmpty() || base.IsEmpty()) continue;
      // The widths alone set the scale for both axes. With base.left 100 and width 4000, and
      // vk.left 10 and width 1000, the scale is 4 and the x offset 100 - 40 = 60, so 10 lands on
      // 10 * 4 + 60 = 100.
      const double scale = static_cast<double>(base.Width()) / vk.Width();
      const RavZVector2 offset(base.left - vk.left * scale, base.top - vk.top * scale);
      // This changes the caller's stage itself, not a copy, so the new mapping stays even if a
      // later step fails.
      if (stage->SetRegionInfo(RavZZoomMapping(scale, offset)) != 0) return -1;
    }
  }
  RavEBSPreview* made = RavENewPipelinePreview();
  if (!made) return -1;
  RavZObjContainer<RavZObjContents> held(made);
  if (made->SetLevels(levels.GetData(), count) != 0) return -1;
  *preview = held;
  return 0;
}

// --- point measurements ----------------------------------------------------------------

int16_t RavEMeasureAverageRGB(RavZVector3* result, RavEImageServer* source, const RavZPoint& point, int32_t w,
                              int32_t h) {
  if (source == nullptr || result == nullptr) return -1;
  // The rectangle in 64 bits, then clipped to the source's valid one.
  const int64_t left = int64_t{point.x} - w / 2;
  const int64_t top = int64_t{point.y} - h / 2;
  // For point.x = 10 and w = 5, left is 8 and right is 13, which centres the point; w = 4 gives 8
  // to 12, with one more pixel before the point than after it.
  const int64_t right = left + w;
  const int64_t bottom = top + h;
  RavZRect valid;
  source->GetValidRect(&valid);
  // Clamping all four edges collapses a rectangle that lies wholly outside to zero size: with a
  // valid range of 0 to 100, edges 120 and 130 both become 100 and the next test rejects it.
  RavZRect rect(static_cast<int32_t>(std::clamp<int64_t>(left, valid.left, valid.right)),
                static_cast<int32_t>(std::clamp<int64_t>(top, valid.top, valid.bottom)),
                static_cast<int32_t>(std::clamp<int64_t>(right, valid.left, valid.right)),
                static_cast<int32_t>(std::clamp<int64_t>(bottom, valid.top, valid.bottom)));
  if (rect.IsEmpty() || rect.Width() > kMaxMeasureWidth) return -1;

  RavEImageServerFilterFrontEnd front;
  if (front.SetOutputDepth(48) != 0 || front.SetChannelBits(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF) != 0 ||
      front.SetSourceRaw(source) != 0) {
    return -1;
  }
  // Three 16-bit values per pixel, matching the 48-bit output depth set above.
  std::vector<uint16_t> line(static_cast<size_t>(rect.Width()) * 3);
  if (front.OpenSequentialRead(&rect, nullptr) != 0) return -1;
  // 64 bits are needed: a 32-bit sum could overflow after about 68,000 bright pixels, which
  // 256-pixel rows reach in 267 lines.
  uint64_t sums[3] = {0, 0, 0};
  uint64_t count = 0;
  int16_t status = 0;
  for (int32_t y = rect.top; y < rect.bottom && status == 0; ++y) {
    status = front.GetLine(line.data());
    // Breaks instead of returning, so that the sequential read opened above is still closed.
    if (status != 0) break;
    for (int32_t x = 0; x < rect.Width(); ++x) {
      const uint16_t* p = &line[static_cast<size_t>(x) * 3];
      // One clipped channel drops the whole pixel, since its true value is unknown and would skew
      // the ratios between the channels.
      if (p[0] >= kClipLevel || p[1] >= kClipLevel || p[2] >= kClipLevel) continue;
      sums[0] += p[0];
      sums[1] += p[1];
      sums[2] += p[2];
      ++count;
    }
  }
  front.CloseSequentialRead();
  // A count of zero means every pixel was clipped; it must stop here, before the division by n.
  if (status != 0 || count == 0) return -1;
  const double n = static_cast<double>(count) * 65535.0;
  result->x = static_cast<double>(sums[0]) / n;
  result->y = static_cast<double>(sums[1]) / n;
  result->z = static_cast<double>(sums[2]) / n;
  return 0;
}

int16_t RavECalcClickWB(RavEImageServer* source, const RavZPoint& point, double targetHue, double* gain1,
                        double* gain2, int32_t w, int32_t h) {
  if (gain1 == nullptr || gain2 == nullptr) return -1;
  RavZVector3 m;
  const int16_t status = RavEMeasureAverageRGB(&m, source, point, w, h);
  if (status != 0) return status;
  // The measured means become divisors below. The limit is about 328 on the 16-bit scale.
  if (m.x <= 0.005 || m.y <= 0.005 || m.z <= 0.005) return -1;
  double g1 = 0;
  double g2 = 0;
  if (targetHue < 0) {
    // Both gains bring their channel to channel 1's level: means of 0.2, 0.4 and 0.5 give g1 = 0.4
    // / 0.5 = 0.8 and g2 = 0.4 / 0.2 = 2.
    g1 = m.y / m.z;
    g2 = m.y / m.x;
  } else {
    double hue = 0, saturation = 0, value = 0;
    RavZColorBGRToHSV(m.x, m.y, m.z, &hue, &saturation, &value);
    double c0 = 0, c1 = 0, c2 = 0;
    RavZColorHSVToBGR(targetHue, saturation, value, &c0, &c1, &c2);
    // A strongly saturated target hue can leave channel 1 near zero, and both gains divide by it.
    if (c1 <= 0.001) return -1;
    // Chosen so that m.z * g1 relates to m.y as c2 does to c1; g2 does the same for channel 0.
    g1 = c2 * m.y / (c1 * m.z);
    g2 = c0 * m.y / (c1 * m.x);
  }
  // Image information is optional here: without it the gains stay unscaled, whereas
  // RavECalcClickExposure fails.
  if (RavEImageInfo* info = source->GetImageInfo()) {
    double f1 = 1.0, f2 = 1.0;
    info->GetFactors(&f1, &f2);
    g1 *= f1;
    g2 *= f2;
  }
  *gain1 = g1;
  *gain2 = g2;
  return 0;
}

int16_t RavECalcClickExposure(RavEImageServer* source, const RavZPoint& point, double* factor, int32_t w,
                              int32_t h) {
  RavZVector3 m;
  const int16_t status = RavEMeasureAverageRGB(&m, source, point, w, h);
  if (status != 0) return status;
  // The limit is 1/32 of full scale, stricter than for white balance, and bounds the factor at 32
  // times the level factor.
  if (m.x <= 0.03125 || m.y <= 0.03125 || m.z <= 0.03125) return -1;
  RavEImageInfo* info = source->GetImageInfo();
  // With a level factor of 0.8 and means of 0.1, 0.4 and 0.2, the result is 0.8 / 0.4 = 2.
  if (info == nullptr || factor == nullptr) return -1;
  *factor = info->GetFactor() / std::max({m.x, m.y, m.z});
  return 0;
}

// The chain builder's working state and the frame every stage group runs in.
//
// A pass of RavEDevelopISManager::Modify walks a fixed sequence of stage
// groups.  It carries the current source (the stage the next group takes as
// its source, starting with the input) and the rebuild flag (set by the first
// group that builds a stage anew or removes one, and from then on for the
// rest of the pass, so that every later group builds its stages anew and no
// stage stays linked to an upstream stage that was replaced).
//
// A group decides whether it is placed.  Not placed, it empties its
// containers (RavEGroupNotPlaced).  Placed, it keeps the stage its container
// holds when nothing it depends on changed and the rebuild flag is clear, or
// builds a new one (RavEPlaceStage); either way the stage becomes the current
// source.  A group that fails empties its containers before the pass ends,
// so that the next pass builds it, and everything after it, again.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEImageServerInput.h"
#include "RavZ/foundation/RavZChannelInfo.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContainer.h"

class RavBRawReadParam;
class RavERawInfo;
class RavYPerformanceProfiler;

// The profiler that counts the passes cut short because nothing changed
// ("RavEDevelopISManager::Modify() : 端折れた回数"); samples only while
// profiling is on.
RavYPerformanceProfiler& RavEModifyShortcutProfiler();

// --- Process-wide chain-builder switches ------------------------------------------------
// They start at 0 and nothing in the engine changes them; tests may.
struct RavEChainSwitches {
  // A scan-max stage after the 45-degree grid.
  static inline int32_t scanMax = 0;
  // The automatic-dodging gain map (its fan-out, its pass and its stage).
  static inline int32_t gainMap = 0;
  // Shading placed late (after the retouch stage) instead of after the raw
  // tone stage.
  static inline int32_t lateShading = 0;
};

// The gain map's working size: images at least this large develop their
// gain map at a reduction (1, 2 or 4) that keeps it near this size.
inline constexpr int32_t kRavEGainMapWorkWidth = 1024;
inline constexpr int32_t kRavEGainMapWorkHeight = 768;
// The reduction of the gain map of a width x height image: 1 below the
// working size or when the image is less than twice it (or both sides are
// below 769); else 2 when it is less than four times it (or both halves
// are below 769); else 4.
int32_t RavEGainMapReduction(int32_t width, int32_t height);

// --- Working state of one pass -------------------------------------------------------------
struct RavEDevelopPass {
  // What the pass was asked for.
  RavBRawReadParam* param = nullptr;  // the pass's record, defaults filled by the input
  uint8_t fullSize = 0;
  int32_t gainMapPass = 0;
  RavEImageServerInput* input = nullptr;
  RavERawInfo* raw = nullptr;  // the input's raw description (never null in a pass)

  // The running chain.
  RavEImageHolder source;  // the current source
  bool rebuild = false;

  // Start values.
  RavZChannelInfo levels{};   // channel levels: ch[0] blue, ch[1] green, ch[2] red
  double exposure = 1.0;      // exposure factor
  double cameraFactor = 1.0;  // the camera's exposure factor
  double cappedCamera = 1.0;  // at most 2 with the dodging flag
  double noCameraFactor = 1.0;
  double exposure2 = 1.0;     // the second exposure value
  double dodgingAmount = 0.0;
  double redGain = 1.0;
  double blueGain = 1.0;
  int32_t reduction = 1;  // the record's shrink value (1 when below 1)
  int32_t page = 0;
  bool fullDevelopment = true;  // page 0 and reduction 1
  bool dodging = false;         // the raw description's dodging flag
  bool rgbInput = false;        // the input delivers 48-bit RGB
  int32_t inputLayout = 1;      // the input's CFA layout
  // The developed picture's scale over the current sensor plane: 2 once a
  // dual-pixel source became one Bayer plane of a picture twice its size.
  int32_t planeScale = 1;

  // Colour limit: method and four values (-1, -1, -1, 0 unless method 2), and its byte.
  int32_t clMethod = 0;
  int32_t clValues[3] = {-1, -1, -1};
  double clExpand = 0.0;
  bool clByte = false;

  // The demosaic group, by position of the record's values.
  int32_t daMethod = 1000;
  int32_t daStrength = 100;      // 1st
  bool daByte = false;           // 2nd
  int32_t daPrePass = 150;       // 3rd
  int32_t daNoiseLength = 0;     // 4th
  int32_t daDCLevel = 0;         // 5th
  int32_t daBandLevel = 0;       // 6th: the band noise-reduction level
  int32_t daLayout = 128;        // 7th
  bool daBandSwitch = false;     // 8th
  int32_t daLowPass = 0;         // 9th: low-pass and noise-reduction level
  bool daColorMatrix = false;    // 10th

  double colorFactor[2] = {1.0, 1.0};
  double layoutDivisor = 1.0;
  bool colorFactorsPresent = false;
  RavZMatrix3 cmMatrix2;   // the record's second colour matrix (identity when unset)
  bool fineColor = false;  // fine-colour vectors active
  bool usm = false;
  int32_t usmStrength = 0;
  RavZMatrix3 wbMatrix;     // handed to the gain-and-matrix stage
  bool colorRatio = false;  // colour-noise ratios from the raw description

  // Optical-black offsets (raised to at least 0).
  double obOffsets[5] = {0, 0, 0, 0, 0};

  // Flags of the pass.
  bool defectsPlaced = false;
  bool tmcPlaced = false;
  bool layout45 = false;  // the 45-degree grid conversion was placed
  bool gainMatrixPlaced = false;
  bool spatialGainDone = true;
  bool nrPlaced = false;
  // The gain-map pass placed its gain-map stage: the chain ends there.
  bool gainMapPlaced = false;
  // The DC level of the colour-noise and band-noise groups (the DA value,
  // the camera's for -1; 0 where a path takes it as 0).
  int32_t dcLevel = 0;
};

// --- The frame ------------------------------------------------------------------------------

// A new stage of class T; null when it cannot be made.
template <class T>
T* RavENewStage() {
  try {
    return new T;
  } catch (...) {
    return nullptr;
  }
}

// Empties a container; true when it held a stage.
template <class T>
bool RavEEmptyStage(RavZObjContainer<T>& container) {
  if (!container) return false;
  container = static_cast<T*>(nullptr);
  return true;
}

// Not placed: every container is emptied, the rebuild flag set when one of
// them held a stage.  The current source stays.
template <class... C>
void RavEGroupNotPlaced(bool& rebuild, C&... containers) {
  int32_t removed = 0;
  ((removed += RavEEmptyStage(containers) ? 1 : 0), ...);
  if (removed != 0) rebuild = true;
}

// Ends a failing group: its containers are emptied and the status (never 0)
// is answered.
template <class... C>
int16_t RavEGroupFailed(int16_t status, C&... containers) {
  (RavEEmptyStage(containers), ...);
  return status != 0 ? status : -1;
}

// The frame of a placed stage (see RavEPlaceStage); sourceFirst links the
// new stage before configuring it.
template <class T, class Configure, class Remember>
int16_t RavEPlaceStageOrdered(bool sourceFirst, RavEImageHolder& source, bool& rebuild,
                              RavZObjContainer<T>& container, bool changed, Configure& configure,
                              Remember& remember, bool* built) {
  if (built) *built = false;
  if (container && !changed && !rebuild) {
    source = container.GetObject();
    return 0;
  }
  T* stage = RavENewStage<T>();
  container = stage;
  if (!stage) return -1;
  int16_t status = sourceFirst ? stage->SetSource(source) : configure(*stage);
  if (status == 0) status = sourceFirst ? configure(*stage) : stage->SetSource(source);
  if (status != 0) return RavEGroupFailed(status, container);
  remember();
  rebuild = true;
  if (built) *built = true;
  source = container.GetObject();
  return 0;
}

// Placed: the held stage is kept when its container holds one, `changed` is
// false and the rebuild flag is clear.  Otherwise a new T goes into the
// container, `configure` (T&) sets it up (its non-zero status fails), the
// stage takes the current source, `remember` () stores the values it was
// built with, and the rebuild flag is set.  Either way the stage becomes the
// current source.  On failure the container is emptied and the status (-1
// when no stage could be made) answered; the current source stays.  `built`
// tells whether a new stage was made.
template <class T, class Configure, class Remember>
int16_t RavEPlaceStage(RavEImageHolder& source, bool& rebuild, RavZObjContainer<T>& container, bool changed,
                       Configure&& configure, Remember&& remember, bool* built = nullptr) {
  return RavEPlaceStageOrdered(false, source, rebuild, container, changed, configure, remember, built);
}

// The same for a stage that needs its source before it can be configured
// (its set-up reads the source's geometry): SetSource comes first.
template <class T, class Configure, class Remember>
int16_t RavEPlaceLinkedStage(RavEImageHolder& source, bool& rebuild, RavZObjContainer<T>& container, bool changed,
                             Configure&& configure, Remember&& remember, bool* built = nullptr) {
  return RavEPlaceStageOrdered(true, source, rebuild, container, changed, configure, remember, built);
}

// The forms for a pass.
template <class T, class Configure, class Remember>
int16_t RavEPlaceStage(RavEDevelopPass& pass, RavZObjContainer<T>& container, bool changed, Configure&& configure,
                       Remember&& remember, bool* built = nullptr) {
  return RavEPlaceStageOrdered(false, pass.source, pass.rebuild, container, changed, configure, remember, built);
}
template <class T, class Configure, class Remember>
int16_t RavEPlaceLinkedStage(RavEDevelopPass& pass, RavZObjContainer<T>& container, bool changed,
                             Configure&& configure, Remember&& remember, bool* built = nullptr) {
  return RavEPlaceStageOrdered(true, pass.source, pass.rebuild, container, changed, configure, remember, built);
}

// The stage-group builders of the demosaic and output sides that share one
// procedure over several stage classes (the DC pairs, the three passes of
// the two colour-noise families, the two layout conversions), written once
// over the classes, and the pure decisions of those sides (demosaic family,
// band-noise levels, grey fill, reductions), kept apart from the stages so
// that they can be checked on their own.
//
// Every builder takes the chain's running source and answers 0 or a
// negative status.  A builder that fails empties the containers of its
// group, so that no half-configured stage and no stage linked to a stale
// source stays behind, and the next pass builds the group again.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "RavE/inputs/RavEImageServerInput.h"
#include "RavE/manager/RavEDevelopChain.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZObjContainer.h"

// --- Thread settings ------------------------------------------------------------------------

// The manager's per-stage thread tables: mode first, then count.
template <class T>
void RavESetStageThreads(T& stage, int32_t mode, int32_t count) {
  stage.SetMode(mode);
  stage.SetThreadCount(count, nullptr);
}

// --- DC pair --------------------------------------------------------------------------------

// The classification pass (Pre, SetOption) and the main pass (Main,
// SetOptions) after a demosaic stage of the KX family.  The pre-pass is
// rebuilt when force is set, its container is empty, remembered option 1 is
// given and differs, or rebuildAll is set; the main pass also when its own
// container is empty or remembered option 2 is given and differs.  A kept
// main pass is linked to the pre-pass again.  The remembered options are
// rewritten after a rebuild of the main pass.  On failure both containers
// are emptied and source is left at the upstream stage.
template <class Pre, class Main>
int16_t RavEBuildDCPair(RavZObjContainer<Pre>* preContainer, RavEImageHolder* source,
                        RavZObjContainer<Main>* mainContainer, const bool* force, bool rebuildAll, bool option1,
                        bool* remembered1, bool option2, bool* remembered2, int32_t preCount, int32_t preMode,
                        int32_t mainCount, int32_t mainMode) {
  if (!preContainer || !source || !mainContainer) return -1;
  const RavEImageHolder upstream(*source);
  auto fail = [&] {
    *source = upstream;
    RavEEmptyStage(*preContainer);
    RavEEmptyStage(*mainContainer);
    return int16_t{-1};
  };
  const bool change = (force && *force) || !*preContainer || (remembered1 && *remembered1 != option1);
  if (change || rebuildAll) {
    Pre* pre = RavENewStage<Pre>();
    *preContainer = pre;
    if (!pre) return fail();
    RavESetStageThreads(*pre, preMode, preCount);
    if (pre->SetOption(option1) != 0 || pre->SetSource(*source) != 0) return fail();
  }
  *source = preContainer->GetObject();
  if (!*mainContainer || change || (remembered2 && *remembered2 != option2) || rebuildAll) {
    Main* main = RavENewStage<Main>();
    *mainContainer = main;
    if (!main) return fail();
    RavESetStageThreads(*main, mainMode, mainCount);
    if (main->SetOptions(option1, option2) != 0) return fail();
    if (remembered1) *remembered1 = option1;
    if (remembered2) *remembered2 = option2;
  }
  if ((*mainContainer)->SetSource(*source) != 0) return fail();
  *source = mainContainer->GetObject();
  return 0;
}

// --- Colour-noise passes ----------------------------------------------------------------------

// The values a family of colour-noise passes was last built with.
struct RavECromaMemory {
  int32_t level = 0;
  double ratio[2] = {0.0, 0.0};
  bool flags[5] = {false, false, false, false, false};
};

// One pass of a colour-noise family (T: the pass class, with SetParam,
// SetYCCMatrix and SetSampledMode).  The pass counts as changed when its
// container is empty, *rebuild is set on entry, or the level, a ratio
// (relative 1e-10) or a flag differs from memory; *rebuild becomes that
// answer.  A changed pass, or any pass with force, is built in a temporary
// container and takes the container only when it was configured and linked
// without error; memory then takes the new values.  In every outcome the
// running source becomes what the container holds (the old stage after a
// failure), and the status of the failing step is answered.
template <class T>
int16_t RavEBuildCromaPass(bool* rebuild, RavEImageHolder* source, RavZObjContainer<T>* container, bool force,
                           int32_t level, double ratio1, double ratio2, RavECromaMemory* memory, int32_t count,
                           int32_t mode, const bool flags[5]) {
  if (!rebuild || !source || !container || !memory || !flags) return -1;
  bool changed = !*container || *rebuild;
  if (!changed) {
    changed = level != memory->level || !RavZEqualRel(memory->ratio[0], ratio1, 1e-10) ||
              !RavZEqualRel(memory->ratio[1], ratio2, 1e-10);
    for (int32_t i = 0; i < 5; ++i) changed = changed || flags[i] != memory->flags[i];
  }
  *rebuild = changed;
  int16_t status = 0;
  if (changed || force) {
    RavZObjContainer<T> fresh(RavENewStage<T>());
    if (!fresh) {
      status = -1;
    } else {
      RavESetStageThreads(*fresh.GetObject(), mode, count);
      status = fresh->SetParam(level, -1, -1, flags[1], flags[2], flags[3], flags[4]);
      if (status == 0) status = fresh->SetYCCMatrix(ratio1, ratio2);
      if (status == 0) {
        fresh->SetSampledMode(flags[0]);
        status = fresh->SetSource(*source);
      }
      if (status == 0) {
        *container = fresh;
        memory->level = level;
        memory->ratio[0] = ratio1;
        memory->ratio[1] = ratio2;
        std::copy(flags, flags + 5, memory->flags);
      }
    }
  }
  *source = container->GetObject();
  return status;
}

// --- Layout conversions -----------------------------------------------------------------------

// The 45-degree conversion (First: SetLevel; Second; BackEnd: SetLevel).
// The level counts as 0 when negative and reaches the stages held to 0..256.
// The first stage is rebuilt when its container is empty, the remembered
// level is given and differs, or *rebuild is set; the other two follow only
// when the first stage delivers dual-pixel working records (srFormat).
template <class First, class Second, class BackEnd>
int16_t RavEBuildS452S(RavEImageHolder* source, bool* rebuild, RavZObjContainer<First>* first,
                       RavZObjContainer<Second>* second, RavZObjContainer<BackEnd>* backEnd, int32_t* remembered,
                       int32_t level, int32_t srFormat) {
  if (!source || !rebuild || !first || !second || !backEnd) return -1;
  level = std::max(level, 0);
  const int32_t clamped = std::min(level, 256);
  auto fail = [&] {
    RavEEmptyStage(*first);
    RavEEmptyStage(*second);
    RavEEmptyStage(*backEnd);
    return int16_t{-1};
  };
  const bool changed = !*first || (remembered && *remembered != level);
  if (changed || *rebuild) {
    First* stage = RavENewStage<First>();
    *first = stage;
    if (!stage || stage->SetLevel(clamped) != 0 || stage->SetSource(*source) != 0) return fail();
    if (remembered) *remembered = level;
    *rebuild = true;
  }
  *source = first->GetObject();
  if ((*first)->GetPixelFormat() != srFormat) return 0;
  if (*rebuild || !*second) {
    Second* stage = RavENewStage<Second>();
    *second = stage;
    if (!stage || stage->SetSource(*source) != 0) return fail();
    *rebuild = true;
  }
  *source = second->GetObject();
  if (*rebuild || !*backEnd) {
    BackEnd* stage = RavENewStage<BackEnd>();
    *backEnd = stage;
    if (!stage || stage->SetLevel(clamped) != 0 || stage->SetSource(*source) != 0) return fail();
    if (remembered) *remembered = level;
    *rebuild = true;
  }
  *source = backEnd->GetObject();
  return 0;
}

// The square-grid conversion (Stage: SetLevel; BackEnd) with the same level
// rules; both stages are made anew together.
template <class Stage, class BackEnd>
int16_t RavEBuildS2S(RavEImageHolder* source, bool* rebuild, RavZObjContainer<Stage>* stage,
                     RavZObjContainer<BackEnd>* backEnd, int32_t* remembered, int32_t level) {
  if (!source || !rebuild || !stage || !backEnd) return -1;
  level = std::max(level, 0);
  if (remembered) *remembered = std::max(*remembered, 0);
  const bool changed = !*stage || !*backEnd || (remembered && *remembered != level);
  if (!changed && !*rebuild) {
    *source = backEnd->GetObject();
    return 0;
  }
  auto fail = [&] {
    RavEEmptyStage(*stage);
    RavEEmptyStage(*backEnd);
    return int16_t{-1};
  };
  Stage* s = RavENewStage<Stage>();
  *stage = s;
  if (!s || s->SetLevel(std::min(level, 256)) != 0 || s->SetSource(*source) != 0) return fail();
  const RavEImageHolder conversion(s);
  BackEnd* b = RavENewStage<BackEnd>();
  *backEnd = b;
  if (!b || b->SetSource(conversion) != 0) return fail();
  if (remembered) *remembered = level;
  *source = b;
  *rebuild = true;
  return 0;
}

// --- Pure decisions ---------------------------------------------------------------------------

// Demosaic families by the DA method code.
enum class RavEDemosaicFamily {
  kNone,  // no family: the pass fails
  kBL,
  kDemosaic0,
  kNN,
  kKX10,
  kKX15,
  kKX16,
  kKX17,
  kKX18,
  kKX20,
};

// The code the demosaic choice works with: any code but 206 and 207 becomes
// 207 for a sensor grid that is not rectangular or dual-pixel lines (47).
int32_t RavEEffectiveDemosaicCode(int32_t code, int32_t inputLayout, int32_t pixelFormat);
// The family of a code (1000 as 202).
RavEDemosaicFamily RavEDemosaicFamilyOf(int32_t code);

// The two band-noise levels before they are scaled by the green level.
// With the band switch the first is the band level and the second
// dcLevel x bandLevel / 256; a low-pass level L >= 1 with L - 50 at least
// the second raises the second to L - 50, at most 100.
void RavEBandNRLevels(bool bandSwitch, int32_t bandLevel, int32_t dcLevel, int32_t lowPass, int32_t* first,
                      int32_t* second);
// level x green / 10000 in 64 bits, saturated to 32 bits.
int32_t RavEScaleBandLevel(int32_t level, int32_t green);

// The fill pixel of the final stage for its pixel format: 4 bytes for 32,
// 8 bytes (four 16-bit values) for 64; -1 for any other format.
int16_t RavEGreyFillPixel(int32_t format, uint8_t out[8], int32_t* size);

// The reduction stage of a record scale below 1: a pyramid of n = floor(1/s)
// when 1/s equals n (relative 1e-10), n >= 2 and the dodging flag is clear
// (*pyramid answers n), else a zoom by s (*pyramid answers 0).  False when
// s is not below 1 (nothing to reduce).
bool RavEChooseReduction(double scale, bool dodging, int32_t* pyramid);

// The 3-D mapping id of a record: its own id, else the first id of its list
// (at most 16 entries ended by a 0).  -1 for a list without its 0.
int16_t RavEMappingIdOf(int32_t ownId, const int32_t list[16], int32_t* id, int32_t* listCount);

// The noise length of the demosaic noise reduction: the DA value times the
// raw tone stage's exposure (and, for the KX18 family, green / 4095),
// truncated and held to 0 .. INT32_MAX.
int32_t RavEDemosaicNoiseLength(int32_t value, double exposure, bool kx18, int32_t green);

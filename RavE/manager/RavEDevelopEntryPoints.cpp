/*
 * Turns a path into a chain of image stages and renders such chains into tiled images.
 * RavEDevelopToTccb picks the route: with flags it opens a picture the file carries, without them
 * RavEBuildChain either hands the work to a new manager or links a front input and an optional
 * rotation itself. The functions that answer a raw pointer wrap that entry, directly or through
 * each other, and copy its result. RavEDevelopVariants calls the chain builder once per requested
 * reduction and layers the results. The two default regions are state shared between calls.
 */
#include "RavE/manager/RavEDevelopEntryPoints.h"

#include <new>

#include "RavE/filters/RavEISFilterCmsTransform.h"
#include "RavE/filters/RavEISFilterWarning.h"
#include "RavE/manager/RavEDevelopTestImages.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/manager/RavEProcessServices.h"
#include "RavE/manager/RavEHoldNew.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerFilterRotateMirror.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

using InputContainer = RavZObjContainer<RavEImageServerInput>;

// The storage may stand anywhere after earlier reads, as when RavEDevelopVariants passes on the
// first variant's storage, so it goes back to byte 0 before an input reads it.
int16_t Rewind(RavZStorage* storage) { return RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET); }

// A copy of the record (the default parameter without one) with the
// reduction set.
void CopyWithReduction(RavBRawReadParam* copy, const RavBRawReadParam* record, int32_t reduction) {
  if (record) {
    *copy = *record;
  } else {
    RavESetDefaultDevelopParam(copy);
  }
  // Replaces whatever shrink the record carried, so a caller that wants the record's own value
  // must read it first, as RavEDevelopToTccb does.
  copy->SetShrink(reduction);
}

// Renders source into a new tiled-image stage held by out.
int16_t RenderInto(RavETccbServerContainer* out, RavEImageServer* source, const RavZRect* rect, uint8_t renderMode,
                   RavZProgress* progress) {
  RavETccbServerContainer server;
  if (!server.CreateObject()) return -1;
  const int16_t status = server->RenderFrom(source, rect, renderMode != 0, progress, false, 1, false);
  // out is written only after a successful render, so a failure leaves the caller's container as
  // it was. A null out still renders but drops the image.
  if (status == 0 && out) *out = server;
  return status;
}

// A copy of a rendered result in a stage no container holds yet.
RavEImageServerTccb* CopyToNewTccb(const RavETccbServerContainer& result) {
  // The source image is held by the calling function's local container, so a second stage is
  // rendered to be handed out as a raw pointer. No container owns it yet, which is why a failed
  // render has to delete it here.
  auto* copy = new (std::nothrow) RavEImageServerTccb;
  if (!copy) return nullptr;
  if (copy->RenderFrom(result.GetObject(), nullptr, true, nullptr, false, 1, false) != 0) {
    delete copy;
    return nullptr;
  }
  return copy;
}

}  // namespace

RavZObjContainer<RavERegion>& RavEGetDefaultRegion(int32_t index) {
  // Made on first use and never destroyed, like the other process-wide
  // containers of the engine.
  static auto* regions = new RavZObjContainer<RavERegion>[2];
  // An index other than 1 falls back to the first region, so no value reaches past the two
  // entries. The reference is to shared state: a region filled through it applies to later
  // developments in the whole process.
  return regions[index == 1 ? 1 : 0];
}

int16_t RavEApplyDefaultRegion(RavEDevelopISManager* manager, const RavBRawReadParam* record) {
  // Missing arguments count as nothing to do, not as an error; RavEOpenWithManager relies on this
  // when it is called without a record.
  if (!manager || !record) return 0;
  const int32_t method = record->GetCM(nullptr, nullptr, nullptr, nullptr, nullptr);
  // Method 501, for example, selects index 1, while a method outside this set, such as 500,
  // selects index 0.
  const bool second = method == 11 || method == 102 || method == 501 || method == 503 || method == 505;
  const RavZObjContainer<RavERegion>& region = RavEGetDefaultRegion(second ? 1 : 0);
  if (region) manager->SetRegion(region);
  return 0;
}

int16_t RavEDevelopToTccb(RavETccbServerContainer* result, RavYPathSpecA* path, const RavBRawReadParam* record,
                          int32_t flags, uint8_t applyFileOrientation, int32_t outputFormat, uint8_t renderMode,
                          RavZProgress* progress, const RavZRect* rect, int32_t orientation, int32_t reduction,
                          uint8_t useManager, int32_t imageIndex, RavEManagerContainer* managerContainer,
                          RavZStorage* storage, const RavBRawReadParam* secondRecord, RavEManagerHook hook,
                          void* hookData) {
  if (!path) return -1;
  // Keeps the last stage of the chain alive until RenderInto has finished; the input container of
  // the second branch goes out of scope before that.
  RavEImageHolder local;
  int16_t status = 0;
  // On this route reduction, outputFormat, secondRecord and the hook take no part.
  if (flags != 0 && useManager != 0) {
    status = RavEOpenWithManager(&local, path, storage, flags, imageIndex, record, managerContainer,
                                 applyFileOrientation, orientation);
  } else if (flags != 0) {
    // Without the manager the picture is read by its path; record, storage and managerContainer
    // are not consulted.
    const int32_t type = RavEClassifyPath(path, false);
    InputContainer input;
    status = RavECreateFrontInput(&input, type, nullptr);
    // A zero status with an empty container would make the Open call below go through a null
    // pointer, so it is turned into a failure first.
    if (status == 0 && !input) status = -1;
    if (status == 0 &&
        input->Open(&local, path->GetPathA(), flags, imageIndex, applyFileOrientation != 0, orientation) != 0)
      status = -1;
  } else {
    int32_t shrink = reduction;
    // The shrink is settled in two steps. Reduction 0 with a record shrink of 4 gives 4, reduction
    // 0 without a record gives 1, and a record shrink of 0 is raised to 1 by the second check.
    if (shrink < 1) shrink = record ? record->GetShrink() : 1;
    if (shrink < 1) shrink = 1;
    status = RavEBuildChain(&local, path, record, shrink, outputFormat, applyFileOrientation, orientation, storage,
                            nullptr, useManager, imageIndex, managerContainer, secondRecord, nullptr, nullptr, hook,
                            hookData, 1);
  }
  if (status != 0) return status;
  if (!local) return -1;
  return RenderInto(result, local.GetObject(), rect, renderMode, progress);
}

int16_t RavEOpenWithManager(RavEImageHolder* server, RavYPathSpecA* path, RavZStorage* storage, int32_t flags,
                            int32_t imageIndex, const RavBRawReadParam* record,
                            RavEManagerContainer* managerContainer, uint8_t applyFileOrientation,
                            int32_t orientation) {
  if (!server || !path) return -1;
  const int32_t type = RavEClassifyPath(path, false);
  if (RavEIsDevelopTypeEnabled(type)) {
    RavEManagerContainer manager;
    if (!manager.CreateObject()) return -1;
    manager->SetStageSwitches(0, 0, 0, 0, 1);
    // The last two arguments stay at 1 here; the caller's orientation values are given to
    // OpenSource instead.
    manager->SetDevelopParam(record, -2, 1, 1);
    RavEApplyDefaultRegion(manager.GetObject(), record);
    const int16_t status =
        manager->OpenSource(server, path, storage, flags, imageIndex, applyFileOrientation, orientation);
    // The manager is handed over only after a successful open, so after a failure the caller's
    // container keeps what it held.
    if (status == 0 && managerContainer) *managerContainer = manager;
    return status;
  }
  InputContainer input;
  int16_t status = RavECreateFrontInput(&input, type, nullptr);
  if (status != 0) return status;
  if (!input) return -1;
  const bool apply = applyFileOrientation != 0;
  // A given storage takes precedence over the path, which then serves only to classify the type.
  if (storage) {
    status = Rewind(storage);
    if (status != 0) return status;
    return input->OpenFromStream(server, storage, flags, imageIndex, apply, orientation);
  }
  return input->Open(server, path->GetPathA(), flags, imageIndex, apply, orientation);
}

int16_t RavEBuildChain(RavEImageHolder* result, RavYPathSpecA* path, const RavBRawReadParam* record, int32_t reduction,
                       int32_t outputFormat, uint8_t applyFileOrientation, int32_t orientation, RavZStorage* storage,
                       InputContainer* inputContainer, uint8_t useManager, int32_t imageIndex,
                       RavEManagerContainer* managerContainer, const RavBRawReadParam* secondRecord,
                       RavZBSBase* bsObject, const RavZObjContainer<RavERegion>* region, RavEManagerHook hook,
                       void* hookData, uint8_t switchByte) {
  if (!result || !path) return -1;
  const int32_t type = RavEClassifyPath(path, false);
  const bool enabled = RavEIsDevelopTypeEnabled(type) != 0;
  // A generated test image exists only as a manager's source.
  if ((enabled || RavEIsTestImagePath(*path)) && useManager != 0) {
    // The manager takes over the whole job, orientation included. The code below serves the
    // remaining cases: types that are not enabled, and enabled types whose caller did not ask for
    // a manager.
    return RavEDevelopWithNewManager(result, path, record, reduction, outputFormat, applyFileOrientation,
                                     orientation, storage, inputContainer, imageIndex, managerContainer,
                                     secondRecord, bsObject, region, hook, hookData, switchByte);
  }

  InputContainer input;
  int16_t status = 0;
  // An enabled type receives its reduction inside the parameter copy when the input is made,
  // another type through SetReduction afterwards. Both happen before the input is opened.
  if (enabled) {
    RavBRawReadParam copy;
    CopyWithReduction(&copy, record, reduction);
    status = RavECreateFrontInput(&input, type, &copy);
  } else {
    status = RavECreateFrontInput(&input, type, nullptr);
    if (status == 0 && input) {
      input->SetReduction(reduction);
      // A negative index, such as the -1 that RavEDevelopVariants passes, means that no image
      // option is set.
      if (imageIndex >= 0) input->AcceptOption(imageIndex);
    }
  }
  if (status != 0) return status;
  if (!input) return -1;

  if (storage) {
    status = Rewind(storage);
    if (status == 0) status = input->OpenInternalProfiled(storage, outputFormat);
  } else {
    status = input->OpenStorage(path->GetPathA(), outputFormat);
  }
  if (status != 0) return status;

  // 1 is the TIFF code for an upright picture; it stays in force when the file's orientation is
  // not wanted or the input has no image info.
  int32_t fileOrientation = 1;
  if (applyFileOrientation != 0) {
    RavEImageInfo* info = input->GetImageInfo();
    if (info) fileOrientation = info->GetOrientation();
  }
  // Both orientations are folded into one code so that a single stage can do the turn. When the
  // outcome is 1, the input itself is the last stage of the chain.
  const int32_t composed = RavZTiffExifBasicFunctions::ComposeOrientation(fileOrientation, orientation);
  if (composed == 1) {
    *result = input.GetObject();
  } else {
    RavZObjContainer<RavEImageServerFilterRotateMirror> rotate;
    if (!rotate.CreateObject()) return -1;
    if (rotate->SetOrientationCode(composed) != 0) return -1;
    RavEImageHolder source;
    source = input.GetObject();
    if (rotate->SetSource(source) != 0) return -1;
    *result = rotate.GetObject();
  }
  // The input is handed out here, not the rotation stage, so that a caller can reach its storage
  // for further chains. This is filled only once the whole chain is linked.
  if (inputContainer) *inputContainer = input;
  return 0;
}

int16_t RavEDevelopWithNewManager(RavEImageHolder* result, RavYPathSpecA* path, const RavBRawReadParam* record,
                                  int32_t reduction, int32_t outputFormat, uint8_t applyFileOrientation,
                                  int32_t orientation, RavZStorage* storage, InputContainer* inputContainer,
                                  int32_t /*imageIndex*/, RavEManagerContainer* managerContainer,
                                  const RavBRawReadParam* secondRecord, RavZBSBase* bsObject,
                                  const RavZObjContainer<RavERegion>* region, RavEManagerHook hook, void* hookData,
                                  uint8_t switchByte) {
  RavEManagerContainer holder;
  RavEDevelopISManager* manager = holder.CreateObject();
  if (!manager) return -1;
  if (switchByte != 0) manager->SetStageSwitches(0, 0, 0, 0, 1);
  if (secondRecord) manager->SetRawReadParam(*secondRecord);
  {
    RavBRawReadParam copy;
    CopyWithReduction(&copy, record, reduction);
    manager->SetDevelopParam(&copy, outputFormat, applyFileOrientation, orientation);
  }
  // Without an open source there is nothing to hand out.
  int16_t status = manager->OpenDevelopSource(path, storage, 0);
  if (status != 0) return status;

  manager->SetFinalConversion(1);
  // From here on the first failing step skips the ones after it, and the open source's chain is
  // reset at the end.
  status = manager->SetBSObject(bsObject);
  if (status == 0 && region) status = manager->SetRegion(*region);
  if (status == 0) {
    RavBRawReadParam copy;
    // CopyWithReduction fills in the default parameter for a null record, so a default region can
    // be chosen even without one. It is applied after the caller's region, so a filled default
    // region is the last one SetRegion receives.
    CopyWithReduction(&copy, record, reduction);
    status = RavEApplyDefaultRegion(manager, &copy);
  }
  // The hook runs before the last stage is fetched, while its settings can still shape the chain.
  if (status == 0 && hook) status = hook(hookData, manager);
  if (status == 0 && result) status = manager->GetLastServer(result, 0, 0);
  if (status == 0 && inputContainer) status = manager->GetInput(inputContainer);
  if (status == 0 && managerContainer) *managerContainer = holder;
  // result may already be filled when GetInput fails, so callers must go by the status and not by
  // whether result holds a stage.
  if (status != 0) manager->ResetChain();
  return status;
}

RavEImageServerTccb* RavEDevelopPathToNewTccb(const RavYPathSpecA& path, uint8_t applyFileOrientation,
                                              int32_t outputFormat, uint8_t renderMode, RavZProgress* progress,
                                              int32_t orientation, int32_t reduction, uint8_t useManager,
                                              int32_t imageIndex) {
  // The main entry takes a modifiable path, so it works on a copy and the caller's path stays
  // untouched.
  RavYPathSpecA copy(path);
  RavETccbServerContainer result;
  // Flags 0 select a development. With a null record, a reduction below 1 ends up as 1.
  if (RavEDevelopToTccb(&result, &copy, nullptr, 0, applyFileOrientation, outputFormat, renderMode, progress,
                        nullptr, orientation, reduction, useManager, imageIndex, nullptr, nullptr, nullptr, nullptr,
                        nullptr) != 0)
    return nullptr;
  return CopyToNewTccb(result);
}

RavEImageServerTccb* RavEDevelopWithFlagsToNewTccb(const RavYPathSpecA& path, const RavBRawReadParam* record,
                                                   int32_t flags, uint8_t applyFileOrientation,
                                                   int32_t outputFormat, uint8_t renderMode,
                                                   RavZProgress* progress, int32_t orientation, int32_t reduction,
                                                   uint8_t useManager, int32_t imageIndex) {
  // This route leaves out the caller's record, reduction, useManager and imageIndex; the 0 passed
  // as reduction becomes 1 further down.
  if (flags == kRavEPlainDevelopFlags)
    return RavEDevelopPathToNewTccb(path, applyFileOrientation, outputFormat, renderMode, progress, orientation, 0,
                                    0, -1);
  RavYPathSpecA copy(path);
  RavETccbServerContainer result;
  if (RavEDevelopToTccb(&result, &copy, record, flags, applyFileOrientation, outputFormat, renderMode, progress,
                        nullptr, orientation, reduction, useManager, imageIndex, nullptr, nullptr, nullptr, nullptr,
                        nullptr) != 0)
    return nullptr;
  return CopyToNewTccb(result);
}

RavEImageServerTccb* RavEDevelopFirstAvailable(const RavYPathSpecA& path, const RavBRawReadParam* record,
                                               const int32_t* flagsList, int32_t count, int32_t* flagsOut,
                                               uint8_t applyFileOrientation, int32_t outputFormat,
                                               uint8_t renderMode, RavZProgress* progress, int32_t orientation,
                                               int32_t reduction, uint8_t useManager, int32_t imageIndex) {
  // The closing 0 is a development too, but unlike the first entry it uses the caller's record,
  // reduction and manager choice.
  static constexpr int32_t kDefaultList[] = {kRavEPlainDevelopFlags, 0xF00F1, 0xF00700, 0x1000, 0};
  if (count < 0) return nullptr;
  if (!flagsList || count == 0) {
    flagsList = kDefaultList;
    // Must match the number of entries in kDefaultList, or the loop skips some or reads past its
    // end.
    count = 5;
  }
  for (int32_t i = 0; i < count; ++i) {
    RavEImageServerTccb* image =
        RavEDevelopWithFlagsToNewTccb(path, record, flagsList[i], applyFileOrientation, outputFormat, renderMode,
                                      progress, orientation, reduction, useManager, imageIndex);
    // The caller now owns the image. flagsOut is written only here, so it keeps its old value when
    // every word fails.
    if (image) {
      if (flagsOut) *flagsOut = flagsList[i];
      return image;
    }
  }
  return nullptr;
}

int16_t RavEDevelopVariants(RavZObjContainer<RavZObjContents>* preview, RavYPathSpecA* path, int32_t mask,
                            const RavBRawReadParam* record, uint8_t applyFileOrientation, int32_t orientation,
                            uint8_t useManager, const RavZObjContainer<RavZcmsTransform>* colorTransform,
                            double warningHigh, double warningLow) {
  if (!preview || !path) return -1;
  constexpr int32_t kMaxStages = 32;
  // At most eight entries are filled: five reductions and three embedded levels.
  RavEServerContainer stages[kMaxStages];
  int32_t count = 0;
  // 1.-3. The developed variants.
  RavBRawReadParam copy;
  if (record) copy = *record;
  InputContainer first;
  for (int32_t i = 0; i < 5; ++i) {
    // Mask 0x50000, for example, has the bits for i = 0 and i = 2 and so yields the reductions 1
    // and 4.
    if ((mask & (0x10000 << i)) == 0) continue;
    RavEImageHolder result;
    InputContainer input;
    // Only the first variant asks for its input back; later ones read that input's storage, which
    // first keeps alive for the whole call.
    RavZStorage* storage = first ? first->GetStorage() : nullptr;
    const int16_t st = RavEBuildChain(&result, path, record ? &copy : nullptr, 1 << i, 32, 1, orientation, storage,
                                      first ? nullptr : &input, useManager, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, 1);
    // A failing variant ends the whole call, whereas a missing embedded image below is merely
    // skipped.
    if (st != 0) return st;
    if (!result) return -1;
    if (!first) first = input;
    // The order of the two filters matters: the warning stage reads the developed values, and the
    // colour transform then works on the warning stage's output.
    if (warningHigh != -1.0 && warningLow != -1.0) {
      RavZObjContainer<RavEISFilterWarning> warning;
      if (!warning.CreateObject() || warning->SetSource(result) != 0 ||
          warning->SetWarningLevel(warningLow, warningHigh, -1.0) != 0)
        return -1;
      result = warning.GetObject();
    }
    if (colorTransform && *colorTransform) {
      RavZObjContainer<RavEISFilterCmsTransform> cms;
      if (!cms.CreateObject() || cms->SetSource(result) != 0 || cms->SetTransform(*colorTransform) != 0) return -1;
      result = cms.GetObject();
    }
    if (count < kMaxStages) stages[count++] = RavEServerContainer(result.GetObject());
  }
  // 4. Embedded images.
  auto embedded = [&](int32_t flags) {
    // Opens the picture by path with a null storage. A failure adds no level and only answers
    // false, which just the last use below acts on.
    RavEImageHolder image;
    if (RavEOpenWithManager(&image, path, nullptr, flags, -1, record, nullptr, applyFileOrientation, orientation) !=
            0 ||
        !image)
      return false;
    if (count < kMaxStages) stages[count++] = RavEServerContainer(image.GetObject());
    return true;
  };
  if ((mask & 0x100) != 0 && RavEClassifyPath(path, false) == RAVE_DEVELOP_KVR) embedded(0x1000);
  if ((mask & 2) != 0) embedded(0xF00700);
  if ((mask & 1) != 0 && !embedded(0xF00F1)) {
    RavEImageServerTccb* plain =
        RavEDevelopPathToNewTccb(*path, applyFileOrientation, -2, 1, nullptr, 1, 0, 0, -1);
    // The container takes over the raw pointer; if no slot is left, nothing else would free it,
    // hence the delete.
    if (plain && count < kMaxStages) {
      stages[count++] = RavEServerContainer(plain);
    } else {
      delete plain;
    }
  }
  // 5.
  if (count == 0) return -1;
  return RavEMakeLayeredPreview(preview, stages, count);
}

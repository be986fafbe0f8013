// The engine facade: start-up, shut-down and the develop calls.
#include "codec/RavEKorvel.h"

#include <memory>
#include <new>

#include "RavBH/RavBHJFDCTMethod.h"
#include "RavE/inputs/RavEDevelopColorCallback.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/manager/RavEEngine.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec/RavEKorvelImageInfo.h"
#include "codec/RavEKorvelRawReadParam.h"
#include "codec/KVRWorkingFolder.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "RavZ/tiffexif/RavZTiffExifDNG.h"
#include "host/RavXTccbHost.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// Starts and stops the engine and turns a raw file or stream into a rendered image server that the
// caller owns. A develop call reads the maker note, builds a record and a second record from the
// parameters and that note, runs the development and renders a copy, then records the settings in
// the copy's image information. Redevelopment skips the reading and reuses the manager that an
// earlier call left in the caller's container. Failures come back as a null result with a status,
// in which a memory shortage during the call takes precedence over the step's own code.
constexpr int32_t kKorvelNoteClass = 30;
constexpr int32_t kDNGNoteClass = 130;

// Process-wide state of the facade.
int32_t g_imageInfoOption = 0;

// Built on first use and kept on the heap without a delete, so no destructor runs for it at
// process exit, when the engine's own statics may be gone already. RavEKorvelEngineTerm empties it
// instead.
RavZObjContainer<RavZObjContents>& FacadeContainer() {
  static auto* container = new RavZObjContainer<RavZObjContents>;
  return *container;
}

// The maker note of an image information when it is of the maker's class.
RavZTiffExifKorvel* KorvelNoteOf(RavEImageInfo* info) {
  // The pointer is borrowed from the image information and lasts no longer than its note does. A
  // null info, a missing note and a note of another class all give null, so callers need a single
  // test.
  RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
  if (!exif || exif->GetClassType() != kKorvelNoteClass) return nullptr;
  return dynamic_cast<RavZTiffExifKorvel*>(exif);
}

// The note read from the start of a storage; false when the read fails.
bool ReadNote(RavZTiffExifKorvel& note, RavZStorage* storage) {
  // The seek makes the result independent of where earlier reads left the storage. It also moves
  // the position, so a caller that hands the same storage on must rewind it first.
  return RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) == 0 && note.Read(storage) == 0;
}

// A file storage on the path's text opened for reading, or null.
std::unique_ptr<RavZStorageFile> OpenFile(const char* text, uint8_t asked) {
  if (!text) return nullptr;
  std::unique_ptr<RavZStorageFile> storage(RavEOpenStorageForPath(text, asked));
  // A storage that was created but cannot be reopened is freed here by the unique_ptr; callers see
  // the same null as for a missing path text and report RAVZ_ST_OPEN_FAILED.
  if (!storage || storage->Reopen(1) != 0) return nullptr;
  return storage;
}

// What a develop call answers: the result, and in *status (when given) 0,
// or for a failure RAVZ_ST_ALLOC when memory ran short during the call (the
// watch began with it), else the failing step's status.
RavEImageServerTccb* Answer(RavEImageServerTccb* result, int16_t failure, const RavZAllocationWatch& watch,
                            int16_t* status) {
  // A null result with a failure of 0 is turned into RAVZ_ST_FAIL, so a step that reported success
  // but produced nothing still reaches the caller as an error.
  if (status) *status = result ? 0 : watch.Status(failure != 0 ? failure : RAVZ_ST_FAIL);
  return result;
}

// Steps 4 to 6 of every develop call: the entry point, the copy the caller
// owns, the recorded settings and the calculator.  *status: the entry
// point's or the render's failure.
RavEImageServerTccb* DevelopAndRender(RavYPathSpecA* path, const RavBRawReadParam& record,
                                      const RavBRawReadParam& second, const RavEKorvelDevelopParameter& param,
                                      uint8_t thumbnail, uint8_t applyOrientation, int32_t outputFormat,
                                      uint8_t renderMode, uint8_t preview, RavZProgress* progress,
                                      RavZWBCalc* calculator, const RavZRect* rect,
                                      RavEManagerContainer* managerContainer, RavZStorage* stream,
                                      RavEManagerHook hook, void* hookData, int16_t* status) {
  // The quick flag comes from the parameter, while thumbnail and preview come from the call;
  // RavEKorvelEngineFlags settles which one wins when several are set.
  const int32_t flags = RavEKorvelEngineFlags(thumbnail, param.quickFlag, preview);
  RavETccbServerContainer developed;
  RavEImageServerTccb* result = nullptr;
  *status = RavEDevelopToTccb(&developed, path, &record, flags, applyOrientation, outputFormat, renderMode, progress,
                              rect, 1, 0, 1, -1, managerContainer, stream, &second, hook, hookData);
  // Success with an empty container leaves the result null and the status 0; Answer then reports
  // that as RAVZ_ST_FAIL.
  if (*status == 0 && developed) {
    // The developed server belongs to the local container and goes with it on return, so the
    // caller gets a separately allocated server rendered from it.
    result = new (std::nothrow) RavEImageServerTccb;
    *status = result ? result->RenderFrom(developed.GetObject(), nullptr, renderMode != 0, nullptr, false, 1, true)
                     : RAVZ_ST_ALLOC;
    // A half-rendered copy is deleted rather than returned, which lets the rest of this function
    // and its callers take a non-null result as a complete one.
    if (result && *status != 0) {
      delete result;
      result = nullptr;
    }
    if (result) RavEKorvelApplyDevelopParameter(result, &param);
  }
  // The calculator is filled from the result's own note, so it is left as the caller passed it
  // when the development fails. It also stays untouched when the note is of neither class.
  if (calculator && result) {
    RavZTiffExif* exif = result->GetImageInfo() ? result->GetImageInfo()->GetTiffExif() : nullptr;
    if (exif && exif->GetClassType() == kKorvelNoteClass) {
      if (auto* note = dynamic_cast<RavZTiffExifKorvel*>(exif)) note->SetupWBCalc(*calculator);
    } else if (exif && exif->GetClassType() == kDNGNoteClass) {
      // A DNG holds the maker's note inside its own data, so a temporary note is built from it for
      // this one step and freed at the end of the block.
      std::unique_ptr<RavZTiffExifKorvel> note(RavZCreateKorvelMakerNoteFromDNG(*exif));
      if (note) note->SetupWBCalc(*calculator);
    }
  }
  return result;
}

}  // namespace

// --- Start-up and shut-down -----------------------------------------------------------------

// The tools name the start's need of free disk from the codec's figure.
static_assert(int64_t{kKVRWorkingFolderFreeMiB} << 20 == kRavEInitialSectionBytes + kRavXHostKeptFreeDisk,
              "the working folder's figure is the host's section and the space it keeps free");

// Must succeed before the develop calls are used. Product string, image information option and
// thread service are set ahead of RavEStartup; the develop types, model flags and callback follow
// only once it has returned 0.
int16_t RavEKorvelEngineInit(uint8_t mode, const char* product, const char* iccPath1, const char* iccPath2,
                             int32_t imageInfoOption, const RavYPathSpecDirA* workingFolder,
                             uint8_t makerNoteDevelopOption, uint8_t chainOption, uint8_t pluginEnable,
                             uint8_t threadService) {
  if (product) RavESetProductString(product);
  // The engine keeps copies of both prototypes; these go on every path.
  std::unique_ptr<RavEKorvelImageInfo> info(new (std::nothrow) RavEKorvelImageInfo);
  std::unique_ptr<RavZTiffExifKorvel> note(new (std::nothrow) RavZTiffExifKorvel);
  // Covers failure of either allocation; the unique_ptr frees the one that succeeded, and
  // RavEStartup has not run, so no shut-down is due.
  if (!info || !note) return RAVZ_ST_ALLOC;
  info->SetOutputVariant(imageInfoOption);
  g_imageInfoOption = imageInfoOption;
  if (threadService) RavXTccbHost::SetCreateThreadService(true);

  const char* const iccPaths[2] = {iccPath1, iccPath2};
  const int16_t status =
      RavEStartup(info.get(), note.get(), mode, iccPaths, 2, nullptr, 1, workingFolder, 0x10000, nullptr);
  if (status != 0) return status;

  // The maker's raw type and DNG; no other input type.
  uint8_t enables[kRavEDevelopTypeEnableCount] = {};
  // The array starts as zeros, so these two entries are the only ones switched on. The indexes
  // need kRavEDevelopTypeEnableCount to be at least 13.
  enables[1] = 1;
  enables[12] = 1;
  RavESetDevelopTypeEnables(enables);
  // Called only for a non-zero option: 0 leaves the engine's present setting alone and does not
  // switch it off. The call after it passes the option on in both cases.
  if (makerNoteDevelopOption) RavESetTiffJpegDevelopEnables(1, 1);
  RavEKorvelSetMakerNoteDevelopOption(makerNoteDevelopOption);
  RavEKorvelSetJpegDctMethod(2);
  RavZTiffExifKorvel::SetModelEnableFlag8(1);
  RavZTiffExifKorvel::SetModelEnableFlag9(1);
  RavZTiffExifKorvel::SetModelEnableFlag10(1);
  RavZTiffExifKorvel::SetModelEnableFlag11(1);
  RavZTiffExifKorvel::SetModelEnableFlag12(1);
  RavZTiffExifKorvel::SetModelEnableFlag13(1);
  RavESetChainBuilderOption(chainOption);
  RavESetGainMapFeature(pluginEnable);
  RavESetDevelopColorCallback(RavEKorvelCallback, 0);
  return 0;
}

// The facade's object is released first, while the engine it may depend on is still running; the
// status returned is the shut-down's.
int16_t RavEKorvelEngineTerm() {
  FacadeContainer().SetObject(nullptr);
  return RavEShutdown();
}

void RavEKorvelSetJpegDctMethod(int32_t method) { RavBHJSetDefaultFDCTMethod(method); }

int32_t RavEKorvelGetImageInfoOption() { return g_imageInfoOption; }

// --- Developments -------------------------------------------------------------------------------

int32_t RavEKorvelEngineFlags(uint8_t thumbnail, uint8_t quick, uint8_t preview) {
  // The tests are in order of precedence, and the values are not combined. With thumbnail and
  // quick both set the answer is 0xF00F1, with quick and preview it is 4096, and with none it is
  // 0.
  if (thumbnail) return 0xF00F1;
  if (quick) return 4096;
  if (preview) return 0xF00700;
  return 0;
}

// Develops from the stream when one is given, otherwise from the file at the path. The path is
// required in both cases, because the development receives it along with the stream.
RavEImageServerTccb* RavEKorvelDevelop(RavYPathSpecA* path, const RavEKorvelDevelopParameter* param,
                                       uint8_t thumbnail, uint8_t applyOrientation, int32_t outputFormat,
                                       uint8_t renderMode, uint8_t preview, RavZProgress* progress,
                                       RavZWBCalc* calculator, int32_t /*ignored*/, const RavZRect* rect,
                                       RavEManagerContainer* managerContainer, RavZStorage* stream,
                                       RavEManagerHook hook, void* hookData, int16_t* status) {
  // Declared before anything that can allocate, so that a shortage in any later step is reported
  // as RAVZ_ST_ALLOC.
  const RavZAllocationWatch watch;
  if (!path) return Answer(nullptr, RAVZ_ST_FAIL, watch, status);
  const RavEKorvelDevelopParameter defaults;
  // A null param means default settings. The reference may bind to the local defaults object,
  // which therefore has to live until the function returns.
  const RavEKorvelDevelopParameter& p = param ? *param : defaults;
  RavBRawReadParam record;
  RavBRawReadParam second;
  RavZTiffExifKorvel note;
  int16_t st = 0;
  if (stream) {
    // An unreadable note does not end the call: the records are made up with a null note instead.
    // RavEKorvelDevelopByMakerNote is the stricter variant.
    const bool read = ReadNote(note, stream);
    st = RavEKorvelMakeUpRawReadParam(&record, &p, false, true, true, read ? &note : nullptr, &second);
    if (st != 0) return Answer(nullptr, st, watch, status);
    // Reading the note moved the stream's position, and the development is about to read the same
    // stream, so it is put back at the start. A stream that cannot be rewound ends the call.
    if (RavZStorage::SeekTo(stream, 0, RAVZ_SEEK_SET) != 0) return Answer(nullptr, RAVZ_ST_FAIL, watch, status);
  } else {
    std::unique_ptr<RavZStorageFile> storage = OpenFile(path->GetPathA(), 1);
    if (!storage) return Answer(nullptr, RAVZ_ST_OPEN_FAILED, watch, status);
    const bool read = ReadNote(note, storage.get());
    st = RavEKorvelMakeUpRawReadParam(&record, &p, false, true, true, read ? &note : nullptr, &second);
    // Closed before the status is looked at, so the file is shut on failure too and is no longer
    // held when the development is given the path.
    storage->Close();
    if (st != 0) return Answer(nullptr, st, watch, status);
  }
  RavEImageServerTccb* result = DevelopAndRender(path, record, second, p, thumbnail, applyOrientation, outputFormat,
                                                 renderMode, preview, progress, calculator, rect, managerContainer,
                                                 stream, hook, hookData, &st);
  return Answer(result, st, watch, status);
}

// Differs from RavEKorvelDevelop in where the note comes from and in taking no stream: the
// development gets a null one and works from the path.
RavEImageServerTccb* RavEKorvelDevelopDNG(RavYPathSpecA* path, const RavEKorvelDevelopParameter* param,
                                          uint8_t thumbnail, uint8_t applyOrientation, int32_t outputFormat,
                                          uint8_t renderMode, uint8_t preview, RavZProgress* progress,
                                          RavZWBCalc* calculator, int32_t /*ignored*/, const RavZRect* rect,
                                          RavEManagerContainer* managerContainer, RavEManagerHook hook,
                                          void* hookData, int16_t* status) {
  const RavZAllocationWatch watch;
  if (!path) return Answer(nullptr, RAVZ_ST_FAIL, watch, status);
  const RavEKorvelDevelopParameter defaults;
  const RavEKorvelDevelopParameter& p = param ? *param : defaults;
  std::unique_ptr<RavZStorageFile> storage = OpenFile(path->GetPathA(), 1);
  if (!storage) return Answer(nullptr, RAVZ_ST_OPEN_FAILED, watch, status);
  // The note comes from the file's DNG private data.
  RavZTiffExifDNG dng;
  std::unique_ptr<RavZTiffExifKorvel> note;
  // If the seek, the DNG read or the extraction of the note gives nothing, the note stays null and
  // the call goes on without it.
  if (RavZStorage::SeekTo(storage.get(), 0, RAVZ_SEEK_SET) == 0 && dng.Read(storage.get()) == 0) {
    note.reset(RavZCreateKorvelMakerNoteFromDNG(dng));
  }
  RavBRawReadParam record;
  RavBRawReadParam second;
  int16_t st = RavEKorvelMakeUpRawReadParam(&record, &p, false, true, true, note.get(), &second);
  storage->Close();
  // The note and the storage are both let go before the development starts, so neither adds to its
  // memory use.
  note.reset();
  storage.reset();
  if (st != 0) return Answer(nullptr, st, watch, status);
  RavEImageServerTccb* result = DevelopAndRender(path, record, second, p, thumbnail, applyOrientation, outputFormat,
                                                 renderMode, preview, progress, calculator, rect, managerContainer,
                                                 nullptr, hook, hookData, &st);
  return Answer(result, st, watch, status);
}

// Here the note is a requirement: without a readable one the call fails, where the other two
// develop calls carry on. The records are then made from the path and the note together.
RavEImageServerTccb* RavEKorvelDevelopByMakerNote(RavYPathSpecA* path, const RavEKorvelDevelopParameter* param,
                                                  uint8_t thumbnail, uint8_t applyOrientation,
                                                  int32_t outputFormat, uint8_t renderMode, uint8_t preview,
                                                  RavZProgress* progress, RavZWBCalc* calculator,
                                                  int32_t /*ignored*/, const RavZRect* rect,
                                                  RavEManagerContainer* managerContainer, RavEManagerHook hook,
                                                  void* hookData, int16_t* status) {
  const RavZAllocationWatch watch;
  if (!path) return Answer(nullptr, RAVZ_ST_FAIL, watch, status);
  const RavEKorvelDevelopParameter defaults;
  const RavEKorvelDevelopParameter& p = param ? *param : defaults;
  RavZTiffExifKorvel note;
  {
    std::unique_ptr<RavZStorageFile> storage = OpenFile(path->GetPathA(), 1);
    if (!storage) return Answer(nullptr, RAVZ_ST_OPEN_FAILED, watch, status);
    const bool read = ReadNote(note, storage.get());
    // The file is closed before the result of the read is tested, and before
    // RavEKorvelMakeUpRawReadParam2 is given the same path.
    storage->Close();
    if (!read) return Answer(nullptr, RAVZ_ST_FAIL, watch, status);
  }
  RavBRawReadParam record;
  RavBRawReadParam second;
  int16_t st = RavEKorvelMakeUpRawReadParam2(&record, &p, path, &second, &note);
  if (st != 0) return Answer(nullptr, st, watch, status);
  RavEImageServerTccb* result = DevelopAndRender(path, record, second, p, thumbnail, applyOrientation, outputFormat,
                                                 renderMode, preview, progress, calculator, rect, managerContainer,
                                                 nullptr, hook, hookData, &st);
  return Answer(result, st, watch, status);
}

// Develops again from a manager that already has its input, so no file is opened here. On success
// the caller's holder has the last server of the chain; the manager stays with the container.
int16_t RavEKorvelRedevelopServer(RavEManagerContainer* container, const RavEKorvelDevelopParameter* param,
                                  RavEImageHolder* last, uint8_t applyOrientation, int32_t outputFormat,
                                  uint8_t lastServerOption) {
  // An empty container has no manager to develop with.
  if (!container || !*container || !param || !last) return -1;
  const RavZAllocationWatch watch;
  RavEDevelopISManager* manager = container->GetObject();
  RavEImageInfo* info = manager->GetInputImageInfo();
  // The note is used only when the image information is of the maker's kind. For other kinds it is
  // null, and the record is made up from the parameters alone.
  RavZTiffExifKorvel* note = info && info->GetInfoKind() == RAVE_INFOKIND_KORVEL ? KorvelNoteOf(info) : nullptr;
  RavBRawReadParam record;
  if (RavEKorvelMakeUpRawReadParam(&record, param, false, true, true, note, nullptr) != 0)
    return watch.Status(RAVZ_ST_FAIL);
  // The order matters: the new settings go into the manager, then the region is applied from the
  // same record, and only then is the last server asked for, so that it reflects both.
  manager->SetDevelopParam(&record, outputFormat, applyOrientation, 1);
  RavEApplyDefaultRegion(manager, &record);
  const int16_t status = manager->GetLastServer(last, 0, lastServerOption);
  if (status != 0) return watch.Status(status);
  // A status of 0 with an empty holder counts as a failure, so callers may use the holder's object
  // after 0 without a test of their own.
  return *last ? 0 : watch.Status(RAVZ_ST_FAIL);
}

RavEImageServerTccb* RavEKorvelRedevelop(RavEManagerContainer* container, const RavEKorvelDevelopParameter* param,
                                         RavZProgress* progress, const RavZRect* rect, uint8_t applyOrientation,
                                         int32_t outputFormat, uint8_t lastServerOption, int16_t* status) {
  // Begins before the inner call starts its own watch, so this one spans both the redevelopment
  // and the render.
  const RavZAllocationWatch watch;
  RavEImageHolder last;
  int16_t st = RavEKorvelRedevelopServer(container, param, &last, applyOrientation, outputFormat, lastServerOption);
  // Also catches a null container or param, for which the inner call returns -1; param can
  // therefore be used without a check further down.
  if (st != 0) return Answer(nullptr, st, watch, status);
  auto* result = new (std::nothrow) RavEImageServerTccb;
  if (!result) return Answer(nullptr, RAVZ_ST_ALLOC, watch, status);
  // The rectangle and the progress object go to the render here, whereas DevelopAndRender gives
  // them to the development and renders with neither. The holder keeps the source server alive
  // until the copy is done.
  st = result->RenderFrom(last.GetObject(), rect, true, progress, false, 1, true);
  if (st != 0) {
    delete result;
    return Answer(nullptr, st, watch, status);
  }
  RavEKorvelApplyDevelopParameter(result, param);
  return Answer(result, 0, watch, status);
}

// Answers a value from 1 to 8 whatever the input: a missing or empty container gives 1, and so
// does a composed value outside the range. For example 6 stays 6, while 0 or 9 becomes 1.
int32_t RavEKorvelInputOrientation(RavEManagerContainer* container) {
  if (!container || !*container) return 1;
  // As the chain's rotation group composes it, with no turn of the user's.
  const int32_t file = container->GetObject()->GetInputOrientation();
  const int32_t composed = RavZTiffExifBasicFunctions::ComposeOrientation(file, 1);
  return composed >= 1 && composed <= 8 ? composed : 1;
}

// Writes the settings used into the result's image information, so that they travel with the
// picture. It returns 0 on every path: a null argument or information of another kind means there
// is nothing to record, not an error.
int16_t RavEKorvelApplyDevelopParameter(RavEImageServer* result, const RavEKorvelDevelopParameter* param) {
  if (!result || !param) return 0;
  RavEImageInfo* base = result->GetImageInfo();
  if (!base || base->GetInfoKind() != RAVE_INFOKIND_KORVEL) return 0;
  auto* info = dynamic_cast<RavEKorvelImageInfo*>(base);
  if (!info) return 0;
  const RavEKorvelDevelopParameter& p = *param;
  info->SetDevelopApplied(1);
  info->SetSaturationLevel(p.saturationLevel);
  info->SetContrastLevel(p.contrastLevel);
  info->SetSharpnessLevel(p.sharpnessLevel);
  info->SetWhiteBalanceMode(p.whiteBalanceMode);
  // Mode 1 records the given compensation and mode 0 records none; with any other mode the value
  // already in the image information stays.
  if (p.exposureMode == 1) {
    info->SetExposureCompensation(p.exposureCompensation);
  } else if (p.exposureMode == 0) {
    info->SetExposureCompensation(0.0);
  }
  info->SetColorTemperature(p.colorTemperature);
  info->SetMiredShift(p.miredShift);
  info->SetTint(p.tint);
  info->SetShadowCorrection(p.shadowCorrectionFlag, p.shadowCorrectionInteger, p.shadowCorrectionStrength);
  info->SetToneMix(p.toneMix1, p.toneMix2, p.toneMix3, p.toneMix4);

  // An index of -1 asks for the mode in the file's note. If the result has no such note, the mode
  // fields are left as they were.
  if (p.modeParamIndex == -1) {
    // The picture mode the camera recorded.
    if (const RavZTiffExifKorvel* note = KorvelNoteOf(info)) {
      int32_t tag79 = -1;
      int32_t index = 1;
      // A tag value of 0 settles the index as 0 and the mode bytes are not consulted. A failed
      // read or any other value falls through to them.
      if (note->GetTag004F(tag79, 0) == 0 && tag79 == 0) {
        index = 0;
      } else {
        int32_t b0 = -1, b1 = -1, b2 = -1;
        note->GetModeBytes0033(b0, b1, b2);
        // Maps 5..9 onto 2..6, so 5 gives 2 and 9 gives 6. Any other byte, including the initial
        // -1, keeps the index at 1.
        if (b1 >= 5 && b1 <= 9) index = b1 - 3;
      }
      info->SetModeParamIndex(index);
      info->SetTag116Value(0xFFFF);
    }
  } else {
    info->SetModeParamIndex(p.modeParamIndex);
    // Index 19 is the one case that carries a sub-mode. It sets tag 103's value instead of tag
    // 116's and marks saturation as not applicable, although the level itself was recorded above.
    if (p.modeParamIndex == 19) {
      info->SetModeParamSub(p.modeParamSub);
      info->SetTag103Value(0xFFFF);
      info->SetSaturationApplicable(0);
    } else {
      info->SetTag116Value(0xFFFF);
    }
  }
  RavZRect valid;
  // The size recorded is that of the rendered result's valid rectangle, so this has to run after
  // the render, as both callers here do.
  result->GetValidRect(&valid);
  info->SetDevelopedSize(valid.Width(), valid.Height());
  info->SetWBFineSteps(p.wbFineSteps[0], p.wbFineSteps[1]);
  return 0;
}

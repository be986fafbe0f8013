// The display bitmap of a document: what its owner shows for the file, as a
// display layer holding one of four kinds of layered-bitmap object, each
// made once and kept until a parameter change or a release of caches:
//   0  the file's DCF thumbnail (".THM" companion, embedded preview or a
//      small development), or the developed thumbnail when one exists;
//   1  a preview developed at a quarter of the linear size;
//   2  the full-size preview with half- and quarter-size levels;
//   3  the developed thumbnail, read from its file or developed at about
//      320 pixels (and written to the file).
#include <algorithm>
#include <mutex>
#include <new>

#include "RavBH/RavBHJpegTools.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/manager/RavEDisplayConversion.h"
#include "RavE/manager/RavEGlobalCacheMaintenance.h"
#include "RavE/manager/RavEProcessServices.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavY/RavYPathSpecUtil.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZInterlockedCounter.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZThreadServiceSlots.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDPSmallOps.h"
#include "parameters/devparam/RavGSettings.h"
#include "parameters/document/RavGEnvironment.h"
#include "host/RavXcmsTransform.h"
#include "parameters/document/RavGFileData.h"

namespace {

// Source codes of the engine's image opener.
constexpr int32_t kRavGDisplayThmCode = 0x40000000;
// Tried for a developable main image without a raw parameter. The second list is reached only when
// none of these codes gives an image.
constexpr int32_t kRavGDisplayDcf1[] = {kRavGDisplayThmCode, 0xF1, 0x700};
constexpr int32_t kRavGDisplayDcf2[] = {0xF0000, 0xF00000};
// Stands in when the caller passes no list. The final 0 is a code that is tried like the others,
// not a terminator, and the count of 5 in the opener must match this array.
constexpr int32_t kRavGDisplayDefault[] = {kRavGDisplayThmCode, 0xF00F1, 0xF00700, 0x1000, 0};

// Tells whether an orientation exchanges width and height. Mirroring does not matter for that, and
// an orientation that cannot be resolved counts as not turned.
bool RavGDisplayTurnsQuarter(int32_t orientation) {
  int32_t angle = 0;
  bool mirrored = false;
  if (RavZTiffExifBasicFunctions::RotationFromOrientation(orientation, &angle, &mirrored) != 0) return false;
  return angle == 90 || angle == 270 || angle == -90;
}

// The first image the source codes give (the code that worked in codeOut),
// or null.  The ".THM" code opens the companion file of the path.
RavEImageServerTccb* RavGDisplayOpenImage(const RavYPathSpecA& path, const RavBRawReadParam* record,
                                          const int32_t* codes, int32_t count, int32_t* codeOut, bool d,
                                          int32_t orientation, int32_t value, bool route) {
  if (!codes || count <= 0) {
    codes = kRavGDisplayDefault;
    count = 5;
  }
  for (int32_t i = 0; i < count; ++i) {
    RavEImageServerTccb* image = nullptr;
    if (codes[i] == kRavGDisplayThmCode) {
      const RavYPathSpecA thm = RavYPathSpecUtil::MakeThumbnailPath(path);
      // A missing companion file leaves image null, and the loop goes on to the next code.
      if (RavYPathSpecUtil::FileExists(thm))
        image = RavEDevelopWithFlagsToNewTccb(thm, nullptr, kRavEPlainDevelopFlags, d ? 1 : 0, 32, 1, nullptr,
                                              orientation, value, route ? 1 : 0, 160);
    } else {
      image = RavEDevelopWithFlagsToNewTccb(path, record, codes[i], d ? 1 : 0, 32, 1, nullptr, orientation, value,
                                            route ? 1 : 0, 160);
    }
    if (image) {
      // codeOut is written only on success, and the image passes to the caller, which puts it in a
      // container.
      if (codeOut) *codeOut = codes[i];
      return image;
    }
  }
  return nullptr;
}

// The transform of the host's display converter of a kind, for the
// engine's display conversions.
int16_t RavGDisplayConverterOfHost(int32_t kind, RavZObjContainer<RavZcmsTransform>* out) {
  if (!out) return -1;
  // Kinds other than 1 share slot 0. The answer is 0 whatever object the slot holds.
  out->SetObject(RavGDisplayConversionSlot(kind == 1 ? 1 : 0).GetObject());
  return 0;
}

// A rectangle from 0 to 10 inset by 2 runs from 2 to 8. One narrower than twice the inset turns
// inside out, so the caller tests for emptiness afterwards.
RavZRect RavGDisplayInset(const RavZRect& r, int32_t by) {
  return RavZRect(r.left + by, r.top + by, r.right - by, r.bottom - by);
}

}  // namespace

// One table serves all documents, which is what lets the limit set in DevelopThumbnail hold across
// them. It is created on first use with a limit of 1.
RavZThreadServiceSlots& RavGFileDataThumbnailSlots() {
  static RavZThreadServiceSlots slots(1);
  return slots;
}

void RavGFileData::InstallDisplayConverterSource() {
  static std::once_flag once;
  std::call_once(once, [] { RavESetDisplayConverterSource(&RavGDisplayConverterOfHost); });
}

// Percentages become fractions, 98 giving 0.98. Without an environment both levels are -1.
void RavGFileData::GetWarningLevels(double* low, double* high) {
  const RavGEnvironment* env = RavGGetEnvironment();
  *low = env ? env->m_DisplayLowPercent / 100.0 : -1.0;
  *high = env ? env->m_DisplayHighPercent / 100.0 : -1.0;
}

// Leaves the work to BuildDisplayBS and only settles the answer. On a cancelled progress, out and
// the cached objects may already have been changed although 1 is returned.
int16_t RavGFileData::GetDisplayBS(RavZObjContainer<RavGLayer>* out, uint32_t type, const RavZRect* target,
                                   bool force, int32_t b, int32_t c, RavZProgress* progress, uint32_t* outType, bool d,
                                   int32_t e) {
  const int16_t st = BuildDisplayBS(out, type, target, force, b, c, progress, outType, d, e);
  // 9. A cancelled progress answers 1 whatever happened.
  if (progress && progress->IsCanceled()) return 1;
  return st;
}

int16_t RavGFileData::DisplayTurnedImage(RavZObjContainer<RavZBSBitmap>* out, RavZTccb* image, RavZProgress* progress) {
  RavEImageServerTccb source;
  if (source.SetTccb(image, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) return -1;
  RavZObjContainer<RavEDisplayConversion> conversion;
  RavESelectDisplayConversion(&conversion, 0);
  const int32_t o = GetUserOrientation();
  RavEImageServer* shown = &source;
  // Declared outside the branch because shown may point to it until the bitmap has been made.
  RavEImageServerTccb turned;
  if (o != 1) {
    if (turned.RenderFrom(&source, nullptr, true, progress, false, o, true) != 0) return -1;
    shown = &turned;
  }
  RavZBSBitmap* bitmap = shown->MakeTccbImage(nullptr, conversion.GetObject(), progress);
  // The earlier bitmap is replaced even when none could be made, so a failure leaves out empty.
  out->SetObject(bitmap);
  return bitmap ? 0 : -1;
}

// Each type has its own block, which reuses or builds the cached object and sets status and
// object; the common end places that object in a layer. The blocks run in order, and type 0 can
// change into type 3 on the way, so the type 3 block must stay after it.
int16_t RavGFileData::BuildDisplayBS(RavZObjContainer<RavGLayer>* out, uint32_t type, const RavZRect* target,
                                     bool force, int32_t b, int32_t c, RavZProgress* progress, uint32_t* outType, bool d,
                                     int32_t e) {
  // 0.
  RavYPathSpecA main;
  GetMainPathA(main);
  if (!main.IsValid()) return -1;
  const bool route = RavGIsInfoThroughManager();
  const int32_t orientation = GetUserOrientation();

  // 1. The developed thumbnail first.
  if ((type == 0 || type == 3) && !m_ThumbnailBitmap && !force) {
    // A thumbnail that cannot be read is no error here: the bitmap stays empty and the blocks
    // below find or develop another.
    RavZObjContainer<RavZTccb> image;
    if (ReadDevelopedThumbnail(&image, progress) == 0 && image) DisplayTurnedImage(&m_ThumbnailBitmap, image.Get(), progress);
    if (!m_ThumbnailBitmap && progress && progress->IsCanceled()) return 1;
  }
  // 2.
  if (outType) *outType = type;
  // Starts as a failure, so a type that no block handles answers -1.
  int16_t status = -1;
  RavZBSBase* object = nullptr;

  if (type == 0) {
    // 3. The DCF thumbnail.
    if (force || (!m_DcfBitmap && !m_ThumbnailBitmap)) {
      int32_t code = 0;
      RavZObjContainer<RavEImageServerTccb> opened;
      if (IsMainDevelopable()) {
        {
          RAVY_PERFORMANCE_SCOPE("RavGFileData::GetDisplayBS() : サムネイル取得時間(ReadDCF-1)");
          opened.SetObject(RavGDisplayOpenImage(main, nullptr, kRavGDisplayDcf1, 3, &code, d, orientation, 8, route));
        }
        if (!opened) {
          RAVY_PERFORMANCE_SCOPE("RavGFileData::GetDisplayBS() : サムネイル取得時間(ReadDCF-2)");
          // Resolving may install a new parameter, so it comes before the current parameter is
          // fetched and turned into the raw record.
          ResolveAutoDevelopParamIfNeeded(true, nullptr);
          RavBRawReadParam record;
          const RavGDevelopParam* current = GetCurrentDevelopParam();
          const bool haveRecord = current && current->MakeUpRawReadParam(&record, GetMainRawInfo(false), nullptr) == 0;
          opened.SetObject(RavGDisplayOpenImage(main, haveRecord ? &record : nullptr, kRavGDisplayDcf2, 2, &code, true,
                                                orientation, 8, route));
        }
      } else {
        opened.SetObject(RavGDisplayOpenImage(main, nullptr, nullptr, 0, &code, d, orientation, 8, route));
        // The second try repeats the default list with the d argument forced to true and a value
        // of 1 in place of 8.
        if (!opened) opened.SetObject(RavGDisplayOpenImage(main, nullptr, nullptr, 0, &code, true, orientation, 1, route));
      }
      // Dropped before the result is examined, so a failed opening does not leave an older bitmap
      // behind.
      m_DcfBitmap.SetObject(nullptr);
      if (opened) {
        m_DcfBitmap.SetObject(opened->MakeTccbImage(nullptr, nullptr, nullptr));
        status = m_DcfBitmap ? 0 : -1;
        // The mask picks the codes whose image may carry black bands to cut. 0x40000000, 0xF1 and
        // 0xF00F1 share bits with it; 0x700, 0xF0000, 0xF00000, 0xF00700, 0x1000 and 0 do not, and
        // their images stay as opened.
        if (status == 0 && (code & 0x400000F1) != 0) CropDcfBitmap(opened.Get(), d, orientation);
      }
    } else {
      status = 0;
    }
    if (status != 0) {
      // 3.5. Without a DCF thumbnail the developed thumbnail stands in.
      m_DcfBitmap.SetObject(nullptr);
      // Changing the type sends control into the type 3 block further down.
      type = 3;
    } else if (m_ThumbnailBitmap) {
      // A developed thumbnail wins over the DCF one, even one opened just now, and outType tells
      // the caller of the exchange.
      object = m_ThumbnailBitmap.Get();
      if (outType) *outType = 3;
    } else {
      object = m_DcfBitmap.Get();
    }
  }

  if (type == 1) {
    // 4. The quarter-size preview.
    if (!force && m_Preview) {
      status = 0;
    } else {
      RavBRawReadParam record;
      if (IsMainDevelopable()) {
        ResolveAutoDevelopParamIfNeeded(false, nullptr);
        if (const RavGDevelopParam* current = GetCurrentDevelopParam())
          current->MakeUpRawReadParam(&record, GetMainRawInfo(false), nullptr);
      }
      // Set after the parameter has filled the record, so that the quarter-size reduction is the
      // one that stands. For an image that is not developable the record is otherwise as
      // constructed.
      record.SetShrink(4);
      RavZObjContainer<RavEImageServerTccb> stage;
      status = DevelopPathToTccb(&stage, &record, 0, 1, -2, 1, nullptr, nullptr, orientation, 0, route ? 1 : 0, -1,
                                 nullptr);
      if (status == 0 && stage) {
        RavEBSPreview* preview = RavENewPipelinePreview();
        m_Preview.SetObject(preview);
        status = preview ? preview->SetSource(stage.Get()) : int16_t{-1};
      } else if (status == 0) {
        // A development that reports success but gives no image is turned into a failure.
        status = -1;
      }
    }
    if (status != 0) {
      // Dropping the preview makes the next call build it again instead of reusing an incomplete
      // one.
      m_Preview.SetObject(nullptr);
    } else {
      object = m_Preview.Get();
    }
  }

  if (type == 2) {
    // 5. The full-size preview.
    if (!force && m_FullPreview) {
      status = 0;
    } else {
      status = BuildFullPreview(e);
    }
    if (status != 0) {
      m_FullPreview.SetObject(nullptr);
    } else {
      object = m_FullPreview.Get();
    }
  }

  if (type == 3) {
    // 6. The developed thumbnail.
    if (!force && m_ThumbnailBitmap) {
      status = 0;
    } else {
      status = DevelopThumbnail(progress, status);
    }
    if (status != 0) {
      // A failed or cancelled forced development also drops the thumbnail held before.
      m_ThumbnailBitmap.SetObject(nullptr);
    } else {
      object = m_ThumbnailBitmap.Get();
      if (outType) *outType = 3;
    }
  }

  // 7. Placing the object.
  if (status != 0 || !object || !out) return status;
  // Reached only with an object and somewhere to put it. A call with a null out ends above, having
  // filled the cache.
  RavZRect r;
  if (type == 2) {
    // The full-size preview is placed by the valid area of the main image, the other kinds by the
    // object's own rectangle.
    r = GetMainImageValidRect(false);
  } else {
    object->GetRect(&r, nullptr);
  }
  RavZZoomMapping zoom;
  if (target) {
    zoom.Fit(r, *target, 0, 10000);
  } else {
    // Without a target there is no fitting, and only the rectangle's top left corner is set as the
    // offset.
    zoom.SetOffset(r.left, r.top);
  }
  object->SetZoom(zoom, nullptr);
  if (type == 2) {
    if (!m_FullPreviewLayer) m_FullPreviewLayer.SetObject(new (std::nothrow) RavGLayer);
    if (!m_FullPreviewLayer) return -1;
    m_FullPreviewLayer->SetBitmap(object);
    // Percentages become byte levels with the fraction cut off: 50 gives 127 and 100 gives 255.
    // Both values must lie in 0 to 100, since 101 would give 257 and wrap to 1 in the cast. Note
    // that c comes before b.
    m_FullPreviewLayer->SetLevels(static_cast<uint8_t>(c * 255 / 100), static_cast<uint8_t>(b * 255 / 100));
    // The document keeps its own layer and hands out a duplicate, replacing whatever layer out
    // held.
    RavGLayer* copy = m_FullPreviewLayer->Dup();
    if (!copy) return -1;
    out->SetObject(copy);
  } else {
    // For the other types a layer already in out is kept and only its bitmap is exchanged.
    if (!*out) out->SetObject(new (std::nothrow) RavGLayer);
    if (!*out) return -1;
    (*out)->SetBitmap(object);
  }
  return 0;
}

// Cuts the bands from the opened thumbnail by working out which proportions the developed picture
// has. Each early return leaves m_DcfBitmap as it was, so cropping is optional and reports no
// failure.
void RavGFileData::CropDcfBitmap(RavEImageServerTccb* opened, bool d, int32_t userOrientation) {
  if (!GetTiffExif(false, false)) return;
  const RavZRect developed = GetDefaultDevelopedImageRect(false);
  int32_t w = developed.Width(), h = developed.Height();
  // Only when no developed size is known is the size read from the JPEG file itself. If that gives
  // nothing usable either, the size test below ends the cropping.
  if ((w <= 0 || h <= 0) && RavEIsFileKind101(GetMainDevelopType())) {
    RavYPathSpecA main;
    GetMainPathA(main);
    RavZObjContainer<RavZStorage> storage;
    if (OpenFileStorage(&storage, main, 1) == 0) {
      RavBHJpegTools::GetJpegSize(storage.Get(), &w, &h);
      CloseFileStorage(&storage);
    }
  }
  if (const RavEImageInfo* info = GetMainImageInfo(false)) {
    const int32_t o1 = info->GetOrientation();
    const int32_t o2 = info->GetRecordedOrientation();
    const int32_t a = d ? RavZTiffExifBasicFunctions::ComposeOrientation(o2, userOrientation) : o2;
    const bool first = d && RavGDisplayTurnsQuarter(a);
    const bool second = RavGDisplayTurnsQuarter(RavZTiffExifBasicFunctions::ComposeInverseOrientation(o1, a));
    // Width and height are exchanged only when one of the two turns applies. With first true and
    // second false, 6000 x 4000 becomes 4000 x 6000; with both true they cancel out.
    if (first != second) std::swap(w, h);
  }
  if (w <= 0 || h <= 0) return;
  if (RavGDisplayTurnsQuarter(GetDevelopOrientation())) std::swap(w, h);
  RavZTccb* cut = RavBHJpegTools::CropBlackBands(opened->GetTccb(), w, h, 30);
  if (!cut) return;
  RavZBSBitmap* bitmap = RavENewBSBitmap(cut);
  if (bitmap) {
    // The cut image belongs to the new bitmap from here on. Only when no bitmap was made does it
    // have to be freed in the other branch.
    m_DcfBitmap.SetObject(bitmap);
  } else {
    RavEFreeTccb(cut);
  }
}

// Builds the preview by one of two routes: three separately developed levels when information goes
// through the managers and the image is developable, otherwise a single call on the path. Both end
// in m_FullPreview, which the caller clears on failure.
int16_t RavGFileData::BuildFullPreview(int32_t e) {
  // 5.2.
  RavBRawReadParam record;
  bool fullSize = false;
  if (IsMainDevelopable()) {
    ResolveAutoDevelopParamIfNeeded(false, nullptr);
    if (const RavGDevelopParam* current = GetCurrentDevelopParam()) {
      // ResetUSM works on a copy, so the document's current parameter keeps its own settings.
      RavGDevelopParam copy(*current);
      copy.ResetUSM();
      copy.MakeUpRawReadParam(&record, GetMainRawInfo(false), nullptr);
      fullSize = copy.FULLSIZEMODE;
    }
  }
  // 5.3.
  double low = -1.0, high = -1.0;
  GetWarningLevels(&low, &high);
  RavZObjContainer<RavEDisplayConversion> conversion;
  RavESelectDisplayConversion(&conversion, GetColorSpace(nullptr, nullptr) == 1 ? 1 : 0);
  const RavZObjContainer<RavZcmsTransform> transform = conversion->GetTransform();
  const int32_t orientation = GetUserOrientation();
  RAVY_PERFORMANCE_SCOPE("RavGFileData::GetDisplayBS() ORGSIZE");
  if (RavGIsInfoThroughManager() && IsMainDevelopable()) {
    // 5.4. Three levels through the document's managers.
    ManagerHolder main;
    int16_t st = GetISMan(&main, false, true, true);
    if (st != 0) return st;
    if (!main) return -1;
    // Sets up one manager completely before asking for its last server, so the levels differ only
    // in their reduction. For a width of 6000, the reductions 1, 2 and 4 give about 6000, 3000 and
    // 1500.
    auto level = [&](RavEDevelopISManager* manager, int32_t reduction, RavZObjContainer<RavEImageServer>* stage) {
      RavBRawReadParam reduced(record);
      reduced.SetShrink(reduction);
      manager->SetDevelopParam(&reduced, 32, 1, orientation);
      // The high level goes first here, the reverse of the order in GetWarningLevels.
      manager->SetExposureWarning(high, low, 0.33);
      // The display conversion ends the chain as its colour transform.
      manager->SetColorTransform(transform);
      return manager->GetLastServer(stage, fullSize ? 1 : 0, static_cast<uint8_t>(e));
    };
    RavZObjContainer<RavEImageServer> levels[3];
    st = level(main.Get(), 1, &levels[0]);
    if (st != 0) return st;
    // The smaller levels have managers of their own, duplicated once and then kept, so setting
    // their reduction does not disturb the full-size one. Only a failure of the full-size level
    // ends the build here; the other statuses are not examined.
    if (!m_HalfSizeManager) m_HalfSizeManager.SetObject(main->Duplicate());
    if (m_HalfSizeManager) level(m_HalfSizeManager.Get(), 2, &levels[1]);
    if (!m_QuarterSizeManager && m_HalfSizeManager) m_QuarterSizeManager.SetObject(m_HalfSizeManager->Duplicate());
    if (m_QuarterSizeManager) level(m_QuarterSizeManager.Get(), 4, &levels[2]);
    RavEServerContainer stages[3] = {RavEServerContainer(levels[0].GetObject()),
                                     RavEServerContainer(levels[1].GetObject()),
                                     RavEServerContainer(levels[2].GetObject())};
    RavZObjContainer<RavZObjContents> made;
    st = RavEMakeLayeredPreview(&made, stages, 3);
    if (st != 0) return st;
    // An object of another type makes the cast null, which the next line reports as -1.
    m_FullPreview.SetObject(dynamic_cast<RavEBSPreview*>(made.GetObject()));
    return m_FullPreview ? 0 : -1;
  }
  // 5.5. One development of the path.
  RavYPathSpecA main;
  GetMainPathA(main);
  RavZObjContainer<RavZObjContents> made;
  // The record is passed only for a developable image, and here the display transform and the
  // warning levels are arguments instead of manager settings.
  const int16_t st = RavEDevelopVariants(&made, &main, RavGIsInfoThroughManager() ? 0x10000 : 0x70000,
                                         IsMainDevelopable() ? &record : nullptr, 1, orientation, 0, &transform, high,
                                         low);
  if (st != 0) return st;
  m_FullPreview.SetObject(dynamic_cast<RavEBSPreview*>(made.GetObject()));
  return m_FullPreview ? 0 : -1;
}

// Develops the thumbnail in a limited number of parallel slots, choosing a reduction, rendering
// the trimmed or developed area and keeping both a display bitmap and an unconverted image. The
// status passed in is returned if it is not 0 and no manager could be prepared.
int16_t RavGFileData::DevelopThumbnail(RavZProgress* progress, int16_t status) {
  // 6.2. A development slot.
  int32_t limit = 4;
  const int32_t developType = GetMainDevelopType();
  if (developType == 252 || developType == 332 || developType == 370) limit = 2;
  // The memory test comes last so that it overrides the other limits: from 0x10000000 bytes (256
  // MiB) in the two counters together, one development runs at a time.
  if (RavZBufferByteCounter.Get64() + RavZObjContentsByteCounter.Get64() >= 0x10000000) limit = 1;
  RavZThreadServiceSlots& slots = RavGFileDataThumbnailSlots();
  slots.SetLimit(limit);
  RavZThreadServiceSlotHolder slot;
  // The holder keeps the slot until the method returns, so the limit covers the whole rendering.
  // When no slot is obtained the answer is 1.
  if (slot.Acquire(&slots, progress, nullptr, 1)) return 1;
  // 6.3.
  ManagerHolder manager;
  // An answer of 1 from the resolving step means nothing was due and is as good as 0; only a
  // negative one prevents the preparation.
  if (RavGIsInfoThroughManager() && IsMainDevelopable() && ResolveAutoDevelopParamIfNeeded(false, progress) >= 0) {
    status = PrepareDisplayManager(&manager, false);
  }
  if (status != 0 || !manager) return status != 0 ? status : int16_t{-1};
  // 6.4. The parameter with its colour mode in the base form.
  const RavGDevelopParam* current = GetCurrentDevelopParam();
  if (!current) return -1;
  RavGDevelopParam base(*current);
  base.CM.SetMethod(static_cast<uint32_t>(RavGMapColorModeMethod(base.CM.GetMethod(), 0)));
  RavBRawReadParam record;
  int16_t st = base.MakeUpRawReadParam(&record, GetMainRawInfo(false), nullptr);
  if (st != 0) return st;
  const int32_t orientation = GetUserOrientation();
  // Given to the manager once before the reduction is known, because the reduction and the
  // developed rectangle are asked of it next. The final record follows below.
  manager->SetDevelopParam(&record, 32, 1, orientation);
  // 6.5. The reduction for a longest side of about 320 pixels, over the
  // trimmed area when there is one.
  int32_t l = manager->ChooseDisplayReduction(320, nullptr);
  const RavZRect trim = GetTrimRect();
  RavZRect developed;
  if (trim.IsEmpty()) {
    manager->GetDevelopedRect(&developed);
  } else {
    developed = trim;
    // The trimmed area replaces the whole picture as the measure, so a small trim gets a weaker
    // reduction and still comes out near 320 pixels.
    l = RavEDevelopISManager::ChooseHalfReduction(std::max(trim.Width(), trim.Height()), 320, nullptr);
  }
  double scale = 1.0;
  RavYPathSpecDirA cacheFolder;
  // With a global cache folder the shrink is fixed at 4 and the rest is done by scaling: l = 8
  // gives a scale of 0.5, and 4 / 0.5 is 8 again. A smaller l is raised to 4. Without the folder,
  // l itself is the shrink, at least 2.
  if (RavEGetGlobalCacheFolder(&cacheFolder) == 0) {
    if (l > 4) {
      scale = 4.0 / l;
      record.SetScale(scale);
    } else {
      l = 4;
    }
    record.SetShrink(4);
  } else {
    if (l <= 1) l = 2;
    record.SetShrink(l);
  }
  // 6.6.
  manager->SetStageSwitches(2, 2, 2, 2, 1);
  manager->SetDevelopParam(&record, 32, 1, orientation);
  // Warning and region are cleared before the last server is requested, so that neither affects
  // the thumbnail.
  manager->ClearExposureWarning();
  manager->ClearRegion();
  manager->SetDisplayOutput(1);
  RavZObjContainer<RavEImageServer> last;
  if (manager->GetLastServer(&last, 0, 0) != 0 || !last) return -1;
  // 6.7. The development rectangle in the reduced image, 2 pixels inside.
  RavZZoomMapping zoom;
  last->GetRegionInfo(&zoom);
  // Takes the extra scaling into account: a region scale of 4 with a scale of 0.5 gives 8, which
  // is then compared with l.
  const RavZZoomMapping composed(zoom.GetScale() / scale, zoom.GetOffset());
  RavZRect reduced;
  if (RavZEqualRel(composed.GetScale(), l, 0.05)) {
    const double by = l;
    // Within 5 percent of l the rectangle is divided by l directly. Left and top round up, right
    // and bottom round down, so it stays inside the picture: at l = 8, a left of 10 gives 2 and a
    // right of 6001 gives 750.
    reduced = RavZRect(RavZCeilSat32(developed.left / by), RavZCeilSat32(developed.top / by),
                       RavZFloorSat32(developed.right / by), RavZFloorSat32(developed.bottom / by));
  } else {
    reduced = composed.UnmapRect(developed);
  }
  reduced = RavGDisplayInset(reduced, 2);
  if (reduced.IsEmpty()) return -1;
  RavZObjContainer<RavEImageServerTccb> rendered(new (std::nothrow) RavEImageServerTccb);
  if (!rendered) return -1;
  {
    RAVY_PERFORMANCE_SCOPE("RavGFileData::GetDisplayBS() : 現像サムネイル生成時間");
    // Orientation 1 adds no turn, since the manager was already given the user's orientation with
    // the record.
    st = rendered->RenderFrom(last.Get(), &reduced, true, progress, false, 1, true);
  }
  if (st != 0) return st;
  // 6.8.
  RavZObjContainer<RavEDisplayConversion> conversion;
  RavESelectDisplayConversion(&conversion, 0);
  m_ThumbnailBitmap.SetObject(rendered->MakeTccbImage(nullptr, conversion.GetObject(), progress));
  if (!m_ThumbnailBitmap) return -1;
  // A second result without the display conversion is cloned into m_DevelopedImage before the
  // rendered data is released. If this step fails, the thumbnail still counts as made.
  if (rendered->RenderToTccb(nullptr, progress, nullptr) == 0) {
    if (RavZTccb* image = rendered->GetTccb()) m_DevelopedImage.SetObject(image->Clone(-1, 0, nullptr));
    rendered->ReleaseRenderedTccb();
  }
  // The file is written only while the parameter is not marked as changed, and the outcome of
  // writing does not affect the answer.
  if (!m_bParamChanged && IsMainDevelopable()) WriteDevelopedThumbnail(false, false, nullptr);
  return 0;
}

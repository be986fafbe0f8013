// Helpers of the engine facade: angle of view, the colour callback, the
// camera-original test and the maker's white-balance presets.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/RavEKorvel.h"
#include "codec/RavEKorvelDevelopParameter.h"

namespace {

// Works out facts about a camera file from its maker note: the diagonal angle of view, the default
// colour matrices and curve, whether the file still looks as the camera wrote it, and the gains of
// a white-balance preset. The angle of view runs a development chosen by file extension, then
// combines the resulting note's focal length with a sensor size. The other entry points use a note
// handed in or read straight from storage. They share no state but the lock round the callback's
// copies. Failure is -1 or false, except in the callback, which returns 0 on every path.
constexpr int32_t kHelpersKorvelNoteClass = 30;
constexpr int32_t kHelpersDNGNoteClass = 130;

// Guards the copies of RavEKorvelCallback into the caller's outputs.
RavZSemaphoreXSpin& CallbackLock() {
  // Made on the first call and never deleted, so the lock still exists while other static objects
  // are being destroyed.
  static auto* lock = new RavZSemaphoreXSpin;
  return *lock;
}

enum class FileKind { Other, Kvr, Dng, JpegOrTiff };

// Only the part after the last dot counts, in either case: "a.b.KVR" gives Kvr. A name without a
// dot gives Other, and so do the four-letter forms ".jpeg" and ".tiff".
FileKind KindOfPath(const RavYPathSpecA& path) {
  std::string name = static_cast<const char*>(path.GetFileName());
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return FileKind::Other;
  std::string ext = name.substr(dot);
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".kvr") return FileKind::Kvr;
  if (ext == ".dng") return FileKind::Dng;
  if (ext == ".jpg" || ext == ".tif") return FileKind::JpegOrTiff;
  return FileKind::Other;
}

}  // namespace

// Sides in millimetres, each an exact multiple of 1/512. Either output may be null, and an
// unlisted index returns -1 before anything is written.
int16_t RavEKorvelSensorSize(int32_t modelIndex, double* shortSide, double* longSide) {
  double s = 0, l = 0;
  switch (modelIndex) {
    case 1: s = 15.662109375; l = 23.4609375; break;
    case 2: case 3: case 4: case 5: case 6: s = 15.599609375; l = 23.4609375; break;
    case 7: case 9: case 10: s = 15.55078125; l = 23.23046875; break;
    case 8: case 11: s = 18.623046875; l = 28.03125; break;
    case 12: case 14: s = 15.634765625; l = 23.541015625; break;
    case 13: s = 32.638671875; l = 43.583984375; break;
    case 15: s = 15.6015625; l = 23.556640625; break;
    default: return -1;
  }
  if (shortSide) *shortSide = s;
  if (longSide) *longSide = l;
  return 0;
}

int16_t RavEKorvelGetAngleOfView(const RavYPathSpecA* path, int32_t* angle, double* focalLength) {
  if (!path || !angle || !focalLength) return -1;
  const FileKind kind = KindOfPath(*path);
  if (kind == FileKind::Other) return -1;
  // The develop calls get this local copy, so the caller's path object is not the one handed to
  // them.
  RavYPathSpecA file(*path);
  const RavEKorvelDevelopParameter defaults;
  std::unique_ptr<RavEImageServerTccb> result;
  switch (kind) {
    case FileKind::Kvr:
      result.reset(RavEKorvelDevelop(&file, &defaults, 0, 1, -2, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                     nullptr, nullptr, nullptr));
      break;
    case FileKind::Dng:
      result.reset(RavEKorvelDevelopDNG(&file, &defaults, 0, 1, -2, 0, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                        nullptr, nullptr));
      break;
    default:
      result.reset(RavEKorvelDevelopByMakerNote(&file, &defaults, 0, 1, -2, 0, 0, nullptr, nullptr, 0, nullptr,
                                                nullptr, nullptr, nullptr));
      break;
  }
  // The information and its EXIF object are borrowed from the result, and the note may point into
  // them, so the result has to live until the last use of the note.
  RavEImageInfo* info = result ? result->GetImageInfo() : nullptr;
  RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
  if (!exif) return -1;
  std::unique_ptr<RavZTiffExifKorvel> converted;
  const RavZTiffExifKorvel* note = nullptr;
  if (exif->GetClassType() == kHelpersKorvelNoteClass) {
    note = dynamic_cast<const RavZTiffExifKorvel*>(exif);
  } else if (exif->GetClassType() == kHelpersDNGNoteClass) {
    // A DNG carries another note class, so a maker note is built from it; the unique_ptr owns that
    // one, while the note of the first branch stays owned by the result.
    converted.reset(RavZCreateKorvelMakerNoteFromDNG(*exif));
    note = converted.get();
  }
  if (!note) return -1;

  const double focal = note->GetFocalLength();
  // Written as a negated comparison so that NaN is rejected along with zero and negative lengths;
  // infinity needs the second test.
  if (!(focal > 0) || !std::isfinite(focal)) return -1;

  double s = 0, l = 0;
  if (kind == FileKind::JpegOrTiff) {
    // For JPEG and TIFF the size comes from the model table, so a model missing there ends in -1.
    int32_t model = 0;
    if (note->GetCameraModelIndex(model) != 0 || RavEKorvelSensorSize(model, &s, &l) != 0) return -1;
  } else {
    // The sensor size of the maker note, in 1/512 mm.
    uint16_t a = 0, b = 0;
    if (note->GetTag0035(a, b) != 0 || (a == 0 && b == 0)) return -1;
    // A stored 7987, for example, is 15.599609375 mm.
    s = a / 512.0;
    l = b / 512.0;
  }
  const double diagonal = std::sqrt(s * s + l * l);
  // Half the diagonal over the focal length is the tangent of half the angle. Sides of 15.6 and
  // 23.46 at 50 mm give a diagonal of about 28.17 and an angle of 31.47 degrees, stored as 31.
  const double half = std::atan(diagonal / 2.0 / focal);
  *angle = RavZFloorSat32(2.0 * half / 0.017453292519943295 + 0.5);
  *focalLength = focal;
  return 0;
}

int16_t RavEKorvelCallback(int32_t /*value*/, RavZTiffExif* exif, RavZMatrix3* matrix1, RavZMatrix3* matrix2,
                           RavZCurve* curve1, RavZCurve* curve2) {
  // A missing object, another note class or a failed default lookup leaves the outputs untouched
  // and still returns 0, so the result does not tell the caller whether anything was set.
  if (!exif || exif->GetClassType() != kHelpersKorvelNoteClass) return 0;
  auto* note = dynamic_cast<RavZTiffExifKorvel*>(exif);
  if (!note) return 0;
  RavZMatrix3 first, second;
  RavZCurve spline;
  if (RavEKorvelMakerNoteDefaults(note, &first, &second, &spline) != 0) return 0;
  // The values are worked out in locals first, so the lock is held only while the outputs given
  // are filled.
  RavZSemaphoreXSpinLock guard(&CallbackLock(), 2505, ".\\RavEKorvel");
  if (matrix1) *matrix1 = first;
  if (matrix2) *matrix2 = second;
  if (curve1) curve1->SetPoints(spline.GetPoints(), spline.GetCount(), false);
  if (curve2) curve2->SetPoints(spline.GetPoints(), spline.GetCount(), false);
  return 0;
}

// Runs from the cheapest evidence to the most specific: the file must be readable, name a known
// model and, unless modelOnly is set, show no sign of having been rewritten by other software.
bool RavEKorvelIsCameraOriginal(const char* path, uint8_t modelOnly) {
  if (!path) return false;
  std::unique_ptr<RavZStorageFile> storage(RavEOpenStorageForPath(path, 0));
  if (!storage || storage->Reopen(1) != 0) return false;
  RavZTiffExifKorvel note;
  const bool read = RavZStorage::SeekTo(storage.get(), 0, RAVZ_SEEK_SET) == 0 && note.Read(storage.get()) == 0;
  // Closed before the outcome is looked at, so a failed seek or read closes the storage too.
  storage->Close();
  if (!read) return false;
  int32_t model = -1;
  // Both 0 and -1 count as no known model, even when the lookup itself succeeds.
  if (note.GetCameraModelIndex(model) != 0 || model == 0 || model == -1) return false;
  if (modelOnly) return true;
  if (note.GetTag0019() == -1) return false;
  const int32_t tag123 = note.GetTag007B();
  // Tag 123 may be -1 or 0; another value rules the file out.
  if (tag123 != -1 && tag123 != 0) return false;
  std::string software = static_cast<const char*>(note.GetSoftware(0));
  std::transform(software.begin(), software.end(), software.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (software.find("microsoft") != std::string::npos) return false;
  // An editing program's padding tag in either IFD.
  constexpr uint16_t kPaddingTag = 59932;
  // The lookups return 0 when the tag is found, so success here means the file is not an original.
  if (note.GetExifTag(nullptr, 0, kPaddingTag, nullptr) == 0) return false;
  if (note.GetTag(nullptr, 0, kPaddingTag, nullptr) == 0) return false;
  return true;
}

// Takes the first record whose type equals id, so a later duplicate is ignored. The outputs are
// written only on a match.
int16_t RavEKorvelGetWBPresetGains(int32_t id, double* gain1, double* gain2, const RavZTiffExifKorvel* note) {
  if (!gain1 || !gain2 || !note) return -1;
  std::vector<RavZTiffExifKorvel::KVR_WBPRESET_GAIN> records;
  if (note->GetRecords022D(records) != 0) return -1;
  for (const auto& r : records) {
    if (r.type == id) {
      *gain1 = r.r;
      *gain2 = r.b;
      return 0;
    }
  }
  return -1;
}

// The Bayer input base: opening with the file's TIFF/EXIF structure, the
// maker-independent raw description and the white-scale gain.
#include "RavE/inputs/RavEISInputBayerBase.h"

#include <algorithm>
#include <cmath>

#include "RavE/inputs/RavEImageServerInput.h"
#include "RavE/inputs/RavERawValueRule.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/color/RavZcmsProfile.h"
#include "RavZ/color/RavZcmsProfileHeader.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Exposure scales up to this count as no gain.
constexpr double kNoGain = 1.001;
// The least gain the channel maxima are lowered by.
constexpr double kLeastGainFactor = 0.85;

// Profile signatures of an RGB space with an XYZ connection space.
constexpr uint32_t kProfileRGB = 0x52474220;  // 'RGB '
constexpr uint32_t kProfileXYZ = 0x58595A20;  // 'XYZ '
// Codes of the embedded-profile item: sRGB, Adobe RGB, any other profile.
constexpr int32_t kProfileCodeSRGB = 0;
constexpr int32_t kProfileCodeAdobeRGB = 1;
constexpr int32_t kProfileCodeOther = 100;

// The embedded profile's kind and description: an RGB profile over XYZ in
// the profile item, any other profile in the item after it.
void FillEmbeddedProfile(RavERawInfo* raw, RavZTiffExif* exif) {
  const RavZBufferINT8U* icc = exif->GetICCProfile();
  if (!icc || icc->GetValidCount() < 1) return;
  RavZcmsProfileData data(icc->GetData(), icc->GetValidCount());
  RavZcmsProfile profile(&data);
  if (profile.Open(0) != 0) return;
  const RavZcmsProfileHeader* header = profile.GetHeader();
  const RavZString description = profile.GetDescription();
  if (header && header->GetColorSpace() == kProfileRGB && header->GetPCS() == kProfileXYZ) {
    const int32_t code = profile.IsAdobeRGB() ? kProfileCodeAdobeRGB
                         : profile.IsSRGB()   ? kProfileCodeSRGB
                                              : kProfileCodeOther;
    raw->m_codeTexts[RAVE_RAWINFO_CODETEXT_PROFILE].SetCodeText(code, description);
  } else {
    raw->m_codeTexts[RAVE_RAWINFO_CODETEXT_OTHER_PROFILE].SetCodeText(kProfileCodeOther, description);
  }
  profile.Close();
}

}  // namespace

RavEISInputBayerBase::~RavEISInputBayerBase() = default;

bool RavEISInputBayerBase::GetWhiteScale(double* out) {
  if (m_whiteScaleValid) {
    if (out) *out = m_whiteScale;
    return true;
  }
  if (out) *out = 1.0;
  return false;
}

int16_t RavEISInputBayerBase::GetLine(void* line) {
  if (m_storage) m_storage->SetReadBlockSizes(0, 0x200000, 0x200000);
  return RavEImageServerInputStorage::GetLine(line);
}

int32_t RavEISInputBayerBase::QueryWhiteScale(double* out) {
  if (out) *out = 1.0;
  return RAVE_WHITESCALE_GAIN;
}

int16_t RavEISInputBayerBase::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                           RavZRect* /*imageRect*/, RavZChannelInfo* black,
                                           RavZChannelInfo* maxima, RavEImageInfo* info) {
  // A file's crop is its own: the one of the file opened before (kept past
  // its close) goes, or a file whose maker gives none would be cropped as
  // that file was.
  SetCropRect(nullptr);
  int32_t format = requestedFormat == -2 ? 17 : requestedFormat;
  if (format != 16 && format != 17 && format != 48) return -1;
  if (pixelFormat) *pixelFormat = format;
  if (black) black->SetAll(0);
  if (maxima) maxima->SetAll(4095);
  if (!storage || !info) return -1;

  // The file's structure, read from its start with thumbnails off.  A read
  // failure shows later as a missing object.
  if (RavZTiffExif* exif = GetTiffExif()) {
    exif->SetThumbnailFlag(false);
    if (RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) == 0 && exif->Read(storage) == 0) {
      info->SetTiffExif(exif);
      info->SetSourceFormat(17);
    }
  }
  RavERawInfo raw;
  const int16_t st = RavEFillRawInfoFromExif(&raw, info->GetTiffExif(), GetClassID());
  if (st != 0) return st;
  return info->SetRawInfo(&raw);
}

int16_t RavEISInputBayerBase::OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat) {
  if (!IsOpened()) m_openFault.clear();
  const int16_t st = RavEImageServerInputStorage::OpenInternalProfiled(storage, pixelFormat);
  if (st != 0) return st;
  // Values no camera writes, for every raw input alike: the geometry, the
  // levels and the raw description as the input read them.
  RavERawValues values;
  GetImageRect(&values.image);
  GetValidRect(&values.valid);
  GetCropRect(&values.crop);
  values.maxima = m_maxima;
  values.raw = GetImageInfo() ? GetImageInfo()->GetRawInfo() : nullptr;
  std::string fault = RavERawValueFault(values);
  if (!fault.empty()) {
    CloseInput();
    m_openFault = std::move(fault);
    return RAVE_INPUT_DAMAGED;
  }
  const int32_t mode = QueryWhiteScale(&m_whiteScale);
  if (mode == RAVE_WHITESCALE_NONE) {
    m_whiteScaleValid = 0;
    return 0;
  }
  m_whiteScaleValid = 1;
  if (mode == RAVE_WHITESCALE_FIXED) return 0;

  // The camera's gain lowers the maxima so that lifted highlights keep
  // headroom.
  RavEImageInfo* info = GetImageInfo();
  const RavERawInfo* raw = info ? info->GetRawInfo() : nullptr;
  const double g = raw ? raw->m_exposureScale.m_value : 1.0;
  if (!(g > kNoGain) || !std::isfinite(g)) {
    m_whiteScaleValid = 0;
    return 0;
  }
  const double f = std::max(kLeastGainFactor, (1.0 / g + 2.0) / 3.0);
  RavZChannelInfo lowered = m_maxima;
  for (uint16_t& c : lowered.ch) {
    const double v = std::ceil(c * f - 1e-10);
    c = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
  }
  RavEImageInfo* copy = info->Clone();
  if (!copy) return 0;
  RavERawInfo adjusted(*raw);
  adjusted.m_exposureScale.SetValue(g * f);
  if (copy->SetRawInfo(&adjusted) == 0 && SetImageInfo(copy) == 0) SetChannelInfo(lowered);
  delete copy;
  return 0;
}

int16_t RavEFillRawInfoFromExif(RavERawInfo* raw, RavZTiffExif* exif, int32_t classId) {
  if (!raw || !exif) return -1;
  if (classId == RAVE_CLASSID_INPUT_JPEG4DEVELOP || classId == RAVE_CLASSID_INPUT_TIFF4DEVELOP)
    FillEmbeddedProfile(raw, exif);
  switch (exif->GetColorSpaceKind()) {
    case 1:
      raw->m_codeTexts[RAVE_RAWINFO_CODETEXT_SHOT_COLORSPACE].SetCodeText(0, nullptr);
      break;
    case 2:
      raw->m_codeTexts[RAVE_RAWINFO_CODETEXT_SHOT_COLORSPACE].SetCodeText(1, nullptr);
      break;
    default:
      break;
  }
  const int32_t iso = exif->GetISOSpeedRatings();
  const double sensitivity[3] = {RAVE_SENSITIVITY_FIRST, RAVE_SENSITIVITY_SECOND, iso > 0 ? iso / 100.0 : 1.0};
  raw->m_doubles29.Set(sensitivity);

  RavERawInfoCodeText& comment = raw->m_codeTexts[RAVE_RAWINFO_CODETEXT_COMMENT];
  RavZString text;
  switch (exif->GetUserComment(text)) {
    case 0:  // undefined coding
    case 1:  // ASCII
      comment.SetCodeText(1, text);
      break;
    case 2:  // JIS
    case 3:  // Unicode
      comment.SetCodeText(0, nullptr);
      break;
    default:
      comment.m_valid = 0;
      comment.m_code = -1;
      comment.m_text = "";
      break;
  }
  return 0;
}

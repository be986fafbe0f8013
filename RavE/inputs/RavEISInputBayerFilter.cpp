// The raw input of generated test images.
#include "RavE/inputs/RavEISInputBayerFilter.h"

#include <memory>

#include "RavE/inputs/RavEISGenerateColorBar.h"
#include "RavE/inputs/RavEISGenerateColorCircle.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

constexpr const char* kRavEISInputBayerFilterLockLabel = "RavEISInputBayerFilter";
constexpr const char* kRavEISInputBayerFilterModel = "ISGenerator";

// The EXIF of a generated image: the engine's prototype (a plain structure
// without one) with thumbnails off, at least one IFD, and the Model.
std::unique_ptr<RavZTiffExif> BayerFilterGeneratorExif() {
  // The unique_ptr owns the duplicate, so the early returns below free it.
  std::unique_ptr<RavZTiffExif> exif(RavEDupPrototypeTiffExif());
  if (!exif) exif.reset(new (std::nothrow) RavZTiffExif);
  if (!exif) return nullptr;
  exif->SetThumbnailFlag(false);
  // Only a structure with no IFD gets an empty one; those the prototype brought along stay.
  if (exif->GetIFDCount() == 0 && exif->InsertIFD(RavZTiffExifIFD(), -1) != 0) return nullptr;
  if (exif->SetModel(kRavEISInputBayerFilterModel, 0) != 0) return nullptr;
  return exif;
}

// The XYZ camera: a calibration from the X, Y and Z axes to sRGB under the
// D65 white, as shot balance that brings the white's X and Z to its Y.
int16_t BayerFilterDescribeXYZCamera(RavERawInfo& raw, RavEISGenerateXYZ& generator) {
  RavZVector2 srgb[3];
  RavZVector2 white;
  RavZColorCIE::GetSRGBPrimaries(srgb, &white);
  // The generator's pixels become its XYZ values times its channel maxima.
  RavZMatrix3 identity;
  identity.SetIdentity();
  generator.SetColorSpace(&identity, nullptr);

  double kelvin = 0;
  double tint = 0;
  int16_t st = RavZColorCIE::XYToTemp(&kelvin, white, &tint);
  if (st != 0) return st;
  // X/x = Y/y, so these gains bring the white's X and Z to its Y. For a D65 white of x 0.3127 and
  // y 0.3290, z is 0.3583, giving r of about 1.052 and s of about 0.918.
  const double r = white.y / white.x;
  const double s = white.y / (1 - white.x - white.y);

  // Pure X, Y and Z in chromaticity coordinates; Z sits at (0, 0) because z is 1 - x - y.
  const RavZVector2 axes[3] = {RavZVector2(1, 0), RavZVector2(0, 1), RavZVector2(0, 0)};
  RavZMatrix3 xyzToSrgb;
  st = RavZColorCIE::MakeRGBToRGBMatrix(&xyzToSrgb, axes, white, srgb, white);
  if (st != 0) return st;
  // The pixels hold blue first.
  RavZMatrix3 reversed;
  xyzToSrgb.Reverse(&reversed);
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1], reversed);
  raw.m_calibrationIlluminant1.Set(r, s, kelvin, tint);
  // X stands in red's place and Z in blue's. Both shot balances get the same gains, and their
  // temperature and tint are left as they were.
  for (RavERawInfoWB* wb : {&raw.m_wbAsShot, &raw.m_wbAsShot2}) {
    wb->m_redGain = r;
    wb->m_blueGain = s;
    wb->m_valid = 1;
  }
  return 0;
}

}  // namespace

// The storage browses m_noBytes with length 0. The array is declared before the storage, so it
// already exists when its address is taken.
RavEISInputBayerFilter::RavEISInputBayerFilter() : m_emptyStorage(m_noBytes, 0) {
  // Not all four are zero, so OpenInternal reports this preset instead of the generator's maxima
  // until SetPresetMaxima changes it.
  m_presetMaxima.Set(0, 0, 0, 65535);
}

RavEISInputBayerFilter::~RavEISInputBayerFilter() {
  // Close while this class's part still exists.
  CloseStorage();
}

RavEISInputBayerFilter* RavEISInputBayerFilter::CreateInstance() { return new (std::nothrow) RavEISInputBayerFilter; }

void RavEISInputBayerFilter::GetValidRect(RavZRect* out) {
  if (!out) return;
  if (m_generator) {
    m_generator->GetValidRect(out);
  } else {
    out->Set(0, 0, 0, 0);
  }
}

int32_t RavEISInputBayerFilter::GetBayerPattern() { return m_generator ? m_generator->GetBayerPattern() : 0; }

bool RavEISInputBayerFilter::IsSequentialOnly() { return m_generator ? m_generator->IsSequentialOnly() : true; }

int16_t RavEISInputBayerFilter::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  if (!m_generator) return -1;
  return m_generator->GetCacheManKey(key, key2, rect);
}

int16_t RavEISInputBayerFilter::SetGenerator(const RavZObjContainer<RavEImageServer>& generator) {
  m_generator = generator;
  return 0;
}

int16_t RavEISInputBayerFilter::GetGenerator(RavZObjContainer<RavEImageServer>* out) {
  if (!out || !m_generator) return -1;
  *out = m_generator;
  return 0;
}

// A non-null pointer must lead to four values. Four zeros, given either way, make OpenInternal ask
// the generator.
int16_t RavEISInputBayerFilter::SetPresetMaxima(const uint16_t* maxima) {
  if (maxima) {
    m_presetMaxima.Set(maxima[0], maxima[1], maxima[2], maxima[3]);
  } else {
    m_presetMaxima.SetAll(0);
  }
  return 0;
}

int16_t RavEISInputBayerFilter::OpenStorage(const char* /*path*/, int32_t pixelFormat) {
  CloseStorage();
  // The same empty storage serves each opening from a path, so its position is put back to the
  // start first.
  RavZStorage::SeekTo(&m_emptyStorage, 0, RAVZ_SEEK_SET);
  return OpenInternalProfiled(&m_emptyStorage, pixelFormat);
}

int16_t RavEISInputBayerFilter::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!m_generator) return -1;
  // Taken before either pass opens. After a successful open it stays held until
  // CloseSequentialRead; a failure gives it up below.
  m_filterLock.Open(__LINE__, kRavEISInputBayerFilterLockLabel);
  int16_t st = m_generator->OpenSequentialRead(rect, progress);
  if (st == 0) {
    st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
    // The generator's pass is already open here and would otherwise stay open after a failed call.
    if (st != 0) m_generator->CloseSequentialRead();
  }
  if (st != 0) m_filterLock.Abandon();
  return st;
}

int16_t RavEISInputBayerFilter::CloseSequentialRead() {
  // A caller that has no pass open must not close the generator's pass or release the lock.
  if (!m_generator || !m_filterLock.IsOpenByCaller()) return -1;
  int16_t st = m_generator->CloseSequentialRead();
  if (st == 0) st = RavEISInputBayerBase::CloseSequentialRead();
  // The lock is released whichever close failed; the first failing status is returned.
  m_filterLock.Close();
  return st;
}

// The row number is not passed on: each call takes the next line of the generator's pass, so rows
// have to be asked for in that pass's order.
int16_t RavEISInputBayerFilter::GetLineInternal(RavZStorage* /*storage*/, void* line, int32_t /*pixelFormat*/,
                                                const RavZRect& /*imageRect*/, const RavZRect& /*requestRect*/,
                                                const RavZChannelInfo& /*black*/,
                                                const RavZChannelInfo& /*maxima*/, int32_t /*row*/) {
  if (!m_generator) return -1;
  return m_generator->GetLine(line);
}

int16_t RavEISInputBayerFilter::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* /*storage*/,
                                                  RavZTiffExif* /*exif*/, int32_t /*flags*/, int32_t /*size*/) {
  // The cast gives the null a pointer type, so the holder is assigned an empty image pointer.
  if (out) *out = static_cast<RavEImageServer*>(nullptr);
  return 0;
}

// Lets the base describe the input first, then replaces that description with the generator's. The
// order matters, because info->Assign takes over the source's contents and the raw description and
// EXIF have to be attached after it.
int16_t RavEISInputBayerFilter::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                             RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                             RavEImageInfo* info) {
  if (!m_generator || !info) return -1;
  RavEImageServer* generator = m_generator.GetObject();
  // The generated image's EXIF goes in first, so that the base's
  // maker-independent description reads it when the storage holds no file.
  std::unique_ptr<RavZTiffExif> exif = BayerFilterGeneratorExif();
  if (!exif) return -1;
  info->SetTiffExif(exif.get());
  // The base gets no image rectangle to fill; it comes from the generator below.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;

  const int32_t format = generator->GetPixelFormat();
  if (requestedFormat != -2 && requestedFormat != format) return -1;
  RavERawInfo raw;
  // Copied before info is reassigned, so that the base's raw description serves as the starting
  // point.
  if (const RavERawInfo* carried = info->GetRawInfo()) raw = *carried;

  if (pixelFormat) *pixelFormat = format;
  if (const RavEImageInfo* source = generator->GetImageInfo()) info->Assign(*source);
  if (imageRect) generator->GetImageRect(imageRect);
  if (black) generator->GetChannelBlack(black);
  if (maxima) {
    const RavZChannelInfo none{};
    // Comparing with four zeros decides between the generator's maxima and the preset.
    if (m_presetMaxima == none) {
      generator->GetChannelInfo(maxima);
    } else {
      *maxima = m_presetMaxima;
    }
  }

  // Neutral values for every generator: exposure scale 1, black 0 and an identity working matrix.
  // Only the two XYZ generators get a calibration and white balance on top.
  raw.m_ints.SetInts(0, 0);
  raw.m_exposureScale.SetValue(1.0);
  raw.m_blackLevels.Set(0, 0, 0, 0);
  RavZMatrix3 identity;
  identity.SetIdentity();
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], identity);
  const int32_t id = generator->GetClassID();
  if (id == RAVE_CLASSID_GENERATE_COLORBAR || id == RAVE_CLASSID_GENERATE_COLORCIRCLE) {
    // The class ID alone does not prove the type, so a stage that carries one of the two IDs
    // without being a RavEISGenerateXYZ is refused.
    auto* xyz = dynamic_cast<RavEISGenerateXYZ*>(generator);
    if (!xyz) return -1;
    st = BayerFilterDescribeXYZCamera(raw, *xyz);
    if (st != 0) return st;
  }
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;
  // Attached a second time, since Assign above may have replaced the structure set before the base
  // opened.
  return info->SetTiffExif(exif.get());
}

// The Sony SR2 input.
#include "RavE/makerinputs/RavEISInputBayerSR2.h"

#include <cstring>
#include <new>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

// The Sony parser chosen here decides which Exif class the base opening works with; OpenInternal
// ends with -1 when the image info does not hold that class.
RavEISInputBayerSR2::RavEISInputBayerSR2() {
  RavZTiffExifSony parser;
  SetTiffExif(&parser);
}

// CloseStorage runs while the object still is of this class; a virtual call made from a base
// destructor would no longer reach the overrides here.
RavEISInputBayerSR2::~RavEISInputBayerSR2() { CloseStorage(); }

RavEISInputBayerSR2* RavEISInputBayerSR2::CreateInstance() { return new (std::nothrow) RavEISInputBayerSR2; }

void RavEISInputBayerSR2::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

void RavEISInputBayerSR2::GetChannelInfo(RavZChannelInfo* out) {
  if (out) out->SetAll(0x3FFF);
}

int16_t RavEISInputBayerSR2::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  // Both are reset before anything can fail. After a failed opening m_rowsPerStrip is still 0, and
  // GetLineInternal refuses every row on that ground.
  m_validRect.SetEmpty();
  m_rowsPerStrip = 0;
  // The base gets no rectangle to fill; the image size is taken below from IFD 0 of the Sony Exif.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  RavZTiffExif* exif = info->GetTiffExif();
  RavZTiffExifSony* sony =
      exif && exif->GetClassType() == RavZTiffExifSony::kClassType ? dynamic_cast<RavZTiffExifSony*>(exif) : nullptr;
  if (!sony) return -1;
  const int32_t w = sony->GetImageWidth(0);
  const int32_t h = sony->GetImageLength(0);
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  // The fixed active area is 3888 x 2592 samples, and is clipped so that a smaller image never
  // gets a valid rectangle beyond its edges.
  m_validRect = RavEClipToImage(RavZRect(16, 8, 3904, 2600), image);

  RavERawInfo raw;
  // Starting from a copy of the current raw info keeps the fields that are not set below.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_exposureScale.SetValue(1.26);
  double red = 1.0, blue = 1.0;
  sony->GetWBAsShot(red, blue);
  // Only the red and blue ratios are replaced; kelvin and tint are carried over from the copy.
  raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  raw.m_blackLevels.Set(512, 512, 512, 512);
  RavZMatrix3 identity;
  identity.SetIdentity();
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], identity);
  if (info->SetRawInfo(&raw) != 0) return -1;

  // One strip holding every row; RowsPerStrip is read unsigned (its TIFF
  // default, 2^32 - 1, passes).
  RavZBufferINT32U strips;
  // Row offsets are counted from a single start, so a file with several strips cannot be read by
  // GetLineInternal and is refused here.
  if (sony->GetStripOffsets(strips, 0) != 0 || strips.GetValidCount() != 1) return -1;
  const uint32_t rows = static_cast<uint32_t>(sony->GetRowsPerStrip(0));
  // The offset is unsigned in the file but kept in a signed 32-bit member, hence the upper bound.
  if (rows < 1 || strips[0] > INT32_MAX) return -1;
  // The whole image must lie inside the storage. The product is formed in 64 bits: 3920 x 2600
  // samples, for example, take 20384000 bytes, and larger sizes could overflow 32 bits.
  if (!RavESpanInside(strips[0], int64_t{w} * h * 2, storage->GetSize())) return -1;
  m_dataOffset = static_cast<int32_t>(strips[0]);
  m_rowsPerStrip = rows;
  m_cfaPattern = 1;
  return 0;
}

int16_t RavEISInputBayerSR2::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (!line) return 0;
  uint16_t* out = static_cast<uint16_t*>(line);
  const int32_t c0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t w = imageRect.Width();
  // Written as c0 > w - n because c0 + n could overflow.
  if (n < 1 || c0 < 0 || c0 > w - n || row < 0 || row >= imageRect.Height() || m_rowsPerStrip < 1) return -1;
  // For a width of 3920, row 2 and column 16 start (2 x 3920 + 16) x 2 = 15712 bytes after the
  // strip's start.
  const int16_t st = RavEReadAt(storage, m_dataOffset + (int64_t{row} * w + c0) * 2, out, int64_t{n} * 2);
  if (st != 0) return st;
  RavESwapWordsIf(out, n, RavEWordsNeedSwap(true));
  return 0;
}

int16_t RavEISInputBayerSR2::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  // The Sony previews are a fallback: they are tried only when the base succeeded but left the
  // holder empty.
  if (st != 0 || !out || *out || !exif || !storage || exif->GetClassType() != RavZTiffExifSony::kClassType) return st;
  auto* sony = dynamic_cast<RavZTiffExifSony*>(exif);
  if (!sony) return 0;
  int64_t offset = -1;
  // The first group of flags wins when bits of both are set. Flags from neither group leave the
  // offset at -1, which ends in success with no image.
  if (flags & 0xF00F1) {
    offset = sony->GetJpegOffset(0);
  } else if (flags & 0xF00700) {
    offset = sony->GetJpegOffset(1);
  }
  if (offset < 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

void RavEISInputBayerSR2::GetFormatName(RavZString* out) {
  if (out) *out = "SR2";
}

bool RavEISInputBayerSR2::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  return RavZTiffExifSony::CheckSR2Header(head, sizeof head);
}

// The storage passes when the end of its camera data can be found; on failure the caller's value
// stays untouched.
bool RavEISInputBayerSR2::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifSony::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}

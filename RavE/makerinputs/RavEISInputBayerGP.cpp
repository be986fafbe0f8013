// The generic raw input: layout from outside, 8- and 16-bit samples scaled
// to the 12-bit range.
#include "RavE/makerinputs/RavEISInputBayerGP.h"

#include <algorithm>
#include <new>

#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEMakerBuffers.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

// Serves raw files whose layout the caller supplies instead of a parsed header. SetRawFormat
// stores offset, size, coding, levels and stride; OpenInternal checks the size and white level,
// publishes the image info and allocates one row; GetLineInternal then seeks by stride and scales
// samples so that white becomes 4095. The layout must therefore be set before the open. Rows are
// delivered for codings 2048, 4096 and 4097, and other codings answer -1.
RavEISInputBayerGP::RavEISInputBayerGP() {
  // A plain structure: the file is not parsed, the open writes its one tag.
  RavZTiffExif plain;
  SetTiffExif(&plain);
}

// The storage is closed while this class's overrides are still in force.
RavEISInputBayerGP::~RavEISInputBayerGP() { CloseStorage(); }

RavEISInputBayerGP* RavEISInputBayerGP::CreateInstance() { return new (std::nothrow) RavEISInputBayerGP; }

void RavEISInputBayerGP::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// Bytes per row, rounded up to a whole byte: 4001 samples at coding 3072 take 6002 bytes, and 15
// samples at 3076 take 24. An unknown coding gives 0.
int64_t RavEISInputBayerGP::DerivedStride(int32_t width, int32_t coding) {
  const int64_t w = width;
  switch (coding) {
    case 2048: return w;
    case 3072: case 3073: case 3074: return (3 * w + 1) / 2;
    case 3076: return (16 * w + 9) / 10;
    case 4096: case 4097: return 2 * w;
    default: return 0;
  }
}

// A refused white level leaves the earlier layout unchanged. Null black means four zeros, null
// valid means the whole image, and a stride of 0 or less is derived from width and coding. The
// size is not checked until OpenInternal.
int16_t RavEISInputBayerGP::SetRawFormat(int32_t offset, int32_t width, int32_t height, int32_t coding,
                                          int32_t pattern, const uint16_t black[4], int32_t white,
                                          const RavZRect* valid, int32_t stride, double v0, double v1, double v2) {
  // The white level divides every sample: 0 cannot be served.
  if (white < 1) return -1;
  m_offset = offset;
  m_width = width;
  m_height = height;
  m_coding = coding;
  m_pattern = pattern;
  for (int i = 0; i < 4; ++i) m_black[i] = black ? black[i] : 0;
  m_white = white;
  m_validRect = valid ? *valid : RavZRect(0, 0, width, height);
  m_stride = stride > 0 ? stride : DerivedStride(width, coding);
  return SetOpticalValues(v0, v1, v2);
}

// Works before or after the open: the values go to the image info at once if there is one, and
// OpenInternal passes on the stored copy again.
int16_t RavEISInputBayerGP::SetOpticalValues(double v0, double v1, double v2) {
  m_optical[0] = v0;
  m_optical[1] = v1;
  m_optical[2] = v2;
  if (RavEImageInfo* info = GetImageInfo()) info->SetValues(v0, v1, v2);
  return 0;
}

int16_t RavEISInputBayerGP::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                         RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                         RavEImageInfo* info) {
  m_rowBuffer.Free();
  const int32_t format = requestedFormat == -2 ? 17 : requestedFormat;
  if (format != 16 && format != 17) return -1;
  // The format and the 0 to 4095 range are written before the remaining checks, so a failed open
  // may already have changed them.
  if (pixelFormat) *pixelFormat = format;
  if (black) black->SetAll(0);
  if (maxima) maxima->SetAll(4095);
  if (!info || m_white < 1) return -1;

  // A one-tag structure: IFD 0 with the Model text.
  RavZTiffExif* exif = GetTiffExif();
  if (exif) {
    // The Model tag is set on IFD 0, so an empty structure needs that IFD inserted first.
    if (exif->GetIFDCount() < 1) {
      RavZTiffExifIFD ifd;
      exif->InsertIFD(ifd, 0);
    }
    RavZTiffExifTag model;
    model.SetASCII(272, "GP Camera");
    exif->SetTag(model, 0);
    info->SetTiffExif(exif);
    info->SetSourceFormat(17);
  }
  if (m_width < 1 || m_height < 1) return -1;
  const RavZRect image(0, 0, m_width, m_height);
  if (imageRect) *imageRect = image;
  // The caller's rectangle was stored as given; from here on the field holds the clipped one.
  m_validRect = RavEClipToImage(m_validRect, image);

  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_blackLevels.Set(m_black);
  raw.m_exposureScale.SetValue(1.0);
  raw.m_wbAsShot.Set(1.0, 1.0, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  int16_t st = info->SetRawInfo(&raw);
  if (st != 0) return st;
  st = info->SetValues(m_optical[0], m_optical[1], m_optical[2]);
  if (st != 0) return st;
  // A failed allocation leaves the open successful; rows then answer -1.
  RavEAllocBacked(m_rowBuffer, m_stride, storage);
  return 0;
}

int16_t RavEISInputBayerGP::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                            const RavZRect& imageRect, const RavZRect& requestRect,
                                            const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                            int32_t row) {
  if (!line) return 0;
  if (!m_rowBuffer.GetData()) return -1;
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  if (n < 1 || x0 < 0 || x0 > imageRect.Width() - n) return -1;
  const int32_t bytesPerSample = m_coding == 2048 ? 1 : (m_coding == 4096 || m_coding == 4097) ? 2 : 0;
  if (bytesPerSample == 0) return -1;
  const int64_t bytes = int64_t{n} * bytesPerSample;
  // The buffer holds one stride, so a stride shorter than the requested samples ends here instead
  // of overrunning it.
  if (bytes > m_rowBuffer.GetCount()) return -1;
  // With offset 512, stride 8000 and two-byte samples, column 10 of row 2 is at 512 + 16000 + 20 =
  // 16532.
  const int64_t at = m_offset + int64_t{row} * m_stride + int64_t{x0} * bytesPerSample;
  const int16_t st = RavEReadAt(storage, at, m_rowBuffer.GetData(), bytes);
  if (st != 0) return st;
  const uint8_t* b = m_rowBuffer.GetData();
  uint16_t* out = static_cast<uint16_t*>(line);
  const int64_t white = m_white;
  for (int32_t i = 0; i < n; ++i) {
    int64_t s = 0;
    // Coding 4096 stores the low byte first, 4097 the high byte: 34 12 and 12 34 in hex both give
    // 0x1234.
    if (m_coding == 2048) s = b[i];
    else if (m_coding == 4096) s = b[2 * i] | b[2 * i + 1] << 8;
    else s = b[2 * i] << 8 | b[2 * i + 1];
    // With white 16383 a sample of 8191 becomes 2047. Samples above white pass 4095, and the clamp
    // stops them wrapping: 65535 with white 1000 gives 268365, stored as 65535.
    out[i] = static_cast<uint16_t>(std::clamp<int64_t>(s * 4095 / white, 0, 65535));
  }
  return 0;
}

// Only the row buffer goes; the layout stays, so the input can be opened again without another
// SetRawFormat.
int16_t RavEISInputBayerGP::CloseInternal() {
  m_rowBuffer.Free();
  return 0;
}

// The Epson ERF input.
#include "RavE/makerinputs/RavEISInputBayerERF.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEMakerBuffers.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {
// Answers null for a null structure or one of another class type, so callers test one pointer. The
// result still belongs to whoever owns exif.
RavZTiffExifEpson* AsEpson(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifEpson::kClassType ? dynamic_cast<RavZTiffExifEpson*>(exif)
                                                                        : nullptr;
}
}  // namespace

// The parser registered here is of the class AsEpson asks for; OpenInternal answers -1 for a
// structure of another type.
RavEISInputBayerERF::RavEISInputBayerERF() {
  RavZTiffExifEpson parser;
  SetTiffExif(&parser);
}

// Closing here, while the object is still of this class, lets virtual calls made by CloseStorage
// reach the overrides above the base.
RavEISInputBayerERF::~RavEISInputBayerERF() { CloseStorage(); }

RavEISInputBayerERF* RavEISInputBayerERF::CreateInstance() { return new (std::nothrow) RavEISInputBayerERF; }

void RavEISInputBayerERF::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// Prepares what GetLineInternal needs: strip offsets, rows per strip and a row buffer. The old
// buffer goes first, so after an open that fails early GetLineInternal answers -1 instead of using
// stale state. The base gets no rectangle to fill because the image size is taken from SubIFD 0
// here.
int16_t RavEISInputBayerERF::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  m_lineBuffer.Free();
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  RavZTiffExifEpson* epson = AsEpson(info->GetTiffExif());
  if (!epson || epson->GetSubIFDCount() < 1) return -1;
  const int32_t w = epson->GetSubIFDImageWidth(0);
  const int32_t h = epson->GetSubIFDImageLength(0);
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;

  const int32_t model = epson->GetModelIndex();
  const int64_t aw = epson->GetMainImageXDimension();
  const int64_t ah = epson->GetMainImageYDimension();
  int64_t left = 0, top = 0;
  // Models 0 to 2 have a fixed corner; others centre the active area. A stored width of 3040 with
  // 3008 active gives left 16 and right 3024. The sums are 64-bit and are clamped before they
  // narrow to the rectangle's 32-bit edges.
  if (model >= 0 && model <= 2) {
    left = 23;
    top = 15;
  } else {
    left = (w - aw) / 2;
    top = (h - ah) / 2;
  }
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  m_validRect = RavEClipToImage(RavZRect(clamp32(left), clamp32(top), clamp32(left + aw), clamp32(top + ah)), image);

  RavERawInfo raw;
  // Starting from the current raw info keeps the fields this open does not set, such as the kelvin
  // and tint passed back below.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_ints.SetInts(0, 0);
  // A scale that GetWBScales does not write stays at the neutral 1.0. Green becomes the exposure
  // scale, while red and blue go into the as-shot balance.
  double red = 1.0, blue = 1.0, green = 1.0;
  epson->GetWBScales(red, blue, &green);
  raw.m_exposureScale.SetValue(green);
  raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  uint16_t levels[4];
  // When the levels cannot be read, the ones copied from the current info stay.
  if (epson->GetReferenceBlack(levels) == 0) raw.m_blackLevels.Set(levels);
  const int32_t space = epson->GetExifColorSpace();
  // Colour space 1 is stored as code 0 and 2 as code 1, with the text passed back as it was; other
  // values leave the code alone.
  if (space == 1) raw.m_codeTexts[0].SetCodeText(0, raw.m_codeTexts[0].m_text);
  if (space == 2) raw.m_codeTexts[0].SetCodeText(1, raw.m_codeTexts[0].m_text);
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;

  st = epson->GetSubIFDStripOffsets(m_strips, 0);
  if (st != 0) return st;
  // GetLineInternal divides by this count, so it must be at least 1.
  m_rowsPerStrip = epson->GetSubIFDRowsPerStrip(0);
  if (m_rowsPerStrip < 1) return -1;
  m_bits = epson->GetSubIFDBitsPerSample(0);
  if (m_bits != 12 || epson->GetSubIFDSamplesPerPixel(0) != 1) return -1;
  m_cfaPattern = RavEKeptCFACode(epson->GetSubIFDCFAPatternCode(0));
  const int32_t compression = epson->GetSubIFDCompression(0);
  if (compression != 32769 && compression != -1) return -1;
  // The groups of a stored row, whatever the width (a row of ten-sample
  // groups is longer than W x 2 bytes for a few small widths).
  const int64_t bytes = std::max<int64_t>(int64_t{w} * 2, RavETenIn16RowBytes(w));
  // Room for a whole row lets GetLineInternal read any span of columns without allocating again.
  if (!RavEAllocBacked(m_lineBuffer, bytes, storage)) return -1;
  return 0;
}

int16_t RavEISInputBayerERF::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (!line) return 0;
  // Columns count from the left edge of the image. Comparing o with wi - n checks the right edge
  // without forming o + n, which could overflow.
  const int32_t o = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t wi = imageRect.Width();
  if (m_rowsPerStrip < 1 || !m_lineBuffer.GetData() || n < 1 || o < 0 || o > wi - n || row < 0) return -1;
  // With 8 rows per strip, row 19 is row 3 of strip 2. Each strip has its own file offset, so
  // strips need not follow one another.
  const int32_t s = row / m_rowsPerStrip;
  const int32_t r = row % m_rowsPerStrip;
  if (s >= m_strips.GetValidCount()) return -1;
  const RavETenIn16Span span = RavETenIn16SpanOf(o, n);
  if (span.bytes > m_lineBuffer.GetCount()) return -1;
  // The read starts at the group span.offset points to; span.skip then tells the unpacker how many
  // leading samples to pass over. The strip offset is widened to 64 bits before the sum.
  const int16_t st = RavEReadAt(storage, int64_t{m_strips[s]} + RavETenIn16RowBytes(wi) * r + span.offset,
                                m_lineBuffer.GetData(), span.bytes);
  if (st != 0) return st;
  RavEUnpackTenIn16(static_cast<uint16_t*>(line), m_lineBuffer.GetData(), span.skip, n);
  return 0;
}

int16_t RavEISInputBayerERF::CloseInternal() {
  m_lineBuffer.Free();
  return 0;
}

// Falls back to IFD 0 only when the base succeeded but left the holder empty and flags has a bit
// of 0xF00F1: 0x10000 qualifies, 0x100000 does not. An unreadable IFD is no error: the answer is 0
// with the holder still empty.
int16_t RavEISInputBayerERF::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  if (st != 0 || !out || *out || !exif || !storage || !(flags & 0xF00F1) || exif->GetIFDCount() < 1) return st;
  RavZTiffExifIFD ifd;
  if (exif->GetIFD(ifd, 0) != 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeTiffInput(storage, orientation, ifd, exif->GetTiffBaseOffset(), exif->IsBigEndian(), size, -2));
  return 0;
}

// Model indices -1 and -2 add nothing, and the scales are added only if they could be read.
// Without an Epson structure or a key it answers -1 and leaves sufficient untouched.
int16_t RavEISInputBayerERF::GetExtraCacheKey(RavZCacheManKey* key, bool* sufficient, RavZTiffExif* exif,
                                              int64_t /*storageSize*/) {
  RavZTiffExifEpson* epson = AsEpson(exif);
  if (!epson || !key) return -1;
  key->AddString("EPSON");
  const int32_t model = epson->GetModelIndex();
  if (model != -1 && model != -2) key->AddInt32(static_cast<uint32_t>(model));
  double red = 0, blue = 0;
  if (epson->GetWBScales(red, blue, nullptr) == 0) {
    key->AddDouble(red);
    key->AddDouble(blue);
  }
  if (sufficient) *sufficient = true;
  return 0;
}

void RavEISInputBayerERF::GetFormatName(RavZString* out) {
  if (out) *out = "ERF";
}

bool RavEISInputBayerERF::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  return RavZTiffExifEpson::CheckERFHeader(head, sizeof head);
}

// The value is written only on success, so a caller's earlier value survives a failed probe.
bool RavEISInputBayerERF::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifEpson::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}

// The Leaf MOS input.
#include "RavE/makerinputs/RavEISInputBayerMOS.h"

#include <new>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifLeaf.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {
// Null for a missing parser or one of another class; OpenInternal then fails, and
// MakeEmbeddedImage keeps the result of the base.
RavZTiffExifLeaf* AsLeaf(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifLeaf::kClassType ? dynamic_cast<RavZTiffExifLeaf*>(exif)
                                                                       : nullptr;
}

// Null for an index not listed, in which case OpenInternal leaves the model text as it was.
const char* LeafCameraName(int32_t m) {
  switch (m) {
    case 6: case 8: return "Leaf Valeo 11";
    case 9: case 11: return "Leaf Aptus 17";
    case 7: case 12: case 15: case 18: return "Leaf Aptus 22";
    case 13: case 17: case 20: return "Leaf Aptus 75";
    case 14: case 16: case 19: return "Leaf Aptus 65";
    default: return nullptr;
  }
}
}  // namespace

RavEISInputBayerMOS::RavEISInputBayerMOS() {
  RavZTiffExifLeaf parser;
  SetTiffExif(&parser);
}

RavEISInputBayerMOS::~RavEISInputBayerMOS() { CloseStorage(); }

RavEISInputBayerMOS* RavEISInputBayerMOS::CreateInstance() { return new (std::nothrow) RavEISInputBayerMOS; }

void RavEISInputBayerMOS::GetChannelInfo(RavZChannelInfo* out) {
  if (out) out->SetAll(8191);
}

void RavEISInputBayerMOS::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

int32_t RavEISInputBayerMOS::PatternOf(int32_t model, int32_t angle, int32_t keep) {
  const bool first = model == 7 || model == 9 || model == 11 || model == 12 || model == 15;
  const bool second = model == 13 || model == 14 || model == 16 || model == 17 || model == 20;
  // A model in neither group has the fixed pattern 1 at every angle; keep matters only for listed
  // models.
  if (!first && !second) return 1;
  // Quarter turns become a column of the tables, with -90 equal to 270. Model 9 at 180 gives 3,
  // model 13 at 90 gives 0.
  const int k = angle == 0 ? 0 : angle == 90 ? 1 : angle == 180 ? 2 : (angle == 270 || angle == -90) ? 3 : -1;
  if (k < 0) return keep;
  static constexpr int32_t kFirst[4] = {0, 1, 3, 2};
  static constexpr int32_t kSecond[4] = {2, 0, 1, 3};
  return first ? kFirst[k] : kSecond[k];
}

int32_t RavEISInputBayerMOS::OrientationOf(int32_t angle) {
  // The angles are matched exactly and not reduced to one turn; -90 is listed because a difference
  // such as 0 - 90 produces it.
  switch (angle) {
    case 0: return 1;
    case 90: return 6;
    case 180: return 3;
    case 270: case -90: return 8;
    default: return -1;
  }
}

int16_t RavEISInputBayerMOS::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  // The base is opened with 17 for each accepted request, so a caller asking for 16 also receives
  // 17 and has to look at pixelFormat.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, 17, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  if (pixelFormat) *pixelFormat = 17;
  RavZTiffExifLeaf* leaf = AsLeaf(info->GetTiffExif());
  if (!leaf) return -1;
  const int32_t m = leaf->GetModelIndex();
  int32_t w = 0, h = 0;
  if (leaf->GetSize(w, h) != 0 || w < 1 || h < 1) return -1;
  m_width = w;
  m_height = h;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  RavZRect area;
  // A missing or empty active area falls back to the whole image, so the valid rectangle is never
  // empty.
  m_validRect = leaf->GetActiveArea(area) == 0 && area.Width() > 0 && area.Height() > 0 ? area : image;

  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  raw.m_exposureScale.SetValue(1.0);
  double red = 1.0, blue = 1.0;
  leaf->GetWBGains(red, blue);
  raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  RavZMatrix3 identity;
  identity.SetIdentity();
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], identity);
  raw.m_blackLevels.Set(0, 0, 0, 0);
  if (const char* name = LeafCameraName(m)) raw.m_modelText = name;
  if (info->SetRawInfo(&raw) != 0) return -1;

  int32_t a = 0, b = 0;
  if (leaf->GetAngles(a, b) == 0) {
    // The orientation comes from the difference of both angles, whereas the pattern below depends
    // on the first angle alone. The subtraction is done in 64 bits so that extreme values cannot
    // overflow.
    const int32_t orientation = OrientationOf(static_cast<int32_t>(int64_t{b} - a));
    info->SetOrientation(orientation);
    info->SetRecordedOrientation(orientation);
  }
  // Everything but compression 1 is taken as lossless JPEG, which also makes the input sequential
  // only.
  m_compressed = leaf->GetCompression(0) != 1 ? 1 : 0;
  m_dataOffset = leaf->GetDataOffset();
  m_bigEndian = leaf->IsBigEndian() ? 1 : 0;
  // The present pattern is passed as keep, so a listed model with an odd angle leaves it
  // unchanged.
  m_pattern = PatternOf(m, a, m_pattern);
  return 0;
}

int16_t RavEISInputBayerMOS::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  // Uncompressed rows are read by position and need no decoder, so the base pass is enough.
  if (st != 0 || !m_compressed) return st;
  // A decoder that still exists belongs to a pass not yet closed. A preparation that failed before
  // ends the call with -3 without touching the storage again.
  if (m_decoder) {
    st = -4;
  } else if (m_preparationFailed) {
    st = -3;
  } else {
    // The seek has to come before OpenAsType, which is given the storage but no offset.
    st = m_dataOffset < 0 ? -1 : RavZTiffExifIFD::SeekAbsolute(m_storage, static_cast<uint64_t>(m_dataOffset));
    if (st == 0) {
      m_decoder.reset(new (std::nothrow) RavBHJLossLessDecoder);
      if (!m_decoder) {
        st = -2;
      } else if (!m_decoder->OpenAsType(m_storage, 6, true)) {
        st = -1;
      }
    }
    if (st != 0) {
      m_preparationFailed = 1;
      m_decoder.reset();
    }
  }
  if (st == 0) {
    // A new decoder starts at the first row, so the count has to start again with it.
    m_rowsDecoded = 0;
    return 0;
  }
  // The base version is named on purpose: the override would also drop m_decoder, which in the -4
  // case still serves the earlier pass.
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerMOS::CloseSequentialRead() {
  // Checked before anything is released, so a refused close leaves the decoder in place. Dropping
  // it afterwards is what allows the next OpenSequentialRead to succeed.
  if (!IsPassOpenByCaller()) return -1;
  m_decoder.reset();
  return RavEISInputBayerBase::CloseSequentialRead();
}

int16_t RavEISInputBayerMOS::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (!line || pixelFormat != 17) return -2;
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  if (n < 1 || x0 < 0 || x0 > imageRect.Width() - n || row < 0 || row >= imageRect.Height()) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  if (!m_compressed) {
    // Rows are m_width samples of two bytes apart: with width 100, row 2 and x0 10 the read starts
    // 420 bytes after the data offset. It goes straight into the caller's line and is swapped
    // there.
    const int16_t st =
        RavEReadAt(storage, m_dataOffset + (int64_t{m_width} * row + x0) * 2, out, int64_t{n} * 2);
    if (st != 0) return st;
    RavESwapWordsIf(out, n, RavEWordsNeedSwap(m_bigEndian != 0));
    return 0;
  }
  if (!m_decoder) return -3;
  // The decoder only moves forward, so rows before the wanted one are decoded without output: for
  // row 5 with two rows done, rows 2, 3 and 4 are discarded.
  const int16_t st = RavESkipRowsTo(m_rowsDecoded, row, GetOuterProgress(),
                                    [&]() -> int16_t { return m_decoder->DecodeRows(nullptr, 0, -1) ? 0 : -1; });
  if (st != 0) return st;
  if (!m_decoder->DecodeRows(out, x0, n)) return -2;
  // Counted only after success, so that m_rowsDecoded stays the index of the next row to come from
  // the decoder.
  ++m_rowsDecoded;
  return 0;
}

int16_t RavEISInputBayerMOS::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  RavZTiffExifLeaf* leaf = AsLeaf(exif);
  // The preview is only a fallback, used when the base succeeded but left the holder empty and the
  // flags ask for such an image. A non-null leaf also proves that exif is not null for the call
  // below.
  if (st != 0 || !out || *out || !leaf || !storage || !(flags & (0xF00F1 | 0xF00700))) return st;
  const int64_t offset = leaf->GetPreviewOffset();
  // No preview is not an error: the result is 0 and the holder stays empty, so callers have to
  // test the holder.
  if (offset < 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

void RavEISInputBayerMOS::GetFormatName(RavZString* out) {
  if (out) *out = "";
}

// The Minolta MRW input.
#include "RavE/makerinputs/RavEISInputBayerMRW.h"

#include <cmath>
#include <cstring>
#include <new>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEMakerBuffers.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {
// Opens a Minolta raw through the base input, takes geometry, white balance and data position from
// the parser, and then serves rows by position. The constructor sets the parser; OpenInternal
// fetches it back from the image information through this cast and fails when it is of another
// kind. OpenInternal settles m_bits, m_dataOffset, m_swap and the line buffer, on which
// GetLineInternal relies, so a successful open comes before row reads. 12-bit rows pass through
// the line buffer, others go straight to the caller's memory. CheckHeader and Probe use just their
// arguments.
RavZTiffExifMinolta* AsMinolta(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifMinolta::kClassType ? dynamic_cast<RavZTiffExifMinolta*>(exif)
                                                                          : nullptr;
}
}  // namespace

RavEISInputBayerMRW::RavEISInputBayerMRW() {
  RavZTiffExifMinolta parser;
  SetTiffExif(&parser);
}

// Closing here, while the object still has this class, lets virtual calls made by the close reach
// these overrides; in the base destructor they no longer would.
RavEISInputBayerMRW::~RavEISInputBayerMRW() { CloseStorage(); }

RavEISInputBayerMRW* RavEISInputBayerMRW::CreateInstance() { return new (std::nothrow) RavEISInputBayerMRW; }

void RavEISInputBayerMRW::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

int32_t RavEISInputBayerMRW::GetBayerPattern() {
  if (m_model == 100) return 3;
  return m_bits == 16 ? 0 : 1;
}

int16_t RavEISInputBayerMRW::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  m_lineBuffer.Free();
  // Bits are settled anew on every open, so the white balance below sees
  // the pattern a fresh input answers.
  m_bits = 0;
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  RavZTiffExifMinolta* minolta = AsMinolta(info->GetTiffExif());
  if (!minolta) return -1;
  int32_t settings[50] = {};
  const bool hasSettings = minolta->GetCameraSettings(settings) == 0;
  // Set before the balance code below, because GetBayerPattern answers differently for code 100.
  m_model = minolta->GetModelCode();
  const int32_t w = minolta->GetRawWidth();
  const int32_t h = minolta->GetRawHeight();
  if (w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  // The cast bounds the value to 0..65535, so a negative size cannot enter the rectangle
  // arithmetic; 65536 becomes 0 and is refused below.
  const int32_t iw = static_cast<uint16_t>(minolta->GetImageWidth());
  int32_t ih = static_cast<uint16_t>(minolta->GetImageHeight());
  if (iw == 0 || ih == 0) return -1;
  if (hasSettings && (settings[37] == 0 || settings[37] == 1) && ih > 1920) ih = 1920;
  int32_t left = 14, top = 1;
  // Other models have the image flush right and centred vertically: w = 3016, iw = 3000, h = 2008,
  // ih = 2000 give left 16 and top 4.
  if (m_model != 100) {
    left = w - iw;
    top = (h - ih) / 2;
  }
  m_validRect = RavEClipToImage(RavZRect(left, top, left + iw, top + ih), image);

  RavERawInfo raw;
  // Starting from the current description keeps what is not set here, such as the kelvin and tint
  // values passed on below.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  if (hasSettings) {
    // A zero green multiplier leaves the copied balance: the quotients
    // would be undefined.
    if (settings[29] != 0) {
      const double g = settings[29] / 256.0;
      raw.m_exposureScale.SetValue(g);
      // Red and blue are stored relative to green, and green itself becomes the exposure scale:
      // 480, 320, 400 give g = 1.25, red 1.5, blue 1.25.
      raw.m_wbAsShot.Set(settings[28] / 256.0 / g, settings[30] / 256.0 / g, raw.m_wbAsShot.m_kelvin,
                         raw.m_wbAsShot.m_tint);
    }
  } else if (minolta->HasWBG()) {
    // If either read below fails, these ones are still stored and replace the copied balance.
    double gain = 1.0, red = 1.0, blue = 1.0;
    uint8_t scales[4];
    uint16_t levels[4];
    if (minolta->GetWBGScales(scales) == 0 && minolta->GetWBGLevels(levels) == 0) {
      double l[4];
      // 64 x 2^S in double: a scale byte of 26 or more would overflow 32 bits.
      for (int i = 0; i < 4; ++i) l[i] = static_cast<int16_t>(levels[i]) / std::ldexp(64.0, scales[i]);
      // m_bits is still 0 here, so the answer is 3 for model code 100 and 1 otherwise.
      const int32_t code = GetBayerPattern();
      if (code == 1) {
        // Greens sit at 1 and 2, and each colour is divided by one of them: levels 6, 4, 4, 5 give
        // gain 4, red 1.5, blue 1.25.
        gain = (l[1] + l[2]) / 2;
        red = l[0] / l[1];
        blue = l[3] / l[2];
      } else if (code == 3) {
        gain = (l[0] + l[3]) / 2;
        red = l[2] / l[3];
        blue = l[1] / l[0];
      }
    }
    raw.m_exposureScale.SetValue(gain);
    raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  }
  raw.m_ints.SetInts(0, 0);
  RavZMatrix3 identity;
  identity.SetIdentity();
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], identity);
  st = info->SetRawInfo(&raw);
  if (st != 0) return st;

  m_swap = minolta->IsBigEndian();
  m_dataOffset = minolta->GetRawDataOffset() - 8;
  int32_t bits = 0;
  const int64_t size = minolta->GetRawBitsAndSize(bits);
  if (size <= 0) return -1;
  m_bits = bits;
  if (m_bits == 12) {
    // Three bytes for two samples, rounded up, plus one: w = 3016 gives 4524 + 1 = 4525. Other
    // depths need no buffer.
    const int64_t bytes = (3 * int64_t{w} + 1) / 2 + 1;
    if (!RavEAllocBacked(m_lineBuffer, bytes, storage)) return -1;
  }
  return 0;
}

int16_t RavEISInputBayerMRW::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  // A null line counts as success, and nothing is read.
  if (!line) return 0;
  const int32_t o = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t wi = imageRect.Width();
  // Written as wi - n, since o + n could overflow.
  if (n < 1 || o < 0 || o > wi - n || row < 0 || row >= imageRect.Height()) return -1;
  uint16_t* out = static_cast<uint16_t*>(line);
  if (m_bits != 12) {
    // In 64 bits, as rows far down may pass 2 GB; o = 14, wi = 3016, row 2 lies (14 + 6032) x 2 =
    // 12092 bytes in.
    const int16_t st = RavEReadAt(storage, m_dataOffset + (int64_t{o} + int64_t{wi} * row) * 2, out, int64_t{n} * 2);
    if (st != 0) return st;
    RavESwapWordsIf(out, n, RavEWordsNeedSwap(m_swap));
    return 0;
  }
  if (!m_lineBuffer.GetData()) return -1;
  const RavEPacked12Span span = RavEPacked12SpanOf(o, n);
  if (span.bytes > m_lineBuffer.GetCount()) return -1;
  const int16_t st = RavEReadAt(storage, m_dataOffset + RavEPacked12RowBytes(wi) * row + span.offset,
                                m_lineBuffer.GetData(), span.bytes);
  if (st != 0) return st;
  // The bytes 0x21, 0x43, 0x65 unpack to 0x143 and 0x652; an odd first column begins with the
  // second sample of its triple.
  RavEUnpack12<RavEPack12Minolta>(out, m_lineBuffer.GetData(), span.oddStart, n);
  return 0;
}

int16_t RavEISInputBayerMRW::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  RavZTiffExifMinolta* minolta = AsMinolta(exif);
  // The base's result stands if it failed or already made a picture.
  if (st != 0 || !out || *out || !minolta || !storage || !(flags & 0xF00700)) return st;
  const int64_t offset = minolta->GetScreenNailOffset();
  // Without a screen nail the call still succeeds and leaves out empty.
  if (offset < 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

void RavEISInputBayerMRW::GetFormatName(RavZString* out) {
  if (out) *out = "MRW";
}

bool RavEISInputBayerMRW::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 256) return false;
  uint8_t head[256];
  std::memcpy(head, bytes, sizeof head);
  // This check reports success as 0, hence the comparison.
  return RavZTiffExifMinolta::CheckMRWHeader(head, sizeof head) == 0;
}

bool RavEISInputBayerMRW::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifMinolta::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}

// The Canon TIFF-based inputs: the raw TIFF (lossless rows) and CR2 (row
// models, whole-image models with slices and reduced-size raw, sharing of a
// decoded image between inputs of one file).
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/makerinputs/RavEISInputBayerCRW.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

// Reads Canon raw data through one lossless decoder, along two paths. Row models decode in step
// with the caller, and m_rowsDecoded tracks the decoder's position. Whole-image models decode
// everything into m_decoded when their first pass opens, then serve rows from it through m_reader,
// and later passes reuse the image. Such a pass holds m_cr2Lock from opening to closing, which is
// what CompareSource relies on when another input takes over the image. IsWholeImageModel decides
// the path and must give the same answer when a pass opens, delivers and closes.
constexpr int32_t kCr2LockLine = 1;
constexpr const char* kCr2LockFile = "RavEISInputBayerCR2";
constexpr char kEos1DText[] = "Canon EOS-1D";
// The length leaves out the terminating zero, because the text is matched as a prefix or inside a
// header.
constexpr int64_t kEos1DTextLength = 12;

// Models decoded as a whole image whatever the layout.
bool Cr2WholeImageModel(uint32_t m) {
  switch (m) {
    case 0x80000169: case 0x80000188: case 0x80000189: case 0x80000190: case 0x80000213: case 0x80000215:
    case 0x80000232: case 0x80000234: case 0x80000236: case 0x80000281:
      return true;
    default:
      return false;
  }
}

// Whether a firmware text "Firmware Version M.m.p" is newer than the first
// releases that coded the reduced-size raw the older way.
bool Cr2FirmwareNewer(const char* text, char patchLimit) {
  // Exactly 22 characters means that each of the three numbers is a single digit, which is why
  // plain character comparison works below. A missing or differently shaped text counts as not
  // newer.
  if (!text || std::strlen(text) != 22 || std::strncmp(text, "Firmware Version ", 17) != 0) return false;
  const char major = text[17], minor = text[19], patch = text[21];
  // With a patch limit of '6', 1.0.6 is not newer, while 1.0.7, 1.1.0 and 2.0.0 are. A major
  // number of 4 never counts as newer.
  return major != '4' && (major >= '2' || minor > '0' || patch > patchLimit);
}

// The end of a JPEG stream at offset: the position after its end marker;
// -1 when the stream does not end inside the storage.
int64_t Cr2JpegEnd(RavZStorage* storage, int64_t offset) {
  const int64_t size = storage->GetSize();
  std::vector<uint8_t> chunk(65536);
  int64_t at = offset;
  // Reads through a window of up to 64 KiB that is reloaded from p whenever p falls outside it.
  // The window's bounds change before the read, so after a -1 the caller must stop rather than ask
  // again.
  auto byteAt = [&](int64_t p, int64_t& chunkStart, int64_t& chunkLength) -> int32_t {
    if (p < 0 || p >= size) return -1;
    if (p < chunkStart || p >= chunkStart + chunkLength) {
      chunkStart = p;
      chunkLength = std::min<int64_t>(static_cast<int64_t>(chunk.size()), size - p);
      if (RavEReadAt(storage, chunkStart, chunk.data(), chunkLength) != 0) return -1;
    }
    return chunk[static_cast<size_t>(p - chunkStart)];
  };
  // A length of 0 forces the first call to load the window.
  int64_t start = 0, length = 0;
  if (byteAt(at, start, length) != 0xFF || byteAt(at + 1, start, length) != 0xD8) return -1;
  at += 2;
  // Set while the position is inside entropy-coded data, the one place where bytes other than 0xFF
  // may stand between markers.
  bool inScan = false;
  while (at < size) {
    const int32_t b = byteAt(at, start, length);
    if (b < 0) return -1;
    if (b != 0xFF) {
      if (!inScan) return -1;
      ++at;
      continue;
    }
    const int32_t m = byteAt(at + 1, start, length);
    if (m < 0) return -1;
    if (m == 0xD9) return at + 2;
    // These carry no length field: a stuffed zero, a restart marker or a fill byte. For 0xFF 0xFF
    // the step is a single byte, as the second one may begin the real marker.
    if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7)) {
      at += m == 0xFF ? 1 : 2;
      continue;
    }
    const int32_t hi = byteAt(at + 2, start, length), lo = byteAt(at + 3, start, length);
    if (hi < 0 || lo < 0) return -1;
    // The length counts its own two bytes but not the marker's: FF E0 00 10 advances by 2 + 16 =
    // 18. Jumping over whole segments also keeps the end marker of a thumbnail inside one from
    // being taken for the end of the stream.
    at += 2 + (hi << 8 | lo);
    // Coded data follows the scan header only; any other segment must be followed directly by a
    // marker.
    inScan = m == 0xDA;
  }
  return -1;
}

}  // namespace

// === The raw TIFF =======================================================================================

RavEISInputBayerCanonRawTiff::~RavEISInputBayerCanonRawTiff() { CloseStorage(); }

RavEISInputBayerCanonRawTiff* RavEISInputBayerCanonRawTiff::CreateInstance() {
  return new (std::nothrow) RavEISInputBayerCanonRawTiff;
}

int16_t RavEISInputBayerCanonRawTiff::OpenInternal(RavZStorage* storage, int32_t requestedFormat,
                                                   int32_t* pixelFormat, RavZRect* imageRect, RavZChannelInfo* black,
                                                   RavZChannelInfo* maxima, RavEImageInfo* info) {
  const int16_t st =
      RavEISInputBayerCRW::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima, info);
  if (st != 0) return st;
  // These inputs cannot deliver rows without their row buffer.
  return m_rowBuffer.GetData() ? 0 : -1;
}

// Opens the pass for decoding row by row, both for the raw TIFF and for the CR2 models not decoded
// whole. A failure after the base has opened releases the decoder and closes the base pass again.
int16_t RavEISInputBayerCRW::OpenLosslessRowPass(const RavZRect* rect, RavZProgress* progress, int32_t type) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  st = RavZTiffExifIFD::SeekAbsolute(m_storage, static_cast<uint64_t>(m_rawDataOffset));
  if (st == 0) {
    m_lossless.reset(new (std::nothrow) RavBHJLossLessDecoder);
    // The frame's rows must be the image's.
    if (!m_lossless || !m_lossless->OpenAsType(m_storage, type, true) || m_lossless->IsReducedSize() ||
        m_lossless->SamplesPerRow() != m_imageRect.Width()) {
      st = -1;
    }
  }
  if (st == 0) {
    // The decoder now stands before row 0, and the count must say so for GetLosslessRow to skip
    // correctly.
    m_rowsDecoded = 0;
    return 0;
  }
  ReleaseDecoders();
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerCRW::GetLosslessRow(uint16_t* out, int32_t x0, int32_t width, int32_t row) {
  RavBHJLossLessDecoder* d = m_lossless.get();
  if (!d || !m_rowBuffer.GetData()) return -1;
  // Coded rows can only be reached through the ones before them, so rows above the wanted one are
  // decoded without output. A first request for row 5 runs through rows 0 to 4.
  int16_t st = RavESkipRowsTo(m_rowsDecoded, row, m_outerProgress,
                              [&]() -> int16_t { return d->DecodeRows(nullptr, 0, -1) ? 0 : -1; });
  if (st != 0) return st;
  if (!d->DecodeRows(out, x0, width)) return -1;
  // Counted only after a successful decode, so the count stays equal to the rows the decoder has
  // passed.
  ++m_rowsDecoded;
  return 0;
}

int16_t RavEISInputBayerCanonRawTiff::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  return OpenLosslessRowPass(rect, progress, 0);
}

int16_t RavEISInputBayerCanonRawTiff::CloseSequentialRead() {
  if (!IsPassOpenByCaller()) return -1;
  // The decoder was opened on the pass's storage, so it goes before the base closes the pass.
  ReleaseDecoders();
  return RavEISInputBayerBase::CloseSequentialRead();
}

int16_t RavEISInputBayerCanonRawTiff::GetLineInternal(RavZStorage* /*storage*/, void* line, int32_t /*pixelFormat*/,
                                                      const RavZRect& imageRect, const RavZRect& requestRect,
                                                      const RavZChannelInfo& /*black*/,
                                                      const RavZChannelInfo& /*maxima*/, int32_t row) {
  // Without a line nothing is decoded; the next call with one skips over the row left out.
  if (!line) return 0;
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  // Writing the limit as width minus n avoids overflow in x0 + n.
  if (n < 1 || x0 < 0 || x0 > imageRect.Width() - n || row < 0 || row >= imageRect.Height()) return -1;
  return GetLosslessRow(static_cast<uint16_t*>(line), x0, n, row);
}

int16_t RavEISInputBayerCanonRawTiff::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage,
                                                        RavZTiffExif* exif, int32_t flags, int32_t size) {
  if (!out) return -1;
  // The holder is emptied first, so a return of 0 with an empty holder means that there is no such
  // picture.
  out->SetObject(nullptr);
  if (!storage || !exif || exif->GetClassType() != RavZTiffExifCanon::kClassType) return 0;
  auto* canon = dynamic_cast<RavZTiffExifCanon*>(exif);
  if (!canon) return 0;
  int32_t n = -1;
  // The directory depends on the layout: the first flag group reads directory 1 of a CR2 layout
  // but directory 0 otherwise, and the second group has a picture only in the CR2 layout.
  if (canon->IsCR2Layout()) {
    if (flags & 0xF00F1) {
      n = 1;
    } else if (flags & 0xF00700) {
      n = 0;
    }
  } else if (flags & 0xF00F1) {
    n = 0;
  }
  // Covers both no matching flag and a file with fewer directories than expected.
  if (n < 0 || n >= exif->GetIFDCount()) return 0;
  RavZTiffExifIFD* ifd = exif->GetIFDPointer(nullptr, n);
  if (!ifd) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(
      RavEMakeTiffInput(storage, orientation, *ifd, exif->GetTiffBaseOffset(), exif->IsBigEndian(), size, -2));
  return 0;
}

void RavEISInputBayerCanonRawTiff::GetFormatName(RavZString* out) {
  if (out) *out = "TIF";
}

bool RavEISInputBayerCanonRawTiff::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  // The big-endian TIFF signature: "MM" and 42.
  if (head[0] != 0x4D || head[1] != 0x4D || head[2] != 0x00 || head[3] != 0x2A) return false;
  // The text begins before 512 - 12 (exclusive).
  return RavEFindHeaderText(head, sizeof head, kEos1DText, kEos1DTextLength, 2, 511 - kEos1DTextLength);
}

bool RavEISInputBayerCanonRawTiff::Probe(RavZStorage* storage, int64_t* value) {
  if (!storage) return false;
  // The resulting length is counted from the position the storage has on entry, so it must be
  // taken before the parser moves it.
  const LONG start = storage->GetPosition();
  RavZTiffExifCanon canon;
  if (canon.Read(storage) != 0) return false;
  RavZString model;
  // Only the beginning has to match, in any case, so longer model names that start this way pass
  // too.
  if (canon.GetModel(model, 0) != 0 || model.GetLength() < kEos1DTextLength ||
      strncasecmp(model, kEos1DText, static_cast<size_t>(kEos1DTextLength)) != 0)
    return false;
  std::vector<_RAVTIFFEXIFCANON_WB_PARAM> table;
  // The table itself is not used; being able to read it is one of the conditions for accepting the
  // file.
  if (canon.GetWBTable(table) != 0) return false;
  const int32_t offset = canon.GetTag0081Value();
  const int32_t w = canon.GetSensorWidth();
  const int32_t h = canon.GetSensorHeight();
  if (offset < 1 || w < 1 || h < 1) return false;
  int64_t end = 0;
  {
    if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(offset)) != 0) return false;
    RavBHJLossLessDecoder decoder;
    if (!decoder.OpenAsType(storage, 0, true)) return false;
    // The end of the coded data is found by decoding it: all rows are run through without output,
    // then the end marker gives the position.
    for (int32_t y = 0; y < decoder.Height(); ++y)
      if (!decoder.DecodeRows(nullptr, 0, -1)) return false;
    int32_t marker = 0;
    if (!decoder.ReadEndMarker(&marker, &end)) return false;
  }
  const int64_t jpeg = canon.GetIFDJpegOffset(0);
  // When the embedded JPEG lies behind the raw data, the camera's data ends with the JPEG instead.
  if (jpeg > 0 && end < jpeg) {
    const int64_t jpegEnd = Cr2JpegEnd(storage, jpeg);
    if (jpegEnd < 0) return false;
    end = jpegEnd;
  }
  // Rounded up to a multiple of 16: 1000 bytes become 1008.
  const int64_t length = (end - start + 15) / 16 * 16;
  uint8_t last = 0;
  // Reading the last byte of the rounded length proves that the storage reaches that far; a file
  // cut short fails here.
  if (length < 1 || RavEReadAt(storage, start + length - 1, &last, 1) != 0) return false;
  if (value) *value = length;
  return true;
}

// === CR2 ===================================================================================================

RavEISInputBayerCR2::~RavEISInputBayerCR2() { CloseStorage(); }

RavEISInputBayerCR2* RavEISInputBayerCR2::CreateInstance() { return new (std::nothrow) RavEISInputBayerCR2; }

// The result is the type handed to OpenAsType, or -1 when the input cannot decode the model.
// Listed models come first; the others need the CR2 layout and are told apart only by reduced
// size.
int32_t RavEISInputBayerCR2::DecoderTypeFor(uint32_t model, bool sRaw, bool cr2Layout, const char* firmware) {
  switch (model) {
    case 0x80000174: case 0x80000175: return 1;
    case 0x80000188: return 2;
    case 0x80000169: return sRaw ? 7 : 4;
    case 0x80000189: case 0x80000213: case 0x80000232: case 0x80000234: case 0x80000236: return 4;
    case 0x2460000: case 0x2490000: case 0x80000176: case 0x80000190: case 0x80000215: case 0x80000252:
    case 0x80000254: case 0x80000270:
      return cr2Layout ? (sRaw ? 7 : 9) : -1;
    // Here the firmware decides how reduced-size raw is coded: 1.0.6 gives type 11 and 1.0.7 gives
    // 12.
    case 0x80000218: return sRaw ? (Cr2FirmwareNewer(firmware, '6') ? 12 : 11) : 9;
    case 0x80000261: return sRaw ? (Cr2FirmwareNewer(firmware, '5') ? 12 : 11) : 9;
    default: return cr2Layout ? (sRaw ? 12 : 9) : -1;
  }
}

int32_t RavEISInputBayerCR2::GetDecoderType() const {
  return DecoderTypeFor(m_modelId, m_sRaw != 0, m_cr2Layout != 0, m_firmware);
}

bool RavEISInputBayerCR2::IsWholeImageModel() const {
  if (Cr2WholeImageModel(m_modelId)) return true;
  // With the CR2 layout, every model but these two is decoded whole; both use decoder type 1 and
  // go row by row.
  return m_cr2Layout && m_modelId != 0x80000174 && m_modelId != 0x80000175;
}

// False until the image exists, so the answer can change once the first pass has opened.
bool RavEISInputBayerCR2::IsRandomAccess() { return IsWholeImageModel() && m_decoded.GetObject() != nullptr; }

int32_t RavEISInputBayerCR2::GetBayerPattern() {
  switch (m_modelId) {
    case 0x2490000: case 0x80000188: case 0x80000218: case 0x80000250: case 0x80000261: case 0x80000270:
    case 0x80000281: case 0x80000287:
      return 2;
    default:
      return 0;
  }
}

int32_t RavEISInputBayerCR2::QueryWhiteScale(double* out) {
  if (out) *out = m_levelScaleFactor;
  return m_levelScaleMode;
}

int16_t RavEISInputBayerCR2::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  // Level scale and images are reset before the base opens, so nothing of a previously opened file
  // can be served for the new one.
  m_levelScaleMode = 2;
  m_levelScaleFactor = 1.0;
  m_decoded = static_cast<RavZTccb*>(nullptr);
  m_decodedCopy = static_cast<RavZTccb*>(nullptr);
  const int16_t st = RavEISInputBayerCanonRawTiff::OpenInternal(storage, requestedFormat, pixelFormat, imageRect,
                                                                black, maxima, info);
  // Without an info object the opening still succeeds, but the ISO rule below is skipped.
  if (st != 0 || !info) return st;
  // A low ISO speed lowers the white level of most models.
  RavZTiffExif* exif = info->GetTiffExif();
  const int32_t iso = exif ? exif->GetISOSpeedRatings() : -1;
  // An ISO speed of 50 lowers all maxima to 3150 and switches the scale mode to 1; 100 does not. A
  // missing speed arrives as -1 or 0 and changes nothing.
  if (iso > 0 && iso < 100 && m_modelId != 0x80000169 && m_modelId != 0x80000215) {
    if (maxima) maxima->SetAll(3150);
    m_levelScaleMode = 1;
  }
  SetCacheKeyIds(nullptr);
  return 0;
}

int16_t RavEISInputBayerCR2::CloseInternal() {
  m_decoded = static_cast<RavZTccb*>(nullptr);
  m_decodedCopy = static_cast<RavZTccb*>(nullptr);
  return RavEISInputBayerCanonRawTiff::CloseInternal();
}

int16_t RavEISInputBayerCR2::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  const int32_t type = GetDecoderType();
  // An undecodable model is refused before any lock is taken or pass opened.
  if (type < 0) return -1;
  if (!IsWholeImageModel()) return OpenLosslessRowPass(rect, progress, type);
  return OpenWholeImagePass(rect, progress);
}

int16_t RavEISInputBayerCR2::OpenWholeImagePass(const RavZRect* rect, RavZProgress* progress) {
  // The lock stays held after a successful return, until CloseWholeImagePass. CompareSource on
  // another input therefore cannot take m_decoded while the decoding still writes to it.
  m_cr2Lock.Lock(kCr2LockLine, kCr2LockFile);
  m_cr2LockHeld = true;
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) {
    m_cr2LockHeld = false;
    m_cr2Lock.Unlock();
    return st;
  }
  // 1. The decoder at the raw data.
  st = RavZTiffExifIFD::SeekAbsolute(m_storage, static_cast<uint64_t>(m_rawDataOffset));
  if (st == 0) {
    m_lossless.reset(new (std::nothrow) RavBHJLossLessDecoder);
    // The frame must agree with the file's description on reduced size, because the bytes per
    // pixel below follow from m_sRaw.
    if (!m_lossless || !m_lossless->OpenAsType(m_storage, GetDecoderType(), true) ||
        m_lossless->IsReducedSize() != (m_sRaw != 0))
      st = -1;
  }
  m_rowsDecoded = 0;
  // 2. The whole image, once.
  const int64_t w = m_imageRect.Width(), h = m_imageRect.Height();
  // Reduced-size raw has three 16-bit samples per pixel, ordinary raw has one.
  const int32_t pixelBytes = m_sRaw ? 6 : 2;
  // An image left by an earlier pass or taken over by CompareSource is used as it is, and the
  // expensive decode is skipped.
  if (st == 0 && !m_decoded.GetObject()) {
    RavBHJLossLessDecoder& d = *m_lossless;
    // The record's first value is one less than the number of slices and the second is their
    // width: 2, 1728, 1904 gives three slices, of which the first two are 1728 wide. Without a
    // complete record the frame is treated as one slice.
    if (m_sliceRecord.GetValidCount() == 3) {
      d.SetSliceLayout(m_sliceRecord[0] + 1, m_sliceRecord[1]);
    } else {
      d.SetSliceLayout(1, 0);
    }
    // The frame must fill the image exactly, and the image be allowed.
    const int64_t units = d.IsReducedSize() ? int64_t{d.Width()} * d.Height()
                                            : int64_t{d.SamplesPerRow()} * d.Height();
    if (units != w * h || !RavZDecodeLimits::Default().Allows(w, h, pixelBytes)) {
      st = -1;
    } else {
      RavZTccb* tccb = RavEAllocTccb(pixelBytes);
      if (!tccb) {
        st = -1;
      } else {
        // The container owns the image before decoding starts, so a failed decode is released by
        // the clean-up below.
        m_decoded.SetObject(tccb);
        if (!d.DecodeRowsPacked(tccb, progress, static_cast<int32_t>(w))) {
          // A failed decode has its own status, -2, unlike the -1 of the set-up errors.
          st = -2;
        } else {
          ++m_decodeCount;
          // This copy lets CompareSource serve other inputs without waiting for the lock. If no
          // clone can be made the pass still works, and they fall back to the locked path.
          m_decodedCopy.SetObject(tccb->Clone(-1, 0, nullptr));
        }
      }
    }
  }
  // 3. The line reader over the request.
  if (st == 0) {
    m_reader = m_decoded->OpenSequential(m_requestRect, false, 0, false, 0, nullptr, nullptr);
    if (!m_reader) st = -1;
    // Rows are counted in image coordinates from the top of the request, and GetLineInternal
    // insists on that order.
    m_nextRow = m_requestRect.top;
  }
  if (st == 0) return 0;
  // 4. Everything of the failed pass goes.
  if (m_reader && m_decoded.GetObject()) m_decoded->CloseSequential(m_reader);
  // The reader belongs to the image, so it is closed and cleared before the image is let go.
  m_reader = nullptr;
  m_decoded = static_cast<RavZTccb*>(nullptr);
  m_decodedCopy = static_cast<RavZTccb*>(nullptr);
  ReleaseDecoders();
  RavEISInputBayerBase::CloseSequentialRead();
  m_cr2LockHeld = false;
  m_cr2Lock.Unlock();
  return st;
}

// Unlike the failure path, this keeps m_decoded and its copy, so the next pass finds the image
// ready.
void RavEISInputBayerCR2::CloseWholeImagePass() {
  if (m_reader && m_decoded.GetObject()) m_decoded->CloseSequential(m_reader);
  m_reader = nullptr;
  ReleaseDecoders();
  RavEISInputBayerBase::CloseSequentialRead();
  // The flag makes sure that the lock is released only once for each time it was taken.
  if (m_cr2LockHeld) {
    m_cr2LockHeld = false;
    m_cr2Lock.Unlock();
  }
}

int16_t RavEISInputBayerCR2::CloseSequentialRead() {
  // A caller that does not have the pass open gets -1, and nothing is released.
  if (!IsPassOpenByCaller()) return -1;
  if (!IsWholeImageModel()) {
    ReleaseDecoders();
    return RavEISInputBayerBase::CloseSequentialRead();
  }
  CloseWholeImagePass();
  return 0;
}

int16_t RavEISInputBayerCR2::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                                             int32_t row) {
  if (!IsWholeImageModel())
    return RavEISInputBayerCanonRawTiff::GetLineInternal(storage, line, pixelFormat, imageRect, requestRect, black,
                                                         maxima, row);
  // Returns before the row counter moves, so a call without a line does not use up a row.
  if (!line) return 0;
  // The counter advances even when the call then fails, so a row asked for out of order shifts
  // what the next call must ask for.
  const int32_t expected = m_nextRow++;
  if (!m_reader || row != expected || row < imageRect.top || row >= imageRect.bottom) return -1;
  const uint8_t* source = m_reader->GetLinePointer();
  if (!source) return -1;
  const int32_t n = requestRect.Width();
  if (!m_sRaw) {
    // The reader was opened over the request, so its line already begins at the requested left
    // column.
    std::memcpy(line, source, static_cast<size_t>(n) * sizeof(uint16_t));
    return 0;
  }
  RAVY_PERFORMANCE_SCOPE("RavEISInputBayerCR2::GetLineInternal() : sRAW フィルタリング");
  uint16_t* out = static_cast<uint16_t*>(line);
  // The line must have room for three samples per pixel.
  std::memcpy(out, source, static_cast<size_t>(n) * 3 * sizeof(uint16_t));
  const int32_t offset = m_sRawBlackOffset;
  for (int32_t i = 0; i < 3 * n; ++i) {
    // Samples are taken as signed before the offset is removed, and results below zero become 0.
    // With an offset of 512, 600 gives 88 and 500 gives 0.
    const int32_t v = static_cast<int16_t>(out[i]) - offset;
    out[i] = static_cast<uint16_t>(v < 0 ? 0 : v);
  }
  return 0;
}

// Takes over the decoded image of another input so that this one need not decode. A result of 0
// means that the image is available or that both are the same object; -1 leaves this input to
// decode for itself.
int16_t RavEISInputBayerCR2::CompareSource(RavEImageServer* other, int32_t mode) {
  if (other == this) return 0;
  // An input that already has an image keeps it and reports -1.
  if (m_decoded.GetObject() || !other) return -1;
  if (other->GetClassID() != RAVE_CLASSID_INPUT_CR2) return -1;
  auto* cr2 = dynamic_cast<RavEISInputBayerCR2*>(other);
  if (!cr2) return -1;
  if (RavZTccb* copy = cr2->m_decodedCopy.GetObject()) {
    // This input works on a clone of its own, while the copy it came from is shared, so that
    // further inputs can be served from here as well.
    RavZTccb* clone = copy->Clone(-1, 0, nullptr);
    if (!clone) return -1;
    m_decoded.SetObject(clone);
    m_decodedCopy = cr2->m_decodedCopy;
    return 0;
  }
  // A nonzero mode gives up at once when the other input is in a pass; mode 0 waits until that
  // pass closes.
  if (mode != 0) {
    if (!cr2->m_cr2Lock.TryLock(kCr2LockLine, kCr2LockFile)) return -1;
  } else {
    cr2->m_cr2Lock.Lock(kCr2LockLine, kCr2LockFile);
  }
  const bool taken = cr2->m_decoded.GetObject() != nullptr;
  // No separate clone exists on this path, so both members refer to the other input's image
  // itself.
  if (taken) {
    m_decoded = cr2->m_decoded;
    m_decodedCopy = cr2->m_decoded;
  }
  cr2->m_cr2Lock.Unlock();
  return taken ? 0 : -1;
}

void RavEISInputBayerCR2::GetFormatName(RavZString* out) {
  if (out) *out = "CR2";
}

bool RavEISInputBayerCR2::CheckHeader(const uint8_t* bytes, int64_t length) {
  // The little-endian TIFF signature "II" and 42, then the letters CR directly after the 8-byte
  // TIFF header. Ten bytes are enough to decide.
  return bytes && length >= 10 && bytes[0] == 0x49 && bytes[1] == 0x49 && bytes[2] == 0x2A && bytes[3] == 0x00 &&
         bytes[8] == 'C' && bytes[9] == 'R';
}

bool RavEISInputBayerCR2::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  // A file whose end of camera data cannot be determined is not accepted; the optional value is
  // written only on success.
  if (RavZTiffExifCanon::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}

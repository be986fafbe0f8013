// TIFF reader inputs: format choice from an IFD, layouts, strip reading
// (uncompressed, LZW and Kodak-compressed), row conversion to the pipeline's formats and the
// file-level reader.
#include "RavE/inputs/RavEImageServerInputTiff.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Both tables list the allowed reduction factors in ascending order and end with 0; 1 stands for
// full size.
constexpr int32_t kReductionsUpTo16[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
constexpr int32_t kNoReduction[] = {1, 0};

uint16_t Cap16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }
// Saturates rather than scales: 65535 becomes 255 and 200 stays 200, so limits given in either
// 8-bit or 16-bit range can be passed.
uint8_t Cap8(uint16_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// A row pairs the stored sample shape (bits, samples, colour or grey) with the pipeline format the
// data opens as and the white level used when the file names none.
struct FormatRow {
  int32_t format;
  int32_t bits;
  int32_t samples;
  bool colour;
  int32_t pixelType;
  uint16_t level;
};
// The uncompressed formats; the LZW ones are the three colour rows.
constexpr FormatRow kFormats[] = {
    {RAVE_TIFF_BILEVEL, 1, 1, false, 32, 255}, {RAVE_TIFF_GREY8, 8, 1, false, 32, 255},
    {RAVE_TIFF_RGB24, 8, 3, true, 32, 255},    {RAVE_TIFF_RGBA32, 8, 4, true, 32, 255},
    {RAVE_TIFF_RGB48, 16, 3, true, 64, 65535},
};

// -1 means the tag is missing, which fits either kind. Otherwise colour needs 2 (RGB), and grey
// needs 0 (white is zero) or 1 (black is zero).
bool PhotometricFits(bool colour, int32_t photometric) {
  if (photometric == -1) return true;
  return colour ? photometric == 2 : (photometric == 0 || photometric == 1);
}

}  // namespace

// --- RavEImageServerInputTiffBase ---------------------------------------------------------

RavEImageServerInputTiffBase::~RavEImageServerInputTiffBase() { CloseStorage(); }

RavEImageServerInput* RavEImageServerInputTiffBase::CreateInstance() {
  return new (std::nothrow) RavEImageServerInputTiffBase;
}

// The answer depends on state: before a layout is set every factor up to 16 is offered; afterwards
// reductions remain for 24-bit RGB as 32-bit pixels and for 48-bit RGB as 32-bit pixels or while
// the input is not open. GetLineInternal refuses a reduction for any other combination.
const int32_t* RavEImageServerInputTiffBase::GetReductionTable() {
  if (IsJpegMode()) return RavEImageServerInputJpegBase::GetReductionTable();
  if (m_format < 0) return kReductionsUpTo16;
  const int32_t type = m_pixelFormat > 0 ? m_pixelFormat : m_pixelType;
  if ((m_format == RAVE_TIFF_RGB24 && type == 32) || (m_format == RAVE_TIFF_RGB48 && (type == 32 || !IsOpened())))
    return kReductionsUpTo16;
  return kNoReduction;
}

// Negative positions are refused because -1 is the value SetLayout stores to clear an earlier JPEG
// position.
int16_t RavEImageServerInputTiffBase::SetJpegPosition(int32_t position) {
  if (position < 0) return -1;
  m_jpegPosition = position;
  return 0;
}

// Copies a layout into the members that opening and row reading work from. The Kodak check comes
// before the first assignment, so a refused layout leaves the previous one untouched; exactly one
// byte count is required because OpenKodak decodes a single stream starting at strip 0.
int16_t RavEImageServerInputTiffBase::SetLayout(const RavETiffLayout& layout) {
  if (layout.compression == 65000 && (!layout.stripByteCounts || layout.stripByteCounts->GetValidCount() != 1))
    return -1;
  m_pixelType = layout.pixelType;
  m_format = layout.format;
  m_tiffImageRect = layout.imageRect;
  m_tiffBlack = layout.black;
  m_levels = layout.levels;
  const int32_t height = layout.imageRect.Height();
  // A missing or oversized value means one strip holds the whole image. ReadRowBytes divides by
  // this member, so it must not stay at 0.
  m_rowsPerStrip = layout.rowsPerStrip < 1 || layout.rowsPerStrip > height ? height : layout.rowsPerStrip;
  m_stripOffsets = layout.stripOffsets;
  if (layout.stripByteCounts) {
    m_stripByteCounts = *layout.stripByteCounts;
  } else {
    m_stripByteCounts.Free();
  }
  m_compression = layout.compression;
  m_photometric = layout.photometric;
  m_bigEndian = layout.bigEndian ? 1 : 0;
  m_jpegPosition = -1;
  return 0;
}

// Hook for derived classes, called by SetIFD when the table of uncompressed formats does not
// match. The arguments are pointers, so an override can rewrite the bits, samples, compression and
// photometric value that SetIFD goes on with; 0 accepts the format.
int16_t RavEImageServerInputTiffBase::AcceptFormat(int32_t*, int32_t*, int32_t*, RavZChannelInfo*, int32_t*,
                                                   int32_t*, int32_t*) {
  return -1;
}

// The counterpart of AcceptFormat for rows: GetLineInternal ends here for each pair of stored and
// pipeline format it does not convert itself. The base refuses them all.
int16_t RavEImageServerInputTiffBase::GetOtherLine(void*, int32_t, int32_t, const uint8_t*, int32_t, int32_t, int32_t,
                                                   const RavZChannelInfo&, const RavZChannelInfo&) {
  return -1;
}

// Decides how the image of one directory is read. JPEG data is recognised first and leaves with
// just a position; otherwise a format is found, then levels and strips are collected and handed to
// SetLayout. It has to run before OpenInternal, which fails without a format or a JPEG position.
int16_t RavEImageServerInputTiffBase::SetIFD(const RavZTiffExifIFD& ifd, int32_t baseOffset, bool bigEndian) {
  int32_t compression = ifd.GetCompression();
  // Missing tags take the TIFF defaults: no compression, one bit, one sample. The photometric
  // value has no default and stays -1 until a table row matches.
  if (compression == -1) compression = 1;
  int32_t bits = ifd.GetBitsPerSample();
  if (bits == RAVZ_EXIF_MISSING) bits = 1;
  int32_t samples = ifd.GetSamplesPerPixel();
  if (samples == RAVZ_EXIF_MISSING) samples = 1;
  int32_t photometric = ifd.GetPhotometricInterpretation();
  // Going through uint32_t keeps a base beyond 2 GB positive in the 64-bit sums below.
  const int64_t base = static_cast<uint32_t>(baseOffset);

  auto jpegAt = [this](int64_t position) -> int16_t {
    if (position < 0 || position > INT32_MAX) return -1;
    return SetJpegPosition(static_cast<int32_t>(position));
  };
  // A JPEG interchange offset wins over everything else in the directory, including valid strips.
  if (ifd.FindTagPointer(513)) return jpegAt(base + static_cast<uint32_t>(ifd.GetJPEGInterchangeFormat()));
  // Compression 6 is the old JPEG style; 7 is taken here just for 8-bit YCbCr. The plain TIFF
  // input refuses 7 by its class id, while classes with another id read it from the first strip
  // on.
  if (compression == 6 || (compression == 7 && bits == 8 && photometric == 6)) {
    if (compression == 7 && GetClassID() == RAVE_CLASSID_INPUT_TIFF) return -1;
    RavZBufferINT32U offsets;
    if (ifd.GetStripOffsets(offsets) != 0 || offsets.GetValidCount() < 1) return -1;
    return jpegAt(base + offsets[0]);
  }

  const int32_t width = ifd.GetImageWidth();
  const int32_t height = ifd.GetImageLength();
  if (width < 1 || height < 1) return -1;
  RavETiffLayout layout;
  layout.imageRect = RavZRect(0, 0, width, height);
  bool found = false;
  bool lzw = false;
  // Looks the sample shape up in the table and fills the layout's format, pixel type and levels.
  // 16 bits with 3 samples and photometric 2 gives 48-bit RGB, type 64 and level 65535. A missing
  // photometric value is replaced by 2 for colour or 0 for grey, which the row conversion depends
  // on.
  auto matchTable = [&](bool colourOnly) {
    for (const FormatRow& f : kFormats) {
      if (colourOnly && !f.colour) continue;
      if (bits != f.bits || samples != f.samples || !PhotometricFits(f.colour, photometric)) continue;
      layout.format = f.format;
      layout.pixelType = f.pixelType;
      layout.levels.SetAll(f.level);
      if (photometric == -1) photometric = f.colour ? 2 : 0;
      return true;
    }
    return false;
  };
  // The order gives the built-in uncompressed formats priority, then the derived class's hook,
  // then LZW and Kodak. A derived class can therefore claim compressed data before the two
  // built-in cases see it.
  if (compression == 1) found = matchTable(false);
  if (!found) {
    int32_t pixelType = -1, format = -1;
    RavZChannelInfo levels{};
    if (AcceptFormat(&bits, &samples, &compression, &levels, &pixelType, &format, &photometric) == 0) {
      layout.format = format;
      layout.pixelType = pixelType;
      layout.levels = levels;
      found = true;
    }
  }
  // LZW is matched against the colour rows alone, so LZW grey and bilevel files fail here. The lzw
  // flag later decides whether a decompressor is created.
  if (!found && compression == 5) found = lzw = matchTable(true);
  if (!found && compression == 65000 && bits == 12 && samples == 3 && photometric == 6) {
    layout.format = RAVE_TIFF_KODAK;
    layout.pixelType = 32;
    layout.levels.SetAll(255);
    found = true;
  }
  if (!found) return -1;

  // Levels: ReferenceBlackWhite, else the sample value range.
  RavZBufferINT32U reference;
  RavZBufferINT16U low, high;
  // The tag holds black and white pairs in the order red, green, blue, while the channels here run
  // blue, green, red. The values 0, 255, 0, 255, 10, 240 give channel 0 black 10 and level 240.
  // The fourth channel keeps what the format set, and a wrong number of values is ignored.
  if (ifd.GetReferenceBlackWhite(reference) == 0 && reference.GetValidCount() == 2 * samples) {
    auto v = [&](int32_t i) { return Cap16(reference[i]); };
    if (samples == 3) {
      layout.black.Set(v(4), v(2), v(0), layout.black.ch[3]);
      layout.levels.Set(v(5), v(3), v(1), layout.levels.ch[3]);
    } else {
      layout.black.Set(v(0), v(0), v(0), layout.black.ch[3]);
      layout.levels.Set(v(1), v(1), v(1), layout.levels.ch[3]);
    }
  } else if (ifd.GetMinSampleValue(low) == 0 && ifd.GetMaxSampleValue(high) == 0 &&
             low.GetValidCount() == samples && high.GetValidCount() == samples) {
    if (samples == 3) {
      // Same reversal as above, here with one value per sample: index 2 is blue and goes to
      // channel 0.
      layout.black.Set(low[2], low[1], low[0], layout.black.ch[3]);
      layout.levels.Set(high[2], high[1], high[0], layout.levels.ch[3]);
    } else {
      layout.black.Set(low[0], low[0], low[0], layout.black.ch[3]);
      layout.levels.Set(high[0], high[0], high[0], layout.levels.ch[3]);
    }
  }

  // Strips, their offsets from the base.
  RavZBufferINT32U offsets;
  if (ifd.GetStripOffsets(offsets) != 0 || offsets.GetValidCount() < 1) return -1;
  if (!layout.stripOffsets.Alloc(offsets.GetValidCount(), true)) return -1;
  for (int32_t i = 0; i < offsets.GetValidCount(); ++i) {
    const int64_t at = base + offsets[i];
    // The sum is made in 64 bits so that an offset past the 32-bit range is refused instead of
    // wrapping round to a wrong place in the file.
    if (at > UINT32_MAX) return -1;
    layout.stripOffsets[i] = static_cast<uint32_t>(at);
  }
  int32_t rows = ifd.GetRowsPerStrip();
  const int32_t strips = offsets.GetValidCount();
  // Without the tag the rows are spread over the strips, rounding up: 100 rows in 3 strips give
  // 34, so the last strip holds 32.
  if (rows < 1) rows = static_cast<int32_t>((static_cast<int64_t>(height) + strips - 1) / strips);
  layout.rowsPerStrip = std::min(rows, height);
  RavZBufferINT32U counts;
  // The layout just points at this local buffer; SetLayout copies the contents, so nothing refers
  // to it after the function returns.
  if (ifd.GetStripByteCounts(counts) == 0) layout.stripByteCounts = &counts;
  layout.compression = compression;
  layout.photometric = photometric;
  layout.bigEndian = bigEndian;
  const int16_t st = SetLayout(layout);
  if (st != 0) return st;
  if (lzw) {
    RavZDecompressorLZWTiff* decompressor = new (std::nothrow) RavZDecompressorLZWTiff;
    if (!decompressor) return -1;
    m_lzw.SetObject(decompressor);
    decompressor->SetFromIFD(ifd, bigEndian);
    RavZDecompressorLZWTiff::Description d = decompressor->GetDescription();
    // The description taken from the directory may hold missing or oversized values; it is
    // overwritten with the defaults applied above and with the strip height SetLayout has limited.
    d.rowsPerStrip = m_rowsPerStrip;
    d.samplesPerPixel = samples;
    d.bitsPerSample = bits;
    decompressor->SetDescription(d);
  } else {
    // Drops the decompressor of a directory set earlier, which would describe different strips.
    m_lzw.SetObject(nullptr);
  }
  return 0;
}

int16_t RavEImageServerInputTiffBase::OpenInternal(RavZStorage* storage, int32_t requestedFormat,
                                                   int32_t* pixelFormat, RavZRect* imageRect,
                                                   RavZChannelInfo* black, RavZChannelInfo* maxima,
                                                   RavEImageInfo* info) {
  if (IsJpegMode()) {
    if (RavZStorage::SeekTo(storage, m_jpegPosition, RAVZ_SEEK_SET) != 0) return -1;
    return RavEImageServerInputJpegBase::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black,
                                                      maxima, info);
  }
  if (m_format < 0 || !storage) return -1;
  int32_t type = m_pixelType;
  RavZChannelInfo b = m_tiffBlack;
  RavZChannelInfo l = m_levels;
  if (requestedFormat != -2 && requestedFormat != m_pixelType) {
    // The one conversion offered is 48-bit RGB opened as 32-bit pixels; other mismatches fail. The
    // limits are shifted to match the high byte GetLineInternal keeps, so 65535 becomes 255.
    if (requestedFormat != 32 || m_format != RAVE_TIFF_RGB48) return -1;
    type = 32;
    for (int i = 0; i < 4; ++i) {
      b.ch[i] = static_cast<uint16_t>(b.ch[i] >> 8);
      l.ch[i] = static_cast<uint16_t>(l.ch[i] >> 8);
    }
  }
  // The reduction table follows the type being opened.
  m_pixelFormat = type;
  const int32_t width = m_tiffImageRect.Width();
  const int32_t height = m_tiffImageRect.Height();
  if (GetReductionBase() >= 0) RavEImageServer::SetReduction(AdjustReduction(std::max(width, height)));
  const int32_t r = m_reduction < 1 ? 1 : m_reduction;
  // Integer division drops an incomplete last column or row: 1001 pixels at factor 4 give 250. A
  // factor larger than either side leaves an empty rectangle, and the opening fails.
  m_reducedRect = RavZRect(0, 0, width / r, height / r);
  if (m_reducedRect.IsEmpty()) return -1;
  if (m_compression == 65000 && OpenKodak(storage) != 0) return -1;
  // Six bytes per pixel is the largest stored or decoded pixel, so one buffer holds a full row of
  // any built-in format. The limit check refuses widths above 357913941.
  const int64_t bufferBytes = static_cast<int64_t>(width) * 6;
  if (bufferBytes > INT32_MAX || !m_stripBuffer.Alloc(static_cast<int32_t>(bufferBytes), true)) return -1;
  if (pixelFormat) *pixelFormat = type;
  if (imageRect) *imageRect = m_reducedRect;
  if (black) *black = b;
  if (maxima) *maxima = l;
  if (info) info->SetSourceFormat(m_format);
  RavZCacheManKey key;
  if (storage->GetCacheManKey(&key) == 0) SetCacheKeyIds(&key);
  return 0;
}

// Sequential reading follows the same switch as opening, closing and line reading: a JPEG position
// sends all of them to the JPEG base, otherwise the storage base does the work.
int16_t RavEImageServerInputTiffBase::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (IsJpegMode()) return RavEImageServerInputJpegBase::OpenSequentialRead(rect, progress);
  return RavEImageServerInputStorage::OpenSequentialRead(rect, progress);
}

int16_t RavEImageServerInputTiffBase::CloseSequentialRead() {
  if (IsJpegMode()) return RavEImageServerInputJpegBase::CloseSequentialRead();
  return RavEImageServerInputStorage::CloseSequentialRead();
}

int16_t RavEImageServerInputTiffBase::CloseInternal() {
  if (IsJpegMode()) return RavEImageServerInputJpegBase::CloseInternal();
  // The LZW decompressor is reset but kept, because SetIFD creates it and a reopening does not.
  // The Kodak one is dropped, since OpenKodak makes a new one.
  if (RavZDecompressorLZWTiff* d = m_lzw.GetObject()) d->Reset();
  CloseKodak();
  m_stripBuffer.Free();
  return 0;
}

// Bytes per pixel as ReadRowBytes delivers them, so Kodak counts its three decoded 16-bit values.
// Bilevel gives 0, which ReadRowBytes takes as packed bits.
int32_t RavEImageServerInputTiffBase::StoredPixelBytes() const {
  switch (m_format) {
    case RAVE_TIFF_GREY8:
      return 1;
    case RAVE_TIFF_RGB24:
      return 3;
    case RAVE_TIFF_RGBA32:
      return 4;
    case RAVE_TIFF_RGB48:
    case RAVE_TIFF_KODAK:
      return 6;
    default:
      return 0;
  }
}

int16_t RavEImageServerInputTiffBase::DecodeLzwStrip(RavZStorage* storage, int32_t strip) {
  RavZDecompressorLZWTiff* lzw = m_lzw.GetObject();
  if (!lzw) return -1;
  // Rows are usually asked for one after another within a strip, so the strip decoded last is
  // reused until the index changes.
  if (lzw->GetStripIndex() == strip) return 0;
  // Unlike uncompressed data, a compressed strip's length cannot be worked out from the image
  // size, so a strip without a byte count fails.
  if (strip >= m_stripByteCounts.GetValidCount()) return -1;
  const int64_t size = storage->GetSize();
  const int64_t at = m_stripOffsets[strip];
  if (at >= size) return -1;
  // A strip is never larger than what the storage holds after its start.
  const int64_t count = std::min<int64_t>(m_stripByteCounts[strip], size - at);
  if (count < 1) return -1;
  RavZBufferINT8U bytes;
  if (!bytes.Alloc(static_cast<int32_t>(count), true)) return -1;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(at), RAVZ_SEEK_SET) != 0 ||
      RavZStorage::ReadData(storage, bytes.GetData(), static_cast<LONG>(count)) != 0)
    return -1;
  return lzw->DecodeStrip(bytes.GetData(), static_cast<int32_t>(count), strip);
}

int16_t RavEImageServerInputTiffBase::OpenKodak(RavZStorage* storage) {
  // Starting with a close lets DecodeKodakRow call this to rewind: the old decoder goes and the
  // row counter returns to 0.
  CloseKodak();
  if (!storage || m_stripOffsets.GetValidCount() < 1 || m_stripByteCounts.GetValidCount() != 1) return -1;
  const int64_t at = m_stripOffsets[0];
  if (at >= storage->GetSize()) return -1;
  RavZDecompressorKodak* kodak = new (std::nothrow) RavZDecompressorKodak;
  if (!kodak) return -1;
  m_kodak.SetObject(kodak);
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(m_stripByteCounts[0], INT32_MAX));
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(at), RAVZ_SEEK_SET) != 0 ||
      kodak->Open(storage, count, m_photometric, m_tiffImageRect.Width(), m_tiffImageRect.Height(),
                  m_bigEndian != 0) != 0) {
    // A decoder that did not open is dropped, so DecodeKodakRow finds none and tries a fresh
    // opening rather than using it.
    m_kodak.SetObject(nullptr);
    return -1;
  }
  m_kodakStorage = storage;
  m_kodakRow = 0;
  return 0;
}

void RavEImageServerInputTiffBase::CloseKodak() {
  if (RavZDecompressorKodak* kodak = m_kodak.GetObject()) kodak->Close();
  m_kodak.SetObject(nullptr);
  m_kodakStorage = nullptr;
  m_kodakRow = 0;
}

int16_t RavEImageServerInputTiffBase::DecodeKodakRow(RavZStorage* storage, int32_t y) {
  // The stream decodes only forward from its start: a row behind the
  // decoder (or another storage) starts it again.
  if (!m_kodak.GetObject() || storage != m_kodakStorage || y < m_kodakRow) {
    const int16_t st = OpenKodak(storage);
    if (st != 0) return st;
  }
  RavZDecompressorKodak* kodak = m_kodak.GetObject();
  // One row is width pixels of three 16-bit values at most: the strip
  // buffer's size.
  if (m_stripBuffer.GetCount() < static_cast<int64_t>(m_tiffImageRect.Width()) * 6) return -1;
  RavZProgress* progress = GetOuterProgress();
  // m_kodakRow is the next row the stream gives. Asking for row 5 with the counter at 3 decodes 3,
  // 4 and 5 into the same buffer and leaves 6. Asking for row 5 again then counts as going back
  // and decodes from the start.
  while (m_kodakRow <= y) {
    // Cancelling is looked at between skipped rows, not before the wanted one. The counter still
    // matches the stream when 1 is returned, so a later request can go on from there.
    if (m_kodakRow < y && progress && progress->IsCanceled()) return 1;
    if (kodak->DecodeRow(m_stripBuffer.GetData()) != 0) {
      // The stream stands inside a row now: start again on the next request.
      CloseKodak();
      return -1;
    }
    ++m_kodakRow;
  }
  return 0;
}

// Finds the stored bytes of count pixels of row y, starting at pixel first and step pixels apart.
// On success *out points into the strip buffer or the LZW output, so it holds good until the next
// row is read or the input closes; the caller must not free it.
int16_t RavEImageServerInputTiffBase::ReadRowBytes(RavZStorage* storage, int32_t y, int32_t first, int32_t step,
                                                   int32_t count, const uint8_t** out) {
  const int32_t width = m_tiffImageRect.Width();
  // With 34 rows per strip, row 70 is row 2 of strip 2.
  const int32_t strip = y / m_rowsPerStrip;
  const int32_t inStrip = y % m_rowsPerStrip;
  if (strip >= m_stripOffsets.GetValidCount()) return -1;
  const int64_t pixel = StoredPixelBytes();
  // The bytes from the first pixel to the last one taken.
  const int64_t rowBytes = pixel == 0 ? (static_cast<int64_t>(width) + 7) / 8 : width * pixel;
  const int64_t skip = pixel == 0 ? 0 : first * pixel;
  // The skipped pixels between the samples are read too, but nothing past the last one: 3 pixels
  // at step 4 with 3 bytes each need (2 * 4 + 1) * 3 = 27 bytes.
  const int64_t span = pixel == 0 ? rowBytes : (static_cast<int64_t>(count - 1) * step + 1) * pixel;
  if (m_compression == 5) {
    const int16_t st = DecodeLzwStrip(storage, strip);
    if (st != 0) return st;
    const RavZDecompressorLZWTiff* lzw = m_lzw.GetObject();
    const int64_t at = inStrip * lzw->ScanlineSize() + skip;
    // The decompressor's own line length must cover the row, and the wanted span must end inside
    // what was really decoded; a short strip fails instead of reading past the output.
    if (lzw->ScanlineSize() < rowBytes || at + span > lzw->GetOutputSize()) return -1;
    *out = lzw->GetOutput() + at;
    return 0;
  }
  if (m_compression == 65000) {
    const int16_t st = DecodeKodakRow(storage, y);
    if (st != 0) return st;
    // Decoded rows hold 16-bit samples (colour filter data) or three
    // 16-bit values per pixel (YCbCr).
    const int64_t decodedPixel = m_photometric == 6 ? 6 : 2;
    if (first * decodedPixel + span > m_stripBuffer.GetCount()) return -1;
    *out = m_stripBuffer.GetData() + first * decodedPixel;
    return 0;
  }
  // Each uncompressed request reads its own span from the storage, so rows can be asked for in any
  // order.
  if (m_compression != 1 || span > m_stripBuffer.GetCount()) return -1;
  const int64_t at = static_cast<int64_t>(m_stripOffsets[strip]) + inStrip * rowBytes + skip;
  if (at > storage->GetSize()) return -1;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(at), RAVZ_SEEK_SET) != 0 ||
      RavZStorage::ReadData(storage, m_stripBuffer.GetData(), static_cast<LONG>(span)) != 0)
    return -1;
  *out = m_stripBuffer.GetData();
  return 0;
}

int16_t RavEImageServerInputTiffBase::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                                      const RavZRect& imageRect, const RavZRect& requestRect,
                                                      const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                                                      int32_t row) {
  if (IsJpegMode())
    return RavEImageServerInputJpegBase::GetLineInternal(storage, line, pixelFormat, imageRect, requestRect, black,
                                                         maxima, row);
  if (m_format < 0 || !storage) return -1;
  const int32_t r = m_reduction < 1 ? 1 : m_reduction;
  // Reduction simply takes every r-th pixel of every r-th row, without averaging, and is written
  // for the two RGB formats converted to 32-bit pixels.
  const bool reducible = pixelFormat == 32 && (m_format == RAVE_TIFF_RGB24 || m_format == RAVE_TIFF_RGB48);
  if (r != 1 && !reducible) return -1;
  // Rows are located by number, so a null line can be passed over without reading or decoding
  // anything.
  if (!line) return 0;
  const int32_t width = requestRect.Width();
  const int64_t x0 = requestRect.left - imageRect.left;
  const int64_t first = x0 * r;
  const int64_t y = static_cast<int64_t>(row) * r;
  // Coordinates are checked in stored pixels, in 64 bits. At factor 4, column 5 and width 100
  // start at 20 and end at 20 + 396 = 416, which must lie below the stored width.
  if (width < 1 || x0 < 0 || y < 0 || y >= m_tiffImageRect.Height() ||
      first + static_cast<int64_t>(width - 1) * r >= m_tiffImageRect.Width())
    return -1;
  const uint8_t* s = nullptr;
  const int16_t st = ReadRowBytes(storage, static_cast<int32_t>(y), static_cast<int32_t>(first), r, width, &s);
  if (st != 0) return st;

  const int32_t pixel = StoredPixelBytes();
  const int64_t advance = static_cast<int64_t>(pixel) * r;
  const bool big = m_bigEndian != 0;
  auto word = [big](const uint8_t* p) { return static_cast<uint16_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0])); };
  if (pixelFormat == 32) {
    uint8_t* d = static_cast<uint8_t*>(line);
    const uint8_t fourth = Cap8(maxima.ch[3]);
    switch (m_format) {
      case RAVE_TIFF_BILEVEL: {
        if (m_photometric != 0 && m_photometric != 1) return -1;
        const uint8_t on[3] = {Cap8(maxima.ch[0]), Cap8(maxima.ch[1]), Cap8(maxima.ch[2])};
        const uint8_t off[3] = {Cap8(black.ch[0]), Cap8(black.ch[1]), Cap8(black.ch[2])};
        for (int32_t x = 0; x < width; ++x, d += 4) {
          const int64_t c = first + x;
          // The leftmost pixel is the highest bit of a byte: pixel 10 is bit 5 of byte 1.
          const bool set = (s[c >> 3] >> (7 - (c & 7))) & 1;
          // With photometric 1 a set bit is white and takes the maxima; with 0 a clear bit does.
          const uint8_t* colour = set == (m_photometric == 1) ? on : off;
          d[0] = colour[0];
          d[1] = colour[1];
          d[2] = colour[2];
          d[3] = fourth;
        }
        return 0;
      }
      case RAVE_TIFF_GREY8:
        if (m_photometric != 0 && m_photometric != 1) return -1;
        for (int32_t x = 0; x < width; ++x, s += advance, d += 4) {
          // With photometric 0 the stored scale runs from white to black and is inverted: 0
          // becomes 255.
          const uint8_t v = m_photometric == 1 ? s[0] : static_cast<uint8_t>(255 - s[0]);
          d[0] = d[1] = d[2] = v;
          d[3] = fourth;
        }
        return 0;
      case RAVE_TIFF_RGB24:
      case RAVE_TIFF_RGBA32:
        for (int32_t x = 0; x < width; ++x, s += advance, d += 4) {
          // The file stores red first, the pipeline wants blue first; the same swap is made in the
          // other RGB conversions below.
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
          d[3] = m_format == RAVE_TIFF_RGBA32 ? s[3] : fourth;
        }
        return 0;
      case RAVE_TIFF_KODAK: {
        // Grey from the luma of the 12-bit YCbCr data.
        if (m_photometric != 6) return -1;
        for (int32_t x = 0; x < width; ++x, s += advance, d += 4) {
          int16_t luma;
          // The decoder leaves native 16-bit values in a byte buffer, so they are copied out whole
          // and the file's byte order plays no part.
          std::memcpy(&luma, s, sizeof luma);
          // Dividing by 8 brings the luma to 8 bits: 800 becomes 100. Negative values end at 0 and
          // those from 2040 up at 255.
          const uint8_t v = static_cast<uint8_t>(std::clamp(luma / 8, 0, 255));
          d[0] = d[1] = d[2] = v;
          d[3] = fourth;
        }
        return 0;
      }
      case RAVE_TIFF_RGB48: {
        // Only the high byte of each sample is kept, and the file's byte order decides whether it
        // comes first or second.
        const int hi = big ? 0 : 1;
        for (int32_t x = 0; x < width; ++x, s += advance, d += 4) {
          d[0] = s[4 + hi];
          d[1] = s[2 + hi];
          d[2] = s[hi];
          d[3] = fourth;
        }
        return 0;
      }
      default:
        break;
    }
  } else if (pixelFormat == RAVE_PIXEL_RGB48 && (m_format == RAVE_TIFF_RGB24 || m_format == RAVE_TIFF_RGBA32)) {
    uint16_t* d = static_cast<uint16_t*>(line);
    for (int32_t x = 0; x < width; ++x, s += advance, d += 3) {
      // Stretches 8 bits to the range of the maxima: 128 with a maximum of 65535 gives 32896.
      d[0] = static_cast<uint16_t>(s[2] * maxima.ch[0] / 255);
      d[1] = static_cast<uint16_t>(s[1] * maxima.ch[1] / 255);
      d[2] = static_cast<uint16_t>(s[0] * maxima.ch[2] / 255);
    }
    return 0;
  } else if (pixelFormat == RAVE_PIXEL_RGB48 && m_format == RAVE_TIFF_RGB48) {
    uint16_t* d = static_cast<uint16_t*>(line);
    for (int32_t x = 0; x < width; ++x, s += advance, d += 3) {
      // The cast matters: 65535 * 65535 fits an unsigned 32-bit number but overflows a signed int.
      d[0] = static_cast<uint16_t>(static_cast<uint32_t>(word(s + 4)) * maxima.ch[0] / 65535);
      d[1] = static_cast<uint16_t>(static_cast<uint32_t>(word(s + 2)) * maxima.ch[1] / 65535);
      d[2] = static_cast<uint16_t>(static_cast<uint32_t>(word(s)) * maxima.ch[2] / 65535);
    }
    return 0;
  } else if (pixelFormat == RAVE_PIXEL_RGBA64 && m_format == RAVE_TIFF_RGB48) {
    uint16_t* d = static_cast<uint16_t*>(line);
    for (int32_t x = 0; x < width; ++x, s += advance, d += 4) {
      // Unlike the three-channel output above, these samples are passed on unscaled, and the
      // fourth channel is filled with its maximum.
      d[0] = word(s + 4);
      d[1] = word(s + 2);
      d[2] = word(s);
      d[3] = maxima.ch[3];
    }
    return 0;
  }
  return GetOtherLine(line, pixelFormat, m_format, s, 0, r, width, black, maxima);
}

// --- RavEImageServerInputTiff ------------------------------------------------------------------

RavEImageServerInputTiff::~RavEImageServerInputTiff() { CloseStorage(); }

RavEImageServerInput* RavEImageServerInputTiff::CreateInstance() { return new (std::nothrow) RavEImageServerInputTiff; }

// Reads the TIFF structure, turns its first directory into a layout or JPEG position with SetIFD,
// and then lets the base open the data. SetIFD has to come first because the base works from the
// members it sets.
int16_t RavEImageServerInputTiff::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                               RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                               RavEImageInfo* info) {
  if (!storage) return -1;
  // The structure is created once and reused when the input is opened again.
  if (!m_tiffExif) m_tiffExif = new (std::nothrow) RavZTiffExif;
  if (!m_tiffExif) return -1;
  m_tiffExif->SetThumbnailFlag(true);
  int16_t st = m_tiffExif->Read(storage);
  if (st != 0) return st;
  RavZTiffExifIFD* ifd = m_tiffExif->GetIFDPointer(nullptr, 0);
  if (!ifd) return -1;
  st = SetIFD(*ifd, m_tiffExif->GetTiffBaseOffset(), m_tiffExif->IsBigEndian());
  if (st != 0) return st;
  st = RavEImageServerInputTiffBase::OpenInternal(storage, requestedFormat, pixelFormat, imageRect, black, maxima,
                                                  info);
  // The caller's info receives the structure after the image data has opened, so a failed opening
  // does not hand it over.
  if (st == 0 && info) info->SetTiffExif(m_tiffExif);
  return st;
}

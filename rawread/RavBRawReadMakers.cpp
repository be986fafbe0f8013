/*
 * Reads Canon, Minolta and Nikon raw files line by line and turns their camera values into
 * development settings. An Open lets the maker's parser read the structure, checks the sizes,
 * fills the gains, matrix and black levels, places the storage at the raw data and sets m_open
 * last. From then on the shared ReadLine asks the format's DecodeStoredLine for one stored row at
 * a time and shifts it according to the pattern code. Canon, Minolta and Huffman-coded Nikon rows
 * depend on being taken in sequence, while the other Nikon rows are located afresh each time.
 * GetDevelopSettings works from the values the Open left in the members, and Close also serves as
 * the clean-up of a failed Open.
 */
#include "rawread/RavBRawReadMakers.h"

#include <algorithm>
#include <cstring>

#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/foundation/RavZRawValueBounds.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadSettings.h"

namespace {

// The sizes come from the file, so each Open tests them before it sizes a buffer from them. The
// lower bound of 1 also keeps the index width - 1 valid where the Minolta reader clears the last
// sample.
bool MakersSizeUsable(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && width <= kRavBRawReadMaxSide && height <= kRavBRawReadMaxSide;
}

}  // namespace

// --- The common part -----------------------------------------------------------------------

bool RavBRawReadPatterned::StartLines() {
  m_lines = 0;
  m_storedLines = 0;
  // The one extra sample is needed by patterns 1 and 3, where a whole stored row is decoded from
  // index 1 and so ends at index m_width.
  return m_line.AllocWithRetry(m_width + 1, true, -1) != nullptr;
}

void RavBRawReadPatterned::FreeLines() {
  m_line.Free();
  m_open = false;
}

// Returns the reader's own line buffer, which the next call overwrites, or null at the end, when
// not open and when a row fails. The two counters move only after a row has succeeded. They differ
// by one under patterns 2 and 3: with a height of 4, the lines are zeros, then stored rows 0, 1
// and 2, and stored row 3 is not decoded.
uint16_t* RavBRawReadPatterned::ReadLine() {
  if (!m_open || m_lines >= m_height) return nullptr;
  uint16_t* line = m_line.GetData();
  const bool lead = m_pattern == 1 || m_pattern == 3;
  const bool delayed = m_pattern == 2 || m_pattern == 3;
  // The blank line advances m_lines but not m_storedLines, so the next call still begins with
  // stored row 0. FinishLine is not run on it.
  if (delayed && m_lines == 0) {
    std::fill(line, line + m_width + 1, uint16_t{0});
    ++m_lines;
    return line;
  }
  // This has to be set again for each line because FinishLine and the decoding work in the same
  // buffer. Callers see m_width samples, so the last stored sample, now at index m_width, drops
  // out of the line.
  if (lead) line[0] = 0;
  if (DecodeStoredLine(m_storedLines, line + (lead ? 1 : 0)) != 0) return nullptr;
  FinishLine(line);
  ++m_storedLines;
  ++m_lines;
  return line;
}

int16_t RavBRawReadPatterned::GetSize(int32_t* width, int32_t* height) {
  if (!m_open) return -1;
  if (width) *width = m_width;
  if (height) *height = m_height;
  return 0;
}

// Resolves each parameter group against the camera values, writes the result back into a copy as
// mode 2, and fills the reader's fields in out before the copy is applied to them. The caller's
// param stays untouched, and a null one means the defaults of RavBRawReadParam.
int16_t RavBRawReadPatterned::GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param,
                                                 int32_t* profileSlot) {
  if (profileSlot) *profileSlot = -1;
  if (!out) return -1;
  RavBRawReadParam work;
  if (param) work = *param;
  const double e = m_exposureBase;

  // 1. White balance.
  double g1 = 1.0, g2 = 1.0;
  const int32_t wb = work.GetWB(&g1, &g2, nullptr, nullptr);
  // The camera gains stand unless the mode says otherwise: 0 gives unity, 2 the parameter's gains
  // alone, 3 the product of both. With camera gains 2.0 and 1.5, mode 3 and gains 1.1 and 0.9
  // yield 2.2 and 1.35.
  double r = m_gains[0], b = m_gains[1];
  if (wb == 0) {
    r = b = 1.0;
  } else if (wb == 2) {
    r = g1;
    b = g2;
  } else if (wb == 3) {
    r = g1 * m_gains[0];
    b = g2 * m_gains[1];
  }
  work.SetWB(2, &r, &b, nullptr, nullptr);

  // 2. Exposure.
  double factor = 1.0;
  const int32_t bm = work.GetBrightness(&factor, nullptr, nullptr);
  // Follows the same scheme as the gains: 0 is neutral, 2 absolute, 3 relative to the camera's
  // base, and other modes take the base itself. A factor of 1.5 over a base of 1.2 gives 1.8 in
  // mode 3 but 1.5 in mode 2.
  const double x = bm == 0 ? 1.0 : bm == 2 ? factor : bm == 3 ? factor * e : e;
  work.SetBrightness(2, &x, nullptr, 0);

  // 3. Colour matrix.
  RavZMatrix3 given = RavBRawReadIdentity(), m;
  double gamma = 2.2;
  const int32_t cm = work.GetCM(&given, &gamma, nullptr, nullptr, nullptr);
  if (cm == 0) {
    m = RavBRawReadIdentity();
  } else if (cm == 2) {
    m = given;
  } else if (cm == 100 || cm == 101) {
    m = given.Multiply(m_cameraMatrix);
  } else {
    m = RavBRawReadIdentity().Multiply(m_cameraMatrix);
    // Slot 0 is reported only when the camera matrix is used without a matrix from the parameter;
    // in the other cases the caller keeps the -1 set at the start.
    if (profileSlot) *profileSlot = 0;
  }
  work.SetCM(2, &m, &gamma, nullptr, nullptr, nullptr);

  // 4. The reader's own fields.
  for (int c = 0; c < 3; ++c) out->clipLevel[c] = 4095;
  const int32_t black[3] = {m_black[3], m_black[1], m_black[0]};
  RavFDevelopSetBlackCurves(out, black, 4095.0);
  out->wbGainR = r;
  out->wbGainB = b;
  out->exposureGain = x;
  out->levelPointCount = 0;
  out->preSharpLevel = 0;
  out->demosaicMethod = 0;
  out->demosaicParam[0] = 100;
  out->demosaicParam[1] = 0;
  out->demosaicParam[4] = 0;
  out->demosaicParam[5] = 3;
  out->colorMatrixCount = 1;
  out->colorMatrix[0] = m;
  for (double& g : out->gamma) g = gamma;
  RavBRawReadSetDetail(out);
  out->toneTableValid = false;
  out->highlightCompress = true;

  // 5. The parameter's own settings over the reader's.
  return work.MakeUpFastDevelopParam(out);
}

// --- Canon CRW -----------------------------------------------------------------------------

RavBRawReadCanonCRW::RavBRawReadCanonCRW() { m_cameraMatrix.SetIdentity(); }

RavBRawReadCanonCRW::~RavBRawReadCanonCRW() { Close(); }

int16_t RavBRawReadCanonCRW::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                                  int32_t* originX, int32_t* originY) {
  // Only whole images are served, so a crop is refused before the reader's state is touched.
  if (crop) return -1;
  BeginOpen(storage, originX, originY);
  if (!storage) return -1;
  auto fail = [this](int16_t st) {
    Close();
    return st;
  };
  RavZTiffExifCanon canon;
  if (const int16_t st = canon.Read(storage); st != 0) return fail(st);
  m_width = canon.GetSensorWidth();
  m_height = canon.GetSensorHeight();
  const int32_t offset = canon.GetTag0081Value();
  if (!MakersSizeUsable(m_width, m_height) || offset < 1) return fail(-1);
  m_rawOffset = offset;
  m_gains[0] = m_gains[1] = 1.0;
  m_exposureBase = 1.0;
  m_cameraMatrix.SetIdentity();
  std::fill(std::begin(m_black), std::end(m_black), uint16_t{0});
  const uint8_t pattern = canon.GetCFAPatternCode();
  SetPattern(pattern);
  if (canon.GetCIFFDecoderTable(m_table) != 0) return fail(-1);
  // The decoder's Open receives no offset, so the storage must already stand at the raw data when
  // StartDecoder runs.
  if (const int16_t st = Seek(m_rawOffset, RAVZ_SEEK_SET); st != 0) return fail(st);
  if (const int16_t st = StartDecoder(storage, m_table.GetData(), m_table.GetValidCount()); st != 0) return fail(st);
  uint32_t layout[2] = {0, 0};
  // This record is optional: without it the decoder keeps the model values it already has. It is
  // applied after StartDecoder because m_decoder does not exist before.
  if (canon.GetCIFFRecord22580(layout) == 0) {
    m_decoder->ModelId = static_cast<int32_t>(layout[0]);
    m_decoder->ModelId2 = static_cast<int32_t>(layout[1]);
  }
  if (!StartLines()) return fail(-1);
  // GetSize answers -1 while m_open is false, so the flag must be set before the return below.
  m_open = true;
  return GetSize(width, height);
}

// Can be called in any state, including halfway through an Open, because EndDecoder accepts a
// missing decoder. The decoder works over the storage and is therefore ended before Release.
int16_t RavBRawReadCanonCRW::Close() {
  FreeLines();
  m_table.Free();
  EndDecoder();
  Release();
  return 0;
}

int16_t RavBRawReadCanonCRW::StartDecoder(RavZStorage* storage, const uint8_t* table, int32_t length) {
  m_decoder.reset(new (std::nothrow) RavZDecompressorCanon);
  if (!m_decoder) return -1;
  // A decoder that did not open is dropped at once, so DecodeRow reports -1 instead of using it.
  const int16_t st = m_decoder->Open(storage, table, length, nullptr);
  if (st != 0) m_decoder.reset();
  return st;
}

int16_t RavBRawReadCanonCRW::DecodeRow(uint16_t* buffer, int32_t count) {
  return m_decoder ? m_decoder->DecodeRows(buffer, count, m_height) : int16_t{-1};
}

int16_t RavBRawReadCanonCRW::EndDecoder() {
  if (m_decoder) m_decoder->Close();
  m_decoder.reset();
  return 0;
}

int16_t RavBRawReadCanonCRW::DecodeStoredLine(int32_t /*n*/, uint16_t* out) { return DecodeRow(out, m_width); }

// --- Minolta MRW ---------------------------------------------------------------------------

RavBRawReadMinoltaMRW::RavBRawReadMinoltaMRW() { m_cameraMatrix.SetIdentity(); }

RavBRawReadMinoltaMRW::~RavBRawReadMinoltaMRW() { Close(); }

int16_t RavBRawReadMinoltaMRW::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                                    int32_t* originX, int32_t* originY) {
  if (crop) return -1;
  BeginOpen(storage, originX, originY);
  if (!storage) return -1;
  auto fail = [this](int16_t st) {
    Close();
    return st;
  };
  RavZTiffExifMinolta minolta;
  if (const int16_t st = minolta.ReadMRW(storage); st != 0) return fail(st);
  m_width = minolta.GetRawWidth();
  m_height = minolta.GetRawHeight();
  m_rawOffset = minolta.GetRawDataOffset();
  if (!MakersSizeUsable(m_width, m_height) || m_rawOffset < 1) return fail(-1);
  m_gains[0] = m_gains[1] = 1.0;
  m_exposureBase = 1.0;
  m_cameraMatrix.SetIdentity();
  std::fill(std::begin(m_black), std::end(m_black), uint16_t{0});
  SetPattern(minolta.GetCFAPatternCode());
  // This is the only seek of the reader: DecodeStoredLine reads on from wherever the previous row
  // ended.
  if (const int16_t st = Seek(m_rawOffset, RAVZ_SEEK_SET); st != 0) return fail(st);
  if (!StartLines() || !m_raw.AllocWithRetry(m_width * 2, true, -1)) return fail(-1);
  m_open = true;
  return GetSize(width, height);
}

int16_t RavBRawReadMinoltaMRW::Close() {
  FreeLines();
  m_raw.Free();
  Release();
  return 0;
}

int16_t RavBRawReadMinoltaMRW::DecodeStoredLine(int32_t /*n*/, uint16_t* out) {
  // Rows follow one another: one read of the next stored row.
  if (ReadFully(m_raw.GetData(), int64_t{m_width} * 2) != 0) return -1;
  RavBRawReadUnpack16BE(m_raw.GetData(), out, m_width);
  return 0;
}

// --- Nikon NEF -----------------------------------------------------------------------------

RavBRawReadNikonNEF::RavBRawReadNikonNEF() { m_cameraMatrix.SetIdentity(); }

RavBRawReadNikonNEF::~RavBRawReadNikonNEF() { Close(); }

int16_t RavBRawReadNikonNEF::Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop,
                                  int32_t* originX, int32_t* originY) {
  if (crop) return -1;
  BeginOpen(storage, originX, originY);
  if (!storage) return -1;
  auto fail = [this](int16_t st) {
    Close();
    return st;
  };
  RavZTiffExifNikon nikon;
  if (const int16_t st = nikon.Read(storage); st != 0) return fail(st);
  m_width = nikon.GetSubIFDImageWidth(0);
  m_height = nikon.GetSubIFDImageLength(0);
  m_rowsPerStrip = nikon.GetSubIFDRowsPerStrip(0);
  RavZBufferINT32U offsets;
  // A rows-per-strip value of at least 1 is required here because DecodeStoredLine divides by it.
  if (!MakersSizeUsable(m_width, m_height) || m_rowsPerStrip < 1 || nikon.GetSubIFDStripOffsets(offsets, 0) != 0 ||
      offsets.GetValidCount() < 1 || offsets.GetValidCount() > kMaxStrips)
    return fail(-1);
  if (nikon.GetSubIFDBitsPerSample(0) != 12 || nikon.GetSubIFDSamplesPerPixel(0) != 1) return fail(-1);
  m_stripOffsets.assign(offsets.GetData(), offsets.GetData() + offsets.GetValidCount());
  double red = 1.0, blue = 1.0, green = 1.0;
  nikon.GetWBScales(red, blue, green);
  // Gains no camera writes would develop one colour (the bounds every raw
  // input shares).
  if (!RavZRawGainUsable(red) || !RavZRawGainUsable(blue)) return fail(-1);
  m_gains[0] = red;
  m_gains[1] = blue;
  // Green has no gain of its own in m_gains; its scale becomes the exposure base, which
  // GetDevelopSettings uses in brightness mode 3 and as the default.
  m_exposureBase = green * 1.0;
  nikon.GetDefaultColorParam(m_cameraMatrix);
  std::fill(std::begin(m_black), std::end(m_black), uint16_t{0});
  const uint8_t pattern = nikon.GetCFAPatternCode();
  SetPattern(pattern);
  if (const int16_t st = Seek(m_stripOffsets[0], RAVZ_SEEK_SET); st != 0) return fail(st);
  if (!StartLines()) return fail(-1);
  // Two 12-bit samples fill three bytes, and an odd last sample is rounded up to a whole byte: 3
  // samples take (9 + 1) / 2 = 5 bytes.
  m_bytesPerLine = (int64_t{m_width} * 3 + 1) / 2;

  const int32_t compression = nikon.GetSubIFDCompression(0);
  if (compression == 1 || compression == -1) {
    m_rowKind = kPlain;
  } else if (compression == kHuffman) {
    RavZBufferINT32U counts;
    if (nikon.GetSubIFDStripByteCounts(counts, 0) != 0 || counts.GetValidCount() != 1) return fail(-1);
    m_rowKind = kHuffman;
    // Padded rows spend 16 bytes on every 15 bytes of samples, with the last group rounded up. For
    // 3000 samples, 4500 bytes become 300 groups and thus 4800 bytes. Only if the strip's byte
    // count equals exactly that times the height are the rows taken as padded despite the Huffman
    // compression code.
    const int64_t padded = (m_bytesPerLine + 14) / 15 * 16;
    if (nikon.GetValue304() > 199 && int64_t{m_height} * padded == int64_t{counts[0]}) {
      m_rowKind = kPadded;
      m_bytesPerLine = padded;
    }
  } else {
    return fail(-1);
  }
  if (m_rowKind != kHuffman) {
    // Every row needs a strip: rows past RowsPerStrip x StripCount would
    // read beyond the offsets.
    if (int64_t{m_height} > int64_t{m_rowsPerStrip} * static_cast<int64_t>(m_stripOffsets.size())) return fail(-1);
    if (m_bytesPerLine > INT32_MAX || !m_raw.AllocWithRetry(static_cast<int32_t>(m_bytesPerLine), true, -1))
      return fail(-1);
  } else {
    nikon.GetDecodeParams(m_decodeParams, 12);
    m_tree = nikon.GetRawDataKind() == 3 ? 1 : 0;
  }
  m_decoderStarted = false;
  m_open = true;
  return GetSize(width, height);
}

int16_t RavBRawReadNikonNEF::Close() {
  FreeLines();
  m_raw.Free();
  EndDecoder();
  Release();
  return 0;
}

int16_t RavBRawReadNikonNEF::StartDecoder() {
  // Seeks again, as the decoder starts only with the first stored row and the storage may have
  // moved since the Open.
  if (Seek(m_stripOffsets.empty() ? 0 : m_stripOffsets[0], RAVZ_SEEK_SET) != 0) return -1;
  m_decoder.reset(new (std::nothrow) RavZDecompressorNikon);
  if (!m_decoder) return -1;
  const int16_t st = m_decoder->Open(m_storage, &m_decodeParams, m_tree);
  if (st != 0) m_decoder.reset();
  return st;
}

int16_t RavBRawReadNikonNEF::DecodeRow(uint16_t* buffer, int32_t count) {
  return m_decoder ? m_decoder->DecodeRows(buffer, count) : int16_t{-1};
}

int16_t RavBRawReadNikonNEF::EndDecoder() {
  if (m_decoder) m_decoder->Close();
  m_decoder.reset();
  m_decoderStarted = false;
  return 0;
}

int16_t RavBRawReadNikonNEF::DecodeStoredLine(int32_t n, uint16_t* out) {
  if (m_rowKind == kHuffman) {
    // The started flag is set only on success, so a failed start is tried again by the next
    // ReadLine, still at stored row 0. Once running, the decoder delivers rows in sequence and n
    // plays no part.
    if (!m_decoderStarted) {
      if (StartDecoder() != 0) return -1;
      m_decoderStarted = true;
    }
    return DecodeRow(out, m_width);
  }
  const size_t strip = static_cast<size_t>(n / m_rowsPerStrip);
  if (strip >= m_stripOffsets.size()) return -1;
  // With 100 rows per strip, row 250 lies in strip 2 at 50 row lengths from its start.
  const int64_t at = m_stripOffsets[strip] + int64_t{n % m_rowsPerStrip} * m_bytesPerLine;
  if (Seek(at, RAVZ_SEEK_SET) != 0 || ReadFully(m_raw.GetData(), m_bytesPerLine) != 0) return -1;
  const uint8_t* in = m_raw.GetData();
  int64_t p = 0;
  int32_t k = 0;
  while (k < m_width) {
    // The padded rows skip one byte before a triple that would start at a
    // position of 15 modulo 16.
    if (m_rowKind == kPadded && p % 16 == 15) ++p;
    if (p + 2 > m_bytesPerLine) break;
    // The bytes AB CD EF hold the samples ABC and DEF, the middle byte being split between them.
    // The length checks before each sample keep the reads inside m_raw.
    out[k++] = static_cast<uint16_t>(in[p] << 4 | in[p + 1] >> 4);
    if (k < m_width) {
      if (p + 3 > m_bytesPerLine) break;
      out[k++] = static_cast<uint16_t>((in[p + 1] & 15) << 8 | in[p + 2]);
    }
    p += 3;
  }
  // Samples the row's bytes did not reach become zero, so no values of an earlier line remain in
  // the reused buffer.
  std::fill(out + k, out + m_width, uint16_t{0});
  return 0;
}

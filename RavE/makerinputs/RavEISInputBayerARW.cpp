// The Sony ARW input: opening by model index, the four row codings, the
// embedded JPEGs and the format check.
#include "RavE/makerinputs/RavEISInputBayerARW.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

// Turns a Sony ARW file into 16-bit sensor rows, steered by two things the parser reports: a model
// index and a raw kind. OpenInternal looks up the model's constants, fills the raw description,
// checks the stored rows against the storage and sets m_rawKind as its last step.
// OpenSequentialRead then prepares what that kind needs, GetLineInternal delivers one row per
// call, and CloseSequentialRead frees the buffers. The pass and the row code both switch on
// m_rawKind, so the -1 left by a failed opening makes them fail too.
constexpr double kArwSqrt2 = 1.41421356;
constexpr double kArwHighIsoGain = 2.24492401935756;

// Per-model values: valid rectangle (left, top, width, height; width 0:
// the parser's size from 0, 0), digital gain (0: the square-root rule),
// black level (0: none), camera name, sensor size (0: none).
struct ArwModel {
  int32_t left, top, width, height;
  double gain;
  uint16_t black;
  const char* name;
  double sensorW, sensorH;
};
// The position in this table is the parser's model index, so the entries must keep their order,
// and their number must match the range 0 to 16 that OpenInternal accepts.
constexpr ArwModel kArwModels[17] = {
    {4, 4, 3872, 2592, 1.0, 0, nullptr, 0, 0},          {4, 4, 4272, 2848, 0, 128, nullptr, 0, 0},
    {4, 4, 3872, 2592, 1.8, 0, nullptr, 0, 0},          {4, 4, 3872, 2592, 1.8, 0, "DSLR-A200", 0, 0},
    {4, 4, 4592, 3056, 1.8, 0, nullptr, 0, 0},          {12, 8, 6048, 4032, 0, 128, nullptr, 0, 0},
    {12, 8, 3984, 2656, 0, 128, nullptr, 23.6, 15.8},   {4, 4, 3872, 2592, 1.8, 0, "DSLR-A330", 0, 0},
    {4, 4, 3872, 2592, 1.8, 0, nullptr, 0, 0},          {4, 4, 4592, 3056, 1.8, 0, nullptr, 0, 0},
    {12, 8, 6048, 4032, 0, 128, "DSLR-A900", 0, 0},     {12, 8, 3984, 2656, 0, 128, "DSLR-A900", 23.6, 15.8},
    {0, 0, 0, 0, 1.8, 128, nullptr, 0, 0},              {0, 0, 0, 0, 1.8, 128, nullptr, 0, 0},
    {8, 8, 4592, 3056, 1.8, 128, nullptr, 0, 0},        {8, 8, 4592, 3056, 1.8, 128, "NEX-5", 0, 0},
    {8, 8, 4592, 3056, 1.8, 128, nullptr, 0, 0},
};

// The four presets of the private data: tag, slot, colour temperature.
struct ArwPreset {
  uint16_t tag;
  int32_t slot;
  double kelvin;
};
// The slot is an index into the description's preset array and does not follow the table's order:
// the last record goes to slot 6.
constexpr ArwPreset kArwPresets[4] = {{0x7820, 0, 5500}, {0x782B, 1, 6000}, {0x782A, 2, 8000}, {0x782D, 6, 2500}};

// The 128 bits of a 16-byte group, little-endian; bits read past its end
// are zero.
struct ArwGroup {
  unsigned __int128 bits = 0;
  explicit ArwGroup(const uint8_t* g) {
    // Starting from byte 15 leaves byte 0 in the lowest eight bits, so bit 0 of the group is the
    // low bit of its first byte.
    for (int32_t i = 15; i >= 0; --i) bits = bits << 8 | g[i];
  }
  uint32_t Take(int32_t at, int32_t count) const {
    // Shifting a 128-bit value by 128 or more is undefined, so the test must come before the
    // shift. DecodeBlock gets here when a group names the same index for maximum and minimum.
    if (at >= 128) return 0;
    return static_cast<uint32_t>(bits >> at) & ((1u << count) - 1);
  }
};

}  // namespace

RavEISInputBayerARW::RavEISInputBayerARW() {
  RavZTiffExifSonyARW parser;
  SetTiffExif(&parser);
}

// While this body runs, virtual calls still reach this class's overrides; from the base destructor
// they no longer would.
RavEISInputBayerARW::~RavEISInputBayerARW() { CloseStorage(); }

RavEISInputBayerARW* RavEISInputBayerARW::CreateInstance() { return new (std::nothrow) RavEISInputBayerARW; }

// The rectangle is empty until an opening has got past the image size.
void RavEISInputBayerARW::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

void RavEISInputBayerARW::GetChannelInfo(RavZChannelInfo* out) {
  if (out) out->SetAll(4095);
}

// --- Kind 2 -----------------------------------------------------------------------------------------

void RavEISInputBayerARW::BuildCurveTable(const uint16_t record[8], uint16_t table[2048]) {
  // The first four values bound the segments, the last four are the offsets of segments two to
  // five. The slope doubles from one segment to the next: 1/4, 1/2, 1, 2, 4.
  const int64_t k0 = record[0], k1 = record[1], k2 = record[2], k3 = record[3];
  const int64_t o1 = record[4], o2 = record[5], o3 = record[6], o4 = record[7];
  for (int64_t c = 0; c < 2048; ++c) {
    // The 11-bit code is scaled by 8 to be comparable with the record's values, so x runs from 0
    // to 16376.
    const int64_t x = 8 * c;
    int64_t u = 0;
    if (x <= k0) {
      u = x / 4;
    } else if (x <= k1) {
      // A position below the segment's offset would give a negative value, which the unsigned
      // table cannot hold; it becomes 0.
      u = x < o1 ? 0 : (x - o1) / 2;
    } else if (x <= k2) {
      u = x < o2 ? 0 : x - o2;
    } else if (x <= k3) {
      u = x < o3 ? 0 : 2 * (x - o3);
    } else {
      u = x < o4 ? 0 : 4 * (x - o4);
    }
    // The clamp and the division keep each entry within 0 to 4095. With k0 = 1000, code 100 gives
    // x = 800, u = 200 and the entry 50.
    table[c] = static_cast<uint16_t>(std::min<int64_t>(u % 65536, 16383) / 4);
  }
}

void RavEISInputBayerARW::DecodeBlock(const uint8_t block[32], uint16_t pixels[32]) {
  // The two groups of a block interleave: the first holds the even columns, the second the odd
  // ones.
  for (int32_t g = 0; g < 2; ++g) {
    const ArwGroup group(block + 16 * g);
    // The low 30 bits are the header: 11 bits of maximum, 11 of minimum, then the 4-bit positions
    // of both within the group.
    const uint32_t head = static_cast<uint32_t>(group.bits);
    const int32_t max = static_cast<int32_t>(head & 0x7FF);
    const int32_t min = static_cast<int32_t>(head >> 11 & 0x7FF);
    const int32_t imax = static_cast<int32_t>(head >> 22 & 0xF);
    const int32_t imin = static_cast<int32_t>(head >> 26 & 0xF);
    // The shift is the smallest that lets a 7-bit step span the range. A maximum of 1000 and a
    // minimum of 300 differ by 700, which is below 1024 but not below 512, so the shift is 3.
    int32_t shift = 4;
    for (int32_t s = 0; s < 4; ++s) {
      if (max - min < (128 << s)) {
        shift = s;
        break;
      }
    }
    // The steps begin after the header. With two distinct positions there are 14 of them, and 30 +
    // 14 * 7 is exactly 128 bits.
    int32_t bit = 30;
    for (int32_t i = 0; i < 16; ++i) {
      int32_t v;
      // The maximum and minimum are stored in full and use up no step bits. When both positions
      // are equal the maximum wins, and a fifteenth step is taken beyond the group, where Take
      // gives 0 and the pixel gets the minimum.
      if (i == imax) {
        v = max;
      } else if (i == imin) {
        v = min;
      } else {
        // A step of 50 with shift 3 and minimum 300 gives 700. The limit of 2047 keeps the code a
        // valid index into the 2048-entry curve.
        v = std::min(2047, static_cast<int32_t>(group.Take(bit, 7) << shift) + min);
        bit += 7;
      }
      pixels[2 * i + g] = static_cast<uint16_t>(v);
    }
  }
}

// --- Opening ------------------------------------------------------------------------------------------

int16_t RavEISInputBayerARW::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  // What an earlier opening left must go first: m_rawKind stays -1 until every check below has
  // passed, so a failed opening cannot be read from.
  m_validRect.SetEmpty();
  m_rawKind = -1;
  m_toneRecord.Free();
  // 1. The base open and the Bayer formats.
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  // The base was given no image rectangle; it is filled in below from the parser's size.
  if (st != 0) return st;
  if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) return -1;
  // 2. The ARW parser and a known model.
  RavZTiffExif* exif = info->GetTiffExif();
  RavZTiffExifSonyARW* sony =
      exif && exif->GetClassType() == RavZTiffExifSonyARW::kClassType ? dynamic_cast<RavZTiffExifSonyARW*>(exif)
                                                                       : nullptr;
  if (!sony) return -1;
  const int32_t index = sony->GetModelIndex();
  // This range check guards the table access that follows.
  if (index < 0 || index > 16) return -1;
  const ArwModel& model = kArwModels[index];
  // 3. Size and rectangles.
  int32_t w = 0, h = 0;
  if (sony->GetImageSize(w, h) != 0 || w < 1 || h < 1) return -1;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  // The table holds a width and height, the rectangle wants right and bottom: 4, 4, 3872, 2592
  // becomes 4, 4 to 3876, 2596. The clipping below matters when the file's image is smaller than
  // its model's usual area.
  const RavZRect area = model.width > 0 ? RavZRect(model.left, model.top, model.left + model.width,
                                                   model.top + model.height)
                                        : image;
  m_validRect = RavEClipToImage(area, image);
  // 4. The raw description.
  RavERawInfo raw;
  // Starting from the description already present keeps the values that this opening does not set.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  double gain = model.gain;
  // Only models with a table gain of 0 depend on the ISO speed: 200 and above take the larger
  // factor, anything up to 199 the square root of 2.
  if (gain == 0) gain = sony->GetISOSpeedRatings() > 199 ? kArwHighIsoGain : kArwSqrt2;
  raw.m_exposureScale.SetValue(gain);
  double red = 1.0, blue = 1.0;
  // Both gains are reset together, since a failed read may have changed one of them.
  if (sony->GetWBAsShot(red, blue) != 0) red = blue = 1.0;
  raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  // The presets only when all four records are read (and divisible).
  double gains[4][2] = {};
  bool all = true;
  for (int32_t p = 0; p < 4 && all; ++p) {
    std::vector<int16_t> v;
    // The order of the tests matters: the size is checked before the elements are touched, and the
    // two divisors before the division below.
    all = sony->GetPrivateTagShorts(kArwPresets[p].tag, v) == 0 && v.size() == 4 && v[1] != 0 && v[2] != 0;
    if (all) {
      // The outer values are divided by the inner ones. A record of 512, 256, 256, 640 gives a red
      // gain of 2.0 and a blue gain of 2.5.
      gains[p][0] = static_cast<double>(v[0]) / v[1];
      gains[p][1] = static_cast<double>(v[3]) / v[2];
    }
  }
  // One unreadable record drops all four presets, so the description never receives a partial set
  // from here.
  if (all) {
    for (int32_t p = 0; p < 4; ++p) {
      RavERawInfoPreset& preset = raw.m_presets[kArwPresets[p].slot];
      preset.m_wb.Set(gains[p][0], gains[p][1], kArwPresets[p].kelvin, 0.0);
      preset.m_value.SetValue(gain);
    }
  }
  // A zero or null table entry leaves whatever the description already held.
  if (model.black) raw.m_blackLevels.Set(model.black, model.black, model.black, model.black);
  if (model.name) raw.m_modelText = model.name;
  if (model.sensorW > 0) raw.m_sensorSizeMM.SetPair(model.sensorW, model.sensorH);
  RavZMatrix3 identity;
  identity.SetIdentity();
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING], identity);
  if (info->SetRawInfo(&raw) != 0) return -1;
  // 5. Data, kind and pattern.
  const int64_t offset = sony->GetDataOffset();
  // The offset is kept in 32 bits, so one that does not fit is refused before the cast.
  if (offset < 1 || offset > INT32_MAX) return -1;
  m_dataOffset = static_cast<int32_t>(offset);
  m_storedHeight = h;
  m_cfaPattern = sony->GetPatternCode();
  const int32_t kind = sony->GetRawFileKind();
  // Kinds that cannot be decoded are refused here rather than delivering
  // rows that were never written.
  if (kind < 0 || kind > 3) return -1;
  // Kind 2 stores one byte per pixel in whole blocks of 32: a width of 100 takes 4 blocks, or 128
  // bytes. The value computed for kind 0 is not used.
  const int64_t rowBytes = kind == 1 ? RavEPacked12RowBytes(w) : kind == 2 ? (int64_t{w} + 31) / 32 * 32
                                                                            : int64_t{w} * 2;
  // Kind 0 is exempt because the length of its coded data does not follow from the image size.
  if (kind != 0 && (rowBytes > storage->GetSize() || !RavESpanInside(offset, rowBytes * h, storage->GetSize())))
    return -1;
  if (kind == 2) {
    st = sony->GetToneCurveRecord(m_toneRecord);
    if (st != 0) return st;
  }
  // Set last, since this is what allows a pass to open.
  m_rawKind = kind;
  return 0;
}

int16_t RavEISInputBayerARW::CloseInternal() {
  // The decompressor is closed while the container still holds it; assigning null afterwards lets
  // it go.
  if (RavZDecompressorSonyARW* d = m_decompressor.GetObject()) d->Close();
  m_decompressor = static_cast<RavZDecompressorSonyARW*>(nullptr);
  m_lineBuffer.Free();
  return 0;
}

// --- Passes -------------------------------------------------------------------------------------------

void RavEISInputBayerARW::FreePassBuffers() {
  // Also runs after a set-up that stopped halfway, so the decompressor may be missing.
  if (RavZDecompressorSonyARW* d = m_decompressor.GetObject()) d->Close();
  m_decompressor = static_cast<RavZDecompressorSonyARW*>(nullptr);
  m_lineBuffer.Free();
  m_curveTable.Free();
}

int16_t RavEISInputBayerARW::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  const int64_t w = m_imageRect.Width();
  switch (m_rawKind) {
    case 0: {
      RavZDecompressorSonyARW* d = new (std::nothrow) RavZDecompressorSonyARW;
      if (!d) {
        st = -1;
        break;
      }
      // The container takes the object before Open is called, so the failure path below releases
      // it as well.
      m_decompressor.SetObject(d);
      st = d->Open(m_storage, static_cast<int32_t>(w), m_storedHeight, m_dataOffset, progress);
      break;
    }
    case 1:
      // Sized for a full row whatever the request, with a little to spare: 4000 pixels pack into
      // 6000 bytes and the buffer has 6003.
      st = (3 * w + 7) / 2 <= INT32_MAX && m_lineBuffer.Alloc(static_cast<int32_t>((3 * w + 7) / 2), true) ? 0 : -1;
      break;
    case 2:
      // Without its eight values the record gives no curve to read through.
      if (m_toneRecord.GetValidCount() != 8 || ((w + 31) / 32 + 2) * 32 > INT32_MAX ||
          !m_lineBuffer.Alloc(static_cast<int32_t>(((w + 31) / 32 + 2) * 32), true) ||
          !m_curveTable.Alloc(2048, true)) {
        st = -1;
        break;
      }
      // The count of eight was checked above; BuildCurveTable reads that many values
      // unconditionally.
      BuildCurveTable(m_toneRecord.GetData(), m_curveTable.GetData());
      // GetLineInternal takes this count as the sign that the curve is built.
      m_curveTable.SetValidCount(2048);
      break;
    // Kind 3 needs no buffer, as its rows are read straight into the caller's line.
    case 3:
      break;
    default:
      st = -1;
      break;
  }
  if (st == 0) return 0;
  // The base pass is already open here, so it must be closed again after the buffers are gone.
  FreePassBuffers();
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerARW::CloseSequentialRead() {
  if (!IsPassOpenByCaller()) return -1;
  // The buffers are freed whatever status the base returns.
  const int16_t st = RavEISInputBayerBase::CloseSequentialRead();
  FreePassBuffers();
  return st;
}

// --- Rows -----------------------------------------------------------------------------------------------

int16_t RavEISInputBayerARW::GetLineInternal(RavZStorage* storage, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (!line) return 0;
  uint16_t* out = static_cast<uint16_t*>(line);
  const int32_t c0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t w = imageRect.Width();
  // Comparing c0 with w - n avoids the sum c0 + n, which could overflow.
  if (n < 1 || c0 < 0 || c0 > w - n || row < 0 || row >= imageRect.Height()) return -1;
  switch (m_rawKind) {
    case 0: {
      RavZDecompressorSonyARW* d = m_decompressor.GetObject();
      const uint16_t* decoded = d ? d->DecodeRow(row) : nullptr;
      if (!decoded) return -1;
      // The decompressor hands back a full row; only the requested columns are copied.
      std::memcpy(out, decoded + c0, static_cast<size_t>(n) * sizeof(uint16_t));
      return 0;
    }
    case 1: {
      if (!m_lineBuffer.GetData()) return -1;
      const RavEPacked12Span span = RavEPacked12SpanOf(c0, n);
      if (span.bytes > m_lineBuffer.GetCount()) return -1;
      // The row offset is computed in 64 bits, since row times row length can exceed 32.
      const int64_t at = m_dataOffset + int64_t{row} * RavEPacked12RowBytes(w) + span.offset;
      const int16_t st = RavEReadAt(storage, at, m_lineBuffer.GetData(), span.bytes);
      if (st != 0) return st;
      // Two samples share three bytes, so a request may begin in the middle of a group; oddStart
      // tells the unpacker.
      RavEUnpack12<RavEPack12LSB>(out, m_lineBuffer.GetData(), span.oddStart, n);
      return 0;
    }
    case 2: {
      if (!m_lineBuffer.GetData() || m_curveTable.GetValidCount() != 2048) return -1;
      const int64_t first = c0 / 32;
      // Only the blocks touched by the request are read. Column 40 with 50 pixels gives first = 1
      // and end = 3, so two blocks or 64 bytes.
      const int64_t end = (int64_t{c0} + n + 31) / 32;
      const int64_t bytes = (end - first) * 32;
      if (bytes > m_lineBuffer.GetCount()) return -1;
      const int64_t at = m_dataOffset + int64_t{row} * ((int64_t{w} + 31) / 32 * 32) + first * 32;
      const int16_t st = RavEReadAt(storage, at, m_lineBuffer.GetData(), bytes);
      if (st != 0) return st;
      const uint16_t* curve = m_curveTable.GetData();
      uint16_t pixels[32];
      int32_t done = 0;
      for (int64_t b = 0; b < end - first; ++b) {
        DecodeBlock(m_lineBuffer.GetData() + 32 * b, pixels);
        // The first block is entered at the requested column, 8 in that example, and gives 24
        // pixels; the second gives the other 26 and stops when done reaches n.
        const int32_t from = b == 0 ? c0 % 32 : 0;
        for (int32_t i = from; i < 32 && done < n; ++i) out[done++] = curve[pixels[i]];
      }
      return 0;
    }
    case 3: {
      const int16_t st = RavEReadAt(storage, m_dataOffset + (int64_t{row} * w + c0) * 2, out, int64_t{n} * 2);
      if (st != 0) return st;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(out);
      for (int32_t i = 0; i < n; ++i) {
        // The conversion runs in place: both bytes of a pixel must be loaded before out[i]
        // overwrites them.
        const uint32_t hi = b[2 * i], lo = b[2 * i + 1];
        // The high byte comes first and the two lowest bits are dropped: bytes 0x12 0x34 give
        // 0x048D.
        out[i] = static_cast<uint16_t>((hi << 6 | lo >> 2) & 0x3FFF);
      }
      return 0;
    }
    default:
      return -1;
  }
}

// --- Picture and format check -----------------------------------------------------------------------------

int16_t RavEISInputBayerARW::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  // The base's picture wins; the search below runs only when the base succeeded but left the
  // holder empty.
  if (st != 0 || !out || *out || !exif || !storage || exif->GetClassType() != RavZTiffExifSonyARW::kClassType)
    return st;
  auto* sony = dynamic_cast<RavZTiffExifSonyARW*>(exif);
  if (!sony) return 0;
  int64_t offset = -1;
  // When flags from both groups are set, the first JPEG is chosen.
  if (flags & 0xF00F1) {
    offset = sony->GetJpegOffset(0);
  } else if (flags & 0xF00700) {
    offset = sony->GetJpegOffset(1);
  }
  // No matching flag or no such JPEG is not an error: the holder stays empty and the status is 0.
  if (offset < 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

void RavEISInputBayerARW::GetFormatName(RavZString* out) {
  if (out) *out = "ARW";
}

bool RavEISInputBayerARW::CheckHeader(const uint8_t* bytes, int64_t length) {
  // The parser's check gets exactly 512 bytes, the size GetHeaderSize asks for, so anything
  // shorter is refused.
  if (!bytes || length < 512) return false;
  uint8_t head[512];
  std::memcpy(head, bytes, sizeof head);
  return RavZTiffExifSonyARW::CheckARWHeader(head, sizeof head);
}

bool RavEISInputBayerARW::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifSonyARW::GetCameraDataEnd(storage, end) != 0) return false;
  // The value is optional and is written only on success.
  if (value) *value = end;
  return true;
}

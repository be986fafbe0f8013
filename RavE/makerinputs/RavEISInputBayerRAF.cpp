// The Fuji RAF input.
#include "RavE/makerinputs/RavEISInputBayerRAF.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/decompress/RavZDecompressorKodak.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

// Opens a Fuji RAF file and delivers its sensor rows from one or two sample planes. OpenInternal
// takes plane positions, size, levels and white balance from the parser that AsFuji finds, adjusts
// them by camera group, and settles the storage kind and sensor layout on which GetLineInternal
// depends. Rows then come by one of three routes: packed 12-bit rows, bzip2 planes that
// DecodePlanes expands once and keeps, or 16-bit words read straight from the file. Pixel format
// 47 joins both planes into three samples a pixel, the third being 0.
RavZTiffExifFuji* AsFuji(RavZTiffExif* exif) {
  return exif && exif->GetClassType() == RavZTiffExifFuji::kClassType ? dynamic_cast<RavZTiffExifFuji*>(exif)
                                                                       : nullptr;
}

// A bzip2 plane is refused when its data would have to expand more than
// this factor: the whole-plane buffer must be backed by the file.
constexpr int64_t kRafMaxExpansion = 100;

}  // namespace

RavEISInputBayerRAF::RavEISInputBayerRAF() {
  RavZTiffExifFuji parser;
  SetTiffExif(&parser);
}

// Closing here, while the object still has this type, lets virtual calls made on the way reach
// this class's overrides.
RavEISInputBayerRAF::~RavEISInputBayerRAF() { CloseStorage(); }

RavEISInputBayerRAF* RavEISInputBayerRAF::CreateInstance() { return new (std::nothrow) RavEISInputBayerRAF; }

void RavEISInputBayerRAF::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

// OpenInternal sets layout 0, 1 or 2, or leaves -1 when it fails. Both 1 and -1 end in the last
// return.
int32_t RavEISInputBayerRAF::GetCfaLayout() {
  if (m_layout == 0) return 3;
  if (m_layout >= 2 && m_layout <= 4) return 1;
  return 5;
}

int32_t RavEISInputBayerRAF::GetSensorArrangement() { return m_layout >= 2 && m_layout <= 4 ? 0 : 10; }

int16_t RavEISInputBayerRAF::OpenInternalProfiled(RavZStorage* storage, int32_t pixelFormat) {
  const int16_t st = RavEISInputBayerBase::OpenInternalProfiled(storage, pixelFormat);
  // Done after the base open has succeeded, so that 6 replaces whatever orientation the image info
  // held. m_turned is set by OpenInternal for one camera group.
  if (st == 0 && m_turned) {
    if (RavEImageInfo* info = GetImageInfo()) {
      info->SetOrientation(6);
      info->SetOrientation3(6);
    }
  }
  return st;
}

int16_t RavEISInputBayerRAF::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  for (RavZBufferINT16U& b : m_rows) b.Free();
  for (RavZBufferINT16U& b : m_planes) b.Free();
  m_packedRow.Free();
  // -1 makes GetLineInternal refuse rows until a layout has been recognised at the end of a
  // successful open.
  m_layout = -1;
  m_swap = 0;
  // The base is asked for 17 in place of 47; whether 47 is possible is decided below, once the
  // position of the second plane is known.
  const int32_t baseFormat = requestedFormat == 47 ? 17 : requestedFormat;
  int16_t st = RavEISInputBayerBase::OpenInternal(storage, baseFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  RavZTiffExifFuji* fuji = AsFuji(info->GetTiffExif());
  if (!fuji || !fuji->GetCFARecord()) return -1;
  const RavZTiffExifFuji::CFARecord& rec = *fuji->GetCFARecord();
  m_planeOffset = fuji->GetCFAOffset();
  m_planeLength = fuji->GetCFALength();
  m_secondOffset = fuji->GetSecondCFAOffset();
  m_secondLength = fuji->GetSecondCFALength();
  m_storageKind = fuji->GetCFAFormat() == 1 ? 1 : 0;

  int32_t format = requestedFormat;
  // A request of -2 leaves the choice open: both planes if there is a second one, else the
  // single-plane format.
  if (format == -2) format = m_secondOffset > 0 ? 47 : 17;
  const bool formatOk = format == 17 || format == 16 || (format == 47 && m_secondOffset > 0);
  if (!formatOk) return -1;
  if (pixelFormat) *pixelFormat = format;

  m_noteOffset = fuji->GetMakerNoteIFDOffset();
  m_cameraId = fuji->GetCameraID();
  m_turned = 0;
  // Masks off the top and the lowest byte, so 0xFF535901 belongs to group 0x535900.
  const uint32_t group = m_cameraId & 0xFFFF00;
  int32_t w = rec.rawWidth, h = rec.rawHeight;
  if (group == 0x394400) return -1;
  if (group == 0x383500) {
    m_swap = 1;
    m_turned = 1;
  }
  if (group == 0x535900) {
    w = fuji->GetFujiIFDWidth();
    h = fuji->GetFujiIFDHeight();
    const int64_t offset = fuji->GetFujiIFDDataOffset();
    // A position that does not fit becomes -1, which GetLineInternal rejects.
    m_planeOffset = offset >= 0 && offset <= INT32_MAX ? static_cast<int32_t>(offset) : -1;
    m_planeLength = fuji->GetFujiIFDDataLength();
    const int32_t cfa = fuji->GetFujiIFDCFACode();
    if (cfa >= 0 && cfa <= 3) m_cfaPattern = cfa;
    // Keeps this group out of the bzip2 and 16-bit routes, including the length test below that
    // can turn kind 0 into 1.
    m_storageKind = -1;
    const int32_t order = fuji->GetFujiIFDWordOrder();
    m_swap = order == 0 || order == -1 ? 1 : 0;
    if (w > 0) {
      // At least one packed row of w samples at 12 bits: 6003 bytes for w = 4000, where the row
      // takes 6000.
      const int64_t bytes = (3 * int64_t{w} + 7) / 2;
      if (bytes > INT32_MAX || !m_packedRow.Alloc(static_cast<int32_t>(bytes), true)) return -1;
    }
  }
  if (w < 1 || h < 1) return -1;
  m_width = w;
  m_height = h;
  const RavZRect image(0, 0, w, h);
  if (imageRect) *imageRect = image;
  // A plane too short for 16-bit samples is taken as compressed: 4000 x 3000 needs 24,000,000
  // bytes, so a length of 15,000,000 selects the bzip2 route.
  if (m_storageKind == 0 && m_planeLength < int64_t{w} * h * 2) m_storageKind = 1;
  // Only the two-plane format needs these, one row for each plane before they are interleaved.
  if (format == 47) {
    for (RavZBufferINT16U& b : m_rows)
      if (!b.Alloc(w, true)) return -1;
  }

  RavERawInfo raw;
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  // Groups without a branch below keep the whole image as valid area, and the levels and white
  // balance they already had.
  m_validRect = image;
  auto setLevels = [&](uint16_t white, uint16_t blackLevel) {
    if (maxima) maxima->SetAll(white);
    raw.m_blackLevels.Set(blackLevel, blackLevel, blackLevel, blackLevel);
  };
  auto setWB = [&](double redScale, double blueScale) {
    // wb[0] and wb[2] are divisors; if either is 0 the earlier balance stays. With wb = 300, 600,
    // 300, 450 and a red scale of 0.91, red becomes 600 * 0.91 / 300 = 1.82.
    if (rec.hasWB && rec.wb[0] != 0 && rec.wb[2] != 0)
      raw.m_wbAsShot.Set(rec.wb[1] * redScale / rec.wb[0], rec.wb[3] * blueScale / rec.wb[2],
                         raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  };
  RavZRect crop;
  bool hasCrop = false;
  if (group == 0x383500) {
    // Horizontal values are doubled and vertical ones halved: a = 20, b = 40, c = 1000, d = 3000
    // gives left 37, top 26, right 2037, bottom 1526.
    m_validRect = RavZRect(2 * rec.a - 3, rec.b / 2 + 6, 2 * rec.a - 3 + 2 * rec.c, rec.b / 2 + 6 + rec.d / 2);
    crop = RavZRect(36, 28, w - 34, h - 25);
    hasCrop = true;
    setLevels(3723, 127);
    setWB(0.91, 0.92);
  } else if (group == 0x392000 || group == 0x392200) {
    // Here a and c are the top and the height, b and d the left edge and the width, with the
    // origin moved by one pixel each way. The next group uses the same order without the shift.
    m_validRect = RavZRect(rec.b + 1, rec.a + 1, rec.b + 1 + rec.d, rec.a + 1 + rec.c);
    crop = RavZRect(36, 4, w - 36, h - 4);
    hasCrop = true;
    setLevels(15553, 0);
    setWB(1.0, 1.0);
  } else if (group == 0x392600) {
    m_validRect = RavZRect(rec.b, rec.a, rec.b + rec.d, rec.a + rec.c);
    crop = RavZRect(68, 0, w - 68, h);
    hasCrop = true;
    setLevels(16054, 512);
    setWB(1.0, 1.0);
    const int32_t iso = fuji->GetISOSpeedRatings();
    // Integer scaling that tops out at 256: ISO 1000 gives 128 here and 96 in the second strength.
    // From 400 to 800 only the first is set, below 400 neither.
    if (iso >= 400) raw.m_isoStrength[0].SetInt(std::clamp(iso * 256 / 2000, 0, 256));
    if (iso > 800) raw.m_isoStrength[1].SetInt(std::clamp(iso * 256 / 2666, 0, 256));
  } else if (group == 0x535900) {
    m_validRect = RavZRect(8, 3, 3656, 2739);
    crop = image;
    hasCrop = true;
    uint16_t levels[4] = {0, 0, 0, 0};
    fuji->GetFujiIFDBlackLevels(levels);
    if (maxima) maxima->SetAll(4095);
    raw.m_blackLevels.Set(levels);
    double radius = 0;
    std::vector<_RAVZVECTOR2> points;
    if (fuji->GetFujiIFDDistortion(radius, points) == 0) {
      for (_RAVZVECTOR2& p : points) {
        // The y values arrive as percentages. A point (100, -2) turns into y = -0.02 and x = 100 /
        // 0.98, about 102.04; the test on 1 + y prevents a division by zero at -100.
        const double y = p.y / 100.0;
        p.x = 1 + y != 0 ? p.x / (1 + y) : p.x;
        p.y = y;
      }
      RavZCurve curve;
      if (curve.SetPoints(points.data(), static_cast<int32_t>(points.size()), false) == 0)
        raw.m_distortion.Set(&curve, 2 * radius, true, true);
    }
    RavZCurve first, second;
    if (fuji->GetFujiIFDCurvePair(first, second) == 0) raw.m_curvePairs[1].Set(&first, &second);
  }
  // The rectangles above come from file records or constants and may reach past the actual image,
  // so clipping has to follow all the branches.
  m_validRect = RavEClipToImage(m_validRect, image);
  if (hasCrop) SetCropRect(&crop);
  raw.m_ints.SetInts(0, 0);
  const RavZTiffExifFuji::CFARecord* rec2 = fuji->GetSecondCFARecord();
  if (rec2 && rec.hasWB2 && rec2->hasWB2) {
    // Gives the balance of the second plane relative to the first, each normalised by the mean of
    // its entries 0 and 2. First plane 100, 200, 100, 150 and second 100, 220, 100, 150 give 2.2 /
    // 2.0 = 1.1 and 1.0.
    const double g1 = (rec.wb2[0] + rec.wb2[2]) / 2.0, g2 = (rec2->wb2[0] + rec2->wb2[2]) / 2.0;
    if (g1 > 0 && g2 > 0 && rec.wb2[1] > 0 && rec.wb2[3] > 0)
      raw.m_wbAsShot2.Set((rec2->wb2[1] / g2) / (rec.wb2[1] / g1), (rec2->wb2[3] / g2) / (rec.wb2[3] / g1),
                          raw.m_wbAsShot2.m_kelvin, raw.m_wbAsShot2.m_tint);
  }
  const int32_t mode = fuji->GetDynamicRangeMode();
  double gain = 1.0;
  // This group expresses the dynamic range setting purely as exposure gain and leaves
  // m_dynamicRange as copied.
  if (group == 0x392600) {
    const int32_t pct = fuji->GetDevelopmentDynamicRange();
    if (mode == 4 && pct == 200) gain = 2.0;
    if (mode == 4 && pct == 400) gain = 4.0;
  } else {
    const int32_t pct = fuji->GetDevelopmentDynamicRange();
    if (mode == 1) raw.m_dynamicRange.SetValue(2.3);
    if (mode == 2) raw.m_dynamicRange.SetValue(4.0);
    if (mode == 4 && pct > 0) raw.m_dynamicRange.SetValue(pct / 100.0);
    bool mark = true;
    // Leaves the mark for modes 0, 1 and 2, and for mode 4 with a percentage other than 100.
    if (mode == 3 || (mode == 4 && pct == 100) || mode < 0 || mode > 4) mark = false;
    const bool completeSecond = rec2 && m_secondOffset != 0 && m_secondLength != 0 && m_secondOffset != -1 &&
                                m_secondLength != -1;
    // The gain of 4 applies only when no complete second plane exists. Mode 4 at 200 percent sets
    // the range to 2.0 either way, with gain 4.0 for one plane and 1.0 for two.
    gain = mark && !completeSecond ? 4.0 : 1.0;
  }
  raw.m_exposureScale.SetValue(gain);
  // The first match wins, so these two note offsets give layout 0 whatever the layout bytes say.
  if (m_noteOffset == 3 || m_noteOffset == 12) {
    m_layout = 0;
  } else if (rec.hasLayout && rec.layout[0] == 0 && rec.layout[1] == 1 && rec.layout[2] == 2 && rec.layout[3] == 1) {
    m_layout = 0;
  } else if (rec.hasLayout && rec.layout[0] == 0x80 && rec.layout[1] == 0x81 && rec.layout[2] == 0x82 &&
             rec.layout[3] == 0x83) {
    m_layout = 1;
  } else if (group == 0x535900) {
    m_layout = 2;
  } else {
    // An unknown layout fails the open before SetRawInfo, so none of the values gathered in raw
    // reach the image info.
    return -1;
  }
  return info->SetRawInfo(&raw);
}

int16_t RavEISInputBayerRAF::ReadSamples(RavZStorage* storage, int64_t offset, uint16_t* out, int32_t n) {
  const int16_t st = RavEReadAt(storage, offset, out, int64_t{n} * 2);
  if (st != 0) return st;
  // Samples are read as little-endian words; the swap flag exchanges
  // their bytes (big-endian samples).
  RavESwapWordsIf(out, n, RavEWordsNeedSwap(m_swap != 0));
  return 0;
}

// Swaps in the caller's copy, never in the plane, because the decoded plane is kept and serves
// later requests.
void RavEISInputBayerRAF::CopySamples(const uint16_t* plane, int64_t first, uint16_t* out, int32_t n) const {
  std::memcpy(out, plane + first, static_cast<size_t>(n) * sizeof(uint16_t));
  RavESwapWordsIf(out, n, RavEWordsNeedSwap(m_swap != 0));
}

// Expands every plane present in one go, whatever pixel format the first request has. Both planes
// share the same width and height.
int16_t RavEISInputBayerRAF::DecodePlanes(RavZStorage* storage) {
  const int64_t samples = int64_t{m_width} * m_height;
  auto decode = [&](int k, int64_t offset, int64_t length) -> int16_t {
    // The first 4 bytes of a plane lie before the bzip2 stream and are skipped.
    const int64_t compressed = length - 4;
    // Checked before allocating: 12,000,000 samples fill 24,000,000 bytes, so at least 240,000
    // compressed bytes are required.
    if (compressed < 1 || samples * 2 > compressed * kRafMaxExpansion || samples > INT32_MAX) return -1;
    if (!RavESpanInside(offset + 4, compressed, storage->GetSize())) return -1;
    if (!m_planes[k].Alloc(static_cast<int32_t>(samples), true)) return -1;
    if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(offset + 4)) != 0) return -1;
    return RavZDecompressorKodak::Bzip2Decompress(storage, compressed, m_planes[k].GetData(), samples * 2) == 0 ? 0
                                                                                                               : -1;
  };
  int16_t st = decode(0, m_planeOffset, m_planeLength);
  if (st == 0 && m_secondLength > 0) st = decode(1, m_secondOffset, m_secondLength);
  // GetLineInternal takes a filled first plane as proof that decoding is done, so a failure in
  // either plane must empty both.
  if (st != 0) {
    m_planes[0].Free();
    m_planes[1].Free();
  }
  return st;
}

int16_t RavEISInputBayerRAF::GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  if (m_planeOffset < 1 || m_planeLength < 1 || m_layout == -1) return -1;
  const int32_t o = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t wi = imageRect.Width();
  if (n < 1 || o < 0 || o > wi - n || row < 0 || row >= imageRect.Height()) return -1;
  const bool twoPlanes = pixelFormat == 47;
  auto interleave = [&](uint16_t* out) {
    for (int32_t i = 0; i < n; ++i) {
      out[3 * i] = m_rows[0][i];
      out[3 * i + 1] = m_rows[1][i];
      // The third sample carries nothing: 0 rather than what the buffer held.
      out[3 * i + 2] = 0;
    }
  };
  // Compares the full id, not the group. Other ids of that group have storage kind -1 and are
  // refused further down.
  if (m_cameraId == 0xFF535901u) {
    if (!m_packedRow.GetData()) return -1;
    const int64_t rowBytes = (int64_t{wi} * 12 + 7) / 8;
    if (rowBytes > m_packedRow.GetCount()) return -1;
    if (!line) return 0;
    uint8_t* b = m_packedRow.GetData();
    const int16_t st = RavEReadAt(storage, m_planeOffset + int64_t{row} * rowBytes, b, rowBytes);
    if (st != 0) return st;
    // Reverses each 4-byte word, so 01 02 03 04 becomes 04 03 02 01; up to three bytes at the end
    // of the row stay as read.
    if (m_swap == 0)
      for (int64_t i = 0; i + 4 <= rowBytes; i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
      }
    // Two samples share 3 bytes. For o = 5 unpacking starts at byte 6 with the second sample of
    // that pair.
    RavEUnpack12<RavEPack12MSB>(static_cast<uint16_t*>(line), b + 3 * (o / 2), (o & 1) != 0, n);
    return 0;
  }
  if (m_storageKind == 1) {
    // Runs before the null test on line, so a request without a buffer still decodes and keeps the
    // planes.
    if (!m_planes[0].GetData()) {
      const int16_t st = DecodePlanes(storage);
      if (st != 0) return -1;
    }
    if (!line) return 0;
    const int64_t first = int64_t{wi} * row + o;
    if (!twoPlanes) {
      CopySamples(m_planes[0].GetData(), first, static_cast<uint16_t*>(line), n);
      return 0;
    }
    // The row buffers exist only if the file was opened for format 47, so a two-plane request
    // after another open ends here.
    if (!m_rows[0].GetData() || !m_rows[1].GetData() || m_secondOffset < 1 || m_secondLength < 1) return -3;
    if (!m_planes[1].GetData()) return -2;
    CopySamples(m_planes[0].GetData(), first, m_rows[0].GetData(), n);
    CopySamples(m_planes[1].GetData(), first, m_rows[1].GetData(), n);
    interleave(static_cast<uint16_t*>(line));
    return 0;
  }
  if (m_storageKind != 0) return -1;
  if (!line) return 0;
  // One offset serves both planes, as they have the same geometry; the 64-bit product covers large
  // images.
  const int64_t relative = (int64_t{wi} * row + o) * 2;
  if (!twoPlanes) return ReadSamples(storage, m_planeOffset + relative, static_cast<uint16_t*>(line), n);
  if (!m_rows[0].GetData() || !m_rows[1].GetData() || m_secondOffset < 1) return -1;
  storage->SetReadBlockSizes(0, 0x200000, 0);
  int16_t st = ReadSamples(storage, m_planeOffset + relative, m_rows[0].GetData(), n);
  if (st == 0) st = ReadSamples(storage, m_secondOffset + relative, m_rows[1].GetData(), n);
  if (st != 0) return st;
  interleave(static_cast<uint16_t*>(line));
  return 0;
}

// Decoded planes would be rebuilt on demand, but the row buffers are allocated only in
// OpenInternal, so two-plane rows need a new open after this. The packed row stays until then.
int16_t RavEISInputBayerRAF::CloseInternal() {
  for (RavZBufferINT16U& b : m_rows) b.Free();
  for (RavZBufferINT16U& b : m_planes) b.Free();
  return 0;
}

int16_t RavEISInputBayerRAF::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  RavZTiffExifFuji* fuji = AsFuji(exif);
  // The RAF's own JPEG is a fallback: it is used only if the base reported success, left out
  // empty, and the flags contain a bit of 0xF00700.
  if (st != 0 || !out || *out || !fuji || !storage || !(flags & 0xF00700)) return st;
  const int64_t offset = fuji->GetJpegOffset();
  // No JPEG position is not an error: the status is 0 and out stays empty, so callers must check
  // the holder too.
  if (offset < 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

void RavEISInputBayerRAF::GetFormatName(RavZString* out) {
  if (out) *out = "RAF";
}

bool RavEISInputBayerRAF::CheckHeader(const uint8_t* bytes, int64_t length) {
  return RavZTiffExifFuji::CheckRAFHeader(bytes, length);
}

// Reports the end of the camera data as the value. On failure value is left untouched, and it may
// be null if only the yes or no matters.
bool RavEISInputBayerRAF::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  if (RavZTiffExifFuji::GetCameraDataEnd(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}

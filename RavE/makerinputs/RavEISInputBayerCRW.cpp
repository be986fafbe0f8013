// The Canon open with its white-balance sources and colour matrices, and
// the CRW input's rows, picture, identity and format check.
#include "RavE/makerinputs/RavEISInputBayerCRW.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEMakerRows.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

// Reads a raw file's maker note into the rectangles, levels, gains and matrices of an input, then
// hands out its decoded rows in ascending order. OpenInternal runs the base open and then
// CanonOpen, which settles model, size and reduced-size state first, because crop, white balance,
// black level and white level are chosen from them. CanonWhiteBalance picks one of four sources
// and fills the raw description before it is attached. Measuring the masked border's black level
// decodes the leading rows during the open. Those rows and their decoder are held for the first
// pass, so OpenSequentialRead, GetLineInternal and ReleaseDecoders share that state with the open.
constexpr uint32_t kCanonRefusedModel = 0x2720000;

// --- Model tables ---------------------------------------------------------------------------

// The default crop of a model; false for none.  w and h are the parser's
// image size.
bool CanonCrop(uint32_t model, bool sRaw, int32_t w, int32_t h, RavZRect& crop) {
  // Fills crop and yields true, so that a case can return the call directly. Right and bottom are
  // exclusive borders.
  auto set = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    crop = RavZRect(l, t, r, b);
    return true;
  };
  // Borders are either fixed or follow the parser's size. With w = 3000 and h = 2000, model
  // 0x2490000 gets (12, 9, 2964, 1988), which is 2952 by 1979. CanonOpen drops a result without
  // width or height, so small sizes need no test here.
  switch (model) {
    case 0x2230000: return set(48, 12, 4080, 3036);
    case 0x2460000: return set(192, 12, w, h);
    case 0x2490000: return set(12, 9, w - 36, h - 12);
    case 0x2700000: return set(8, 16, 3692, 2776);
    case 0x80000169: return sRaw ? set(0, 0, w, h) : set(78, 20, w, h - 2);
    case 0x80000170: return set(64, 13, w, h);
    case 0x80000174: case 0x80000175: case 0x80000232: case 0x80000234: return set(74, 12, w, h);
    case 0x80000176: return set(22, 18, 4312, 2872);
    case 0x80000188: return set(98, 13, w, h);
    case 0x80000189: return set(42, 14, w, h);
    case 0x80000190: return sRaw ? set(0, 0, w, h) : set(30, 18, 3938, 2620);
    case 0x80000213: return set(90, 34, w, h);
    case 0x80000215: return sRaw ? set(0, 0, w, h) : set(62, 21, 5702, 3770);
    case 0x80000218:
      // A reduced image no wider than 3860 gets no crop: false is returned and crop stays as it
      // was.
      if (sRaw) return w > 3860 ? set(0, 0, 3866, h) : false;
      return set(158, 51, w, h);
    case 0x80000236: return set(42, 18, w, h);
    case 0x80000250: return sRaw ? false : set(158, 51, w, h);
    case 0x80000252: case 0x80000270: return set(62, 26, w, h);
    case 0x80000254: return set(44, 20, 3948, 2618);
    case 0x80000261:
      if (sRaw) return w >= 3267 ? set(0, 0, 3272, h) : false;
      return set(62, 51, w, h);
    case 0x80000281: return sRaw ? set(0, 0, w, h) : set(142, 45, w - 62, h);
    case 0x80000287: return sRaw ? false : set(147, 53, w, h);
    default: return false;
  }
}

// With sRaw set the default case gives a name for any other model, so the result is not null. For
// full-size data most models give null, and CanonOpen then keeps the model text it already has.
const char* CanonCameraName(uint32_t model, bool sRaw) {
  if (sRaw) {
    switch (model) {
      case 0x80000169: return "Canon sRAW APSH";
      case 0x80000215: return "Canon sRAW FULL";
      case 0x80000218: return "Canon EOS 5D Mark II sRAW";
      case 0x80000250: case 0x80000261: case 0x80000287: return "Canon EOS 50D sRAW";
      case 0x80000281: return "Canon EOS-1D Mark IV sRAW";
      default: return "Canon sRAW APSC";
    }
  }
  switch (model) {
    case 0x80000176: return "Canon EOS 450D";
    case 0x80000252: return "Canon EOS Kiss X3";
    case 0x80000254: return "Canon EOS Kiss F";
    case 0x80000270: return "Canon EOS Kiss X4";
    default: return nullptr;
  }
}

// The sRAW black offset of the eleven models with 14-bit data; -1 for the
// others.
int32_t CanonSRawOffset(uint32_t model) {
  // 0 and -1 mean different things: 0 still marks a 14-bit model whose white levels CanonOpen
  // replaces. Callers must therefore test for >= 0, not for a nonzero value.
  switch (model) {
    case 0x80000169: case 0x80000176: case 0x80000190: case 0x80000215: case 0x80000252: return 512;
    case 0x80000218: case 0x80000250: case 0x80000261: case 0x80000270: case 0x80000281: case 0x80000287: return 0;
    default: return -1;
  }
}

// --- White-balance helpers ------------------------------------------------------------------

struct CanonGains {
  // Stays false when a record cannot give gains. The values beside it are then still the neutral
  // 1.0, so a caller may take a fresh object as a whole.
  bool valid = false;
  double red = 1.0;
  double blue = 1.0;
  double gain = 1.0;
};

// The CIFF formula; inverted for model 0x1140000.
CanonGains CiffGains(const _RAVCIFF_WB_PARAM& r, double white, bool inverted) {
  CanonGains g;
  // Red and blue are divisors in the inverted form and green in the other, so one zero value makes
  // the whole record invalid.
  if (r.red == 0 || r.green1 == 0 || r.green2 == 0 || r.blue == 0) return g;
  const double green = (static_cast<double>(r.green1) + r.green2) / 2.0;
  g.valid = true;
  if (inverted) {
    // Here the record's values divide green: green 1000 and red 500 give 2.0. The gain is fixed,
    // and white plays no part.
    g.red = green / r.red;
    g.blue = green / r.blue;
    g.gain = 1.403;
  } else {
    // With greens of 1000 and 1048 the mean is 1024, so red 2048 gives 2.0, and white 4096 gives a
    // gain of 4.0. A green mean above white is held at 1.0, so this gain does not darken.
    g.red = r.red / green;
    g.blue = r.blue / green;
    g.gain = std::max(1.0, white / green);
  }
  return g;
}

// Invalid gains or a slot outside the table leave the preset as it was. Kelvin and tint are
// written back unchanged, which lets callers store the light separately from the gains.
void SetPreset(RavERawInfo& raw, int32_t slot, const CanonGains& g) {
  if (!g.valid || slot < 0 || slot >= RAVE_RAWINFO_PRESET_COUNT) return;
  RavERawInfoPreset& p = raw.m_presets[slot];
  p.m_wb.Set(g.red, g.blue, p.m_wb.m_kelvin, p.m_wb.m_tint);
  p.m_value.SetValue(g.gain);
}

// Keeps the as-shot kelvin and tint. It does not test the gains, so callers pass only valid or
// neutral ones.
void SetAsShot(RavERawInfo& raw, double red, double blue, double gain) {
  raw.m_wbAsShot.Set(red, blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
  raw.m_exposureScale.SetValue(gain);
}

void SetBlack(RavERawInfo& raw, uint16_t level) { raw.m_blackLevels.Set(level, level, level, level); }

// A record index of a table of count records, -1 when it lies outside.
int32_t CanonRecord(int32_t index, size_t count) {
  // The sign is tested before the cast: a lookup result of -1 would otherwise turn into a huge
  // size_t.
  return index >= 0 && static_cast<size_t>(index) < count ? index : -1;
}

// Element i is the preset slot of record i. There are nine slots for ten records because
// CiffSource reads the last record as black levels. The eight-record table below works the same
// way with seven slots.
constexpr int32_t kCiff10Slots[9] = {8, 0, 2, 1, 6, 4, 7, 9, 10};
constexpr int32_t kCiff8Slots[7] = {8, 0, 1, 6, 4, 7, 9};
// The presets' white-balance modes (auto, daylight, shade, cloudy,
// tungsten, fluorescent, flash: GetColorDataOrder's entries after the
// as-shot one) and their slots.
constexpr int32_t kColorDataModes[7] = {0, 1, 8, 2, 3, 4, 5};
// Runs in step with kColorDataModes: mode 8 at index 2 belongs to slot 2. Both must keep the same
// length and order, since ColorDataSource walks them with one index and reads order[i + 1] beside
// them.
constexpr int32_t kColorDataSlots[7] = {8, 0, 2, 1, 6, 4, 7};
// These are record numbers of the tag's own table, handed straight to gainsOf without a mode
// lookup. Each pairs with the slot at the same index in kTag164Slots.
constexpr int32_t kTag164Records[9] = {0, 1, 8, 2, 3, 4, 5, 7, 9};
constexpr int32_t kTag164Slots[9] = {8, 0, 2, 1, 6, 4, 7, 9, 10};
// Slots for records 0 to 4. Slot 9 is filled from the separate custom record instead.
constexpr int32_t kCompact1140Slots[5] = {0, 1, 6, 4, 7};

// For these models CompactSource always settles the white balance, with neutral gains when no
// usable record is found.
bool IsCompactFirstGroup(uint32_t m) {
  return m == 0x1100000 || m == 0x1110000 || m == 0x1120000 || m == 0x1190000 || m == 0x1210000 ||
         m == 0x1290000 || m == 0x1310000;
}
// For these models CompactSource takes only red and blue from a record and fixes the exposure
// scale at 1.0.
bool IsCompactLastGroup(uint32_t m) { return m == 0x1370000 || m == 0x1380000 || m == 0x1390000 || m == 0x1400000; }

// Models whose as-shot colour-data entry is entry 0.
bool ColorDataEntryZero(uint32_t m) {
  // Asked only for full-size data whose tag gives no entry order of its own. Models not listed go
  // through the mode table.
  switch (m) {
    case 0x80000169: case 0x80000176: case 0x80000190: case 0x80000213: case 0x80000215: case 0x80000218:
    case 0x80000232: case 0x80000234: case 0x80000236: case 0x80000250: case 0x80000252: case 0x80000254:
    case 0x80000261: case 0x80000270: case 0x80000281: case 0x80000287:
      return true;
    default:
      return false;
  }
}

// Applies to full-size data only; ColorDataSource writes 0 for reduced-size data.
uint16_t ColorDataBlack(uint32_t m) {
  switch (m) {
    case 0x80000169: case 0x80000176: case 0x80000190: case 0x80000215: case 0x80000218: case 0x80000252:
    case 0x80000261:
      return 1024;
    case 0x80000189: case 0x80000236: case 0x80000254:
      return 256;
    case 0x80000250: case 0x80000270: case 0x80000281: case 0x80000287:
      return 2048;
    default:
      return 128;
  }
}

}  // namespace

// --- Construction and small answers ------------------------------------------------------------

RavEISInputBayerCRW::RavEISInputBayerCRW() {
  RavZTiffExifCanon parser;
  SetTiffExif(&parser);
}

// Closing here, while the object still has this class, lets any virtual call made on the way reach
// this class's overrides. From the base destructor they would no longer be reached.
RavEISInputBayerCRW::~RavEISInputBayerCRW() { CloseStorage(); }

// Yields null when the object's memory cannot be had, so the result must be tested before use.
RavEISInputBayerCRW* RavEISInputBayerCRW::CreateInstance() { return new (std::nothrow) RavEISInputBayerCRW; }

void RavEISInputBayerCRW::GetValidRect(RavZRect* out) {
  if (out) *out = m_validRect;
}

int32_t RavEISInputBayerCRW::GetBayerPattern() {
  // These are the same two models for which CanonOpen has fixed image rectangles.
  return m_modelId == 0x80000001 || m_modelId == 0x80000167 ? 1 : 0;
}

// Null is an ordinary answer here: there may be no image information, no parser, or a parser of
// another class.
RavZTiffExifCanon* RavEISInputBayerCRW::GetCanonParser() {
  RavEImageInfo* info = GetImageInfo();
  RavZTiffExif* exif = info ? info->GetTiffExif() : nullptr;
  if (!exif || exif->GetClassType() != RavZTiffExifCanon::kClassType) return nullptr;
  return dynamic_cast<RavZTiffExifCanon*>(exif);
}

RavZMatrix3 RavEISInputBayerCRW::CanonMatrixFromValues(const uint16_t values[9]) {
  RavZMatrix3 m;
  for (int32_t i = 0; i < 9; ++i) {
    // Values are 13-bit two's complement with 512 standing for 1.0. So 768 gives 1.5, while 7936
    // is above 4095, becomes -256 and gives -0.5.
    const int32_t v = values[i] > 4095 ? values[i] - 8192 : values[i];
    // Column by column: the first three values form the first column.
    m.m[i % 3][i / 3] = v / 512.0;
  }
  return m;
}

// --- The Canon open --------------------------------------------------------------------------------

int16_t RavEISInputBayerCRW::OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                          RavZRect* imageRect, RavZChannelInfo* black, RavZChannelInfo* maxima,
                                          RavEImageInfo* info) {
  // Freed before anything can fail, so that a failed open does not keep an earlier file's row
  // buffer or decoder table.
  m_rowBuffer.Free();
  m_decoderTable.Free();
  // 1. The base open; without image information nothing is open.
  const int16_t st =
      RavEISInputBayerBase::OpenInternal(storage, requestedFormat, pixelFormat, nullptr, black, maxima, info);
  if (st != 0) return st;
  if (!info) return -1;
  // The base open was given no image rectangle to fill, because CanonOpen works it out and writes
  // it.
  return CanonOpen(storage, requestedFormat, pixelFormat, imageRect, maxima, info);
}

int16_t RavEISInputBayerCRW::CanonOpen(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat,
                                       RavZRect* imageRect, RavZChannelInfo* maxima, RavEImageInfo* info) {
  // An object can be opened again, and several of these fields are set only when a record exists.
  // Without the reset a file lacking the record would inherit the previous file's value.
  m_validRect.SetEmpty();
  SetCropRect(nullptr);
  m_sRaw = 0;
  m_cr2Layout = 0;
  m_sRawBlackOffset = 0;
  // The default when the file has no white value. CompactSource may lower it to 1024 for some
  // models, which is one more reason to restore it at each open.
  m_whiteReference = 4096.0;
  m_sliceRecord.Free();
  // 2, 3. The Canon parser, the model and its firmware.
  RavZTiffExif* exif = info->GetTiffExif();
  // Looks at the info passed in, whereas GetCanonParser asks GetImageInfo().
  RavZTiffExifCanon* canon = exif && exif->GetClassType() == RavZTiffExifCanon::kClassType
                                 ? dynamic_cast<RavZTiffExifCanon*>(exif)
                                 : nullptr;
  if (!canon) return -1;
  if (canon->GetModelIdRecord(m_modelId, m_modelId2) != 0) return -1;
  // Cleared first, as the status of the read is ignored: a file without firmware text ends up with
  // an empty one and still opens.
  m_firmware = "";
  canon->GetFirmwareText(m_firmware);
  if (m_modelId == kCanonRefusedModel) return -1;
  // 4. Size, raw data and layout.
  const int32_t w = canon->GetSensorWidth();
  const int32_t h = canon->GetSensorHeight();
  const int32_t offset = canon->GetTag0081Value();
  m_cr2Layout = canon->IsCR2Layout() ? 1 : 0;
  if (w < 1 || h < 1 || offset < 1) return -1;
  m_rawDataOffset = offset;
  RavZRect image(0, 0, w, h);
  // Must be known before the crop, the output format, the name, the gains and the white levels,
  // which all branch on it.
  m_sRaw = canon->IsSRawType4() ? 1 : 0;
  // 5. Active area.
  uint16_t sensor[16];
  if (canon->GetSensorInfo(sensor) == 0) {
    // The record's borders are inclusive, hence the + 1: left 52 and right 3123 make a width of
    // 3072.
    m_validRect = RavZRect(sensor[4], sensor[5], sensor[6] + 1, sensor[7] + 1);
  } else if (m_modelId == 0x80000001) {
    // For this model and the next, w and h measure the active area, which lies inside a larger
    // fixed image. Rows are decoded at the image's width, so image.Width() and not w must size the
    // buffers from here on.
    image = RavZRect(0, 0, 2496, 1662);
    m_validRect = RavZRect(16, 6, 16 + w, 6 + h);
  } else if (m_modelId == 0x80000167) {
    image = RavZRect(0, 0, 4082, 2718);
    m_validRect = RavZRect(9, 6, 9 + w, 6 + h);
  } else {
    // Without known borders the whole image counts as active.
    m_validRect = RavZRect(0, 0, w, h);
  }
  if (imageRect) *imageRect = image;
  // The coded data must hold at least one bit per sample of the image.
  if (!RavESpanInside(offset, (int64_t{image.Width()} * image.Height() + 7) / 8, storage->GetSize())) return -1;
  // 6. Default crop.
  RavZRect crop;
  // A model without a crop, or with an empty one, keeps the null crop set at the top.
  if (CanonCrop(m_modelId, m_sRaw != 0, w, h, crop) && crop.Width() > 0 && crop.Height() > 0) SetCropRect(&crop);
  // 7. Slice record and the image rectangle's copy.
  uint16_t slices[3];
  // Three outcomes matter: negative refuses the file, 0 supplies the values, and a positive status
  // lets the open go on without a slice record.
  const int16_t sliceStatus = canon->GetSliceRecord(slices);
  // A slice record without its three values would lay the frame out as
  // one slice: the columns of every slice but the first would be wrong.
  if (sliceStatus < 0) return -1;
  if (sliceStatus == 0 && m_sliceRecord.Alloc(3, true)) {
    for (int32_t i = 0; i < 3; ++i) m_sliceRecord[i] = slices[i];
    m_sliceRecord.SetValidCount(3);
  }
  m_imageRectCopy = image;
  // 8. Output format: reduced-size data only as 48.
  if (m_sRaw) {
    // A request of -2 passes for both kinds of data. For full-size data *pixelFormat is left as
    // the base open set it.
    if (requestedFormat != 48 && requestedFormat != -2) return -1;
    if (pixelFormat) *pixelFormat = 48;
  } else if (requestedFormat != 16 && requestedFormat != 17 && requestedFormat != -2) {
    return -1;
  }
  // 9, 10. White reference and the active area inside the image.
  double white = 0;
  // Has to come before the white balance, because CiffGains divides this value by green to get the
  // gain.
  if (canon->GetCIFFWhiteValue(white) == 0) m_whiteReference = white;
  // Needed above all for the two fixed images, where the offset is added to w. For w = 2496 the
  // right border would be 2512, past the image's 2496.
  m_validRect = RavEClipToImage(m_validRect, image);
  // 11. The raw description with the Canon presets' light.
  RavERawInfo raw;
  // Starting from the current description keeps whatever the sources below do not replace.
  if (const RavERawInfo* current = info->GetRawInfo()) raw.Assign(*current);
  // Each row holds slot, kelvin and tint. They go in before the sources run: SetPreset preserves
  // them, and ColorDataSource overwrites them where an entry has its own light.
  const double presetLight[4][3] = {{0, 5210.0, 0.003}, {1, 6016.0, -10.0}, {2, 7000.0, -10.0}, {6, 3196.0, 0.0}};
  for (const auto& p : presetLight) {
    RavERawInfoWB& wb = raw.m_presets[static_cast<int32_t>(p[0])].m_wb;
    wb.m_kelvin = p[1];
    wb.m_tint = p[2];
  }
  raw.m_ints.SetInts(0, 0);
  // 12-14. Shot information, white balance, matrices.
  uint16_t shot[32];
  int32_t shotCount = 0;
  if (canon->GetShotInfo(shot, &shotCount) != 0) return -1;
  // Must precede CanonWhiteBalance, since ColorDataSource doubles its gains when this is set.
  m_customFunction = canon->CheckModelIdGroup(m_modelId) ? 1 : 0;
  CanonWhiteBalance(raw, *canon, shot, shotCount);
  // A CRW whose records give no black level takes the mean of its sensor's
  // masked border (its white balance stays what the sources gave).
  uint16_t maskedBlack = 0;
  // Runs after the white balance, as only then is it known whether a source gave levels. The
  // decoding stands last in the condition because it is the costly part. If it fails, the black
  // level stays unset and the open continues.
  if (!raw.m_blackLevels.m_valid && canon->IsCRW() && CrwMaskedBlack(storage, *canon, image, maskedBlack))
    SetBlack(raw, maskedBlack);
  CanonMatrices(raw, *canon);
  // 15, 16. Camera name, then the description attached.
  if (const char* name = CanonCameraName(m_modelId, m_sRaw != 0)) raw.m_modelText = name;
  int16_t st = info->SetRawInfo(&raw);
  if (st != 0) return st;
  // 17. Row buffer (a failure shows in the rows) and the decoder table.
  if (!m_rowBuffer.Alloc(image.Width(), true)) m_rowBuffer.Free();
  // Kept for every pass that starts a new decoder. CrwMaskedBlack runs earlier and therefore reads
  // a table of its own.
  st = canon->GetCIFFDecoderTable(m_decoderTable);
  if (st != 0) return st;
  // 18. White levels of the 14-bit models.
  const int32_t sRawOffset = CanonSRawOffset(m_modelId);
  if (sRawOffset >= 0 && maxima) {
    if (m_sRaw) {
      // With an offset of 512 the white level becomes 8191 - 512 = 7679; with 0 it stays 8191.
      m_sRawBlackOffset = static_cast<uint16_t>(sRawOffset);
      maxima->SetAll(static_cast<uint16_t>(8191 - sRawOffset));
    } else {
      // The largest 14-bit value, 2^14 - 1.
      maxima->SetAll(16383);
    }
  }
  return 0;
}

// --- White balance ------------------------------------------------------------------------------------

void RavEISInputBayerCRW::CanonWhiteBalance(RavERawInfo& raw, RavZTiffExifCanon& canon, const uint16_t shot[32],
                                            int32_t shotCount) {
  // The mode is the seventh value of the shot record. A shorter record gives -1, which the sources
  // treat as a mode without an entry.
  const int32_t mode = shotCount > 6 ? shot[6] : -1;
  // The first source to return true ends the search. A CRW without a usable table falls through to
  // the compact and tag sources.
  if (canon.IsCRW() && CiffSource(raw, canon, mode)) return;
  // This layout has a single source, which sets neutral gains itself if its data cannot be read,
  // so nothing is tried after it.
  if (m_cr2Layout) {
    ColorDataSource(raw, canon, mode);
    return;
  }
  if (CompactSource(raw, canon, mode)) return;
  if (Tag164Source(raw, canon, mode)) return;
  // Sets no black level, which leaves room for the masked-border measurement in CanonOpen.
  SetAsShot(raw, 1.0, 1.0, 1.0);
}

bool RavEISInputBayerCRW::CiffSource(RavERawInfo& raw, RavZTiffExifCanon& canon, int32_t mode) {
  std::vector<_RAVCIFF_WB_PARAM> table;
  if (canon.GetCIFFWBTable(table) != 0) return false;
  const int32_t* slots = nullptr;
  int32_t presets = 0;
  uint32_t lookupModel = 0;
  // The record count tells the two layouts apart and also picks the mode table for the lookup,
  // whatever the camera's own model. Any other count is refused.
  if (table.size() == 10) {
    slots = kCiff10Slots;
    presets = 9;
    lookupModel = 0x80000168;
  } else if (table.size() == 8) {
    slots = kCiff8Slots;
    presets = 7;
    lookupModel = 0x1668000;
  } else {
    return false;
  }
  for (int32_t i = 0; i < presets; ++i) SetPreset(raw, slots[i], CiffGains(table[static_cast<size_t>(i)], m_whiteReference, false));
  const int32_t index = CanonRecord(RavZTiffExifCanonGetTableValue(mode, lookupModel), table.size());
  // The presets written above stay in place even though the next source is now asked for the
  // as-shot values.
  if (index < 0) return false;
  const CanonGains g = CiffGains(table[static_cast<size_t>(index)], m_whiteReference, false);
  // A record with a zero value leaves the as-shot balance alone, yet the source still counts as
  // found.
  if (g.valid) SetAsShot(raw, g.red, g.blue, g.gain);
  // The last record holds one black level per channel, not a light, which is why the preset loop
  // stops short of it.
  const _RAVCIFF_WB_PARAM& last = table.back();
  raw.m_blackLevels.Set(last.red, last.green1, last.green2, last.blue);
  return true;
}

void RavEISInputBayerCRW::ColorDataSource(RavERawInfo& raw, RavZTiffExifCanon& canon, int32_t mode) {
  const int32_t iso = canon.GetISOSpeedRatings();
  const bool low = iso < 100;
  _RAVTIFFEXIFCANON_COLOR_DATA entries[RavZTiffExifCanon::kColorDataEntries];
  if (canon.GetColorData(entries, m_modelId) != 0) {
    SetAsShot(raw, 1.0, 1.0, 1.0);
    // Without colour data the presets stay untouched and the black level rests on model and ISO:
    // 256 for this model from ISO 1600 up, otherwise 128.
    SetBlack(raw, m_modelId == 0x2230000 && iso >= 1600 ? 256 : 128);
    return;
  }
  const bool sRaw = m_sRaw != 0;
  auto gainsOf = [&](int32_t index) {
    CanonGains g;
    // The index may be -1 from a mode lookup, so it is checked before entries is read.
    if (index < 0 || index >= RavZTiffExifCanon::kColorDataEntries) return g;
    const _RAVTIFFEXIFCANON_COLOR_DATA& e = entries[index];
    if (e.green1 == 0 || e.green2 == 0) return g;
    const double green = (static_cast<double>(e.green1) + e.green2) / 2.0;
    // The green mean divided by 1024. Greens of 1000 and 1048 give a level of 1.0. For a model
    // without a branch of its own that means a gain of 1.587 from ISO 100 up and 1.047 below it.
    const double level = (static_cast<double>(e.green1) + e.green2) / 2048.0;
    g.valid = true;
    g.red = e.red / green;
    g.blue = e.blue / green;
    if (m_modelId == 0x80000218) {
      g.gain = sRaw ? (low ? 0.5 : 1.0) : (low ? level / 1.4142 : level * 1.587);
    } else if (m_modelId == 0x80000281) {
      g.gain = sRaw ? (low ? 0.5 : 1.0) : (low ? level : level * 1.587);
    } else {
      g.gain = sRaw ? 1.0 : (low ? level * 1.047 : level * 1.587);
    }
    // Applies after each of the branches above: 1.587 becomes 3.174.
    if (m_customFunction) g.gain *= 2.0;
    return g;
  };
  // An entry that yields no gains counts as 1.0, 1.0 and 1.0 where it is
  // needed as a whole.
  auto orNeutral = [](CanonGains g) {
    if (!g.valid) {
      g = CanonGains();
      g.valid = true;
    }
    return g;
  };
  const bool is261 = m_modelId == 0x80000261;
  // Tints in the order of which, meaning slots 0, 2, 1 and 6. Except for model 0x80000261 they
  // equal the tints CanonOpen has already stored.
  const double fourth[4] = {is261 ? 0.008 : 0.003, -10.0, -10.0, is261 ? 0.003 : 0.0};
  // Reads entries[index] without a check of its own. Call it only after gainsOf has returned valid
  // gains for that index, as the loop below does.
  auto presetLight = [&](int32_t slot, int32_t index, RavERawInfoPreset& p) {
    int32_t which = -1;
    if (slot == 0) which = 0;
    if (slot == 2) which = 1;
    if (slot == 1) which = 2;
    if (slot == 6) which = 3;
    if (which >= 0) {
      p.m_wb.m_kelvin = entries[index].kelvin;
      p.m_wb.m_tint = fourth[which];
    }
  };
  // Where the tag's version orders its entries, the as-shot and preset
  // entries stand at its indexes; else the model's mode table places them.
  int32_t order[RavZTiffExifCanon::kColorDataPresets];
  const bool ordered = canon.GetColorDataOrder(order);
  if (!sRaw) {
    // The mode table's negative answer for an unknown mode is raised to entry 0.
    const int32_t index = ordered                       ? order[0]
                          : ColorDataEntryZero(m_modelId) ? 0
                                                          : std::max(0, RavZTiffExifCanonGetTableValue(mode, m_modelId));
    const CanonGains g = orNeutral(gainsOf(index));
    SetAsShot(raw, g.red, g.blue, g.gain);
  } else {
    const CanonGains e0 = orNeutral(gainsOf(0));
    const CanonGains e3 = orNeutral(gainsOf(3));
    // Reduced-size data multiplies the gains of entries 0 and 3: red 1.5 and 1.2 give 1.8. Kelvin
    // and exposure scale come from entry 0 alone.
    raw.m_wbAsShot.Set(e0.red * e3.red, e0.blue * e3.blue, entries[0].kelvin, is261 ? -10.0 : 0.0);
    raw.m_exposureScale.SetValue(e0.gain);
  }
  const CanonGains e3 = orNeutral(gainsOf(3));
  for (int32_t i = 0; i < 7; ++i) {
    const int32_t slot = kColorDataSlots[i];
    // Slot 8 is not written for reduced-size data and keeps what it had.
    if (sRaw && slot == 8) continue;
    // order[0] is the as-shot entry, so preset i stands at i + 1.
    const int32_t index = ordered ? order[i + 1] : RavZTiffExifCanonGetTableValue(kColorDataModes[i], m_modelId);
    CanonGains g = gainsOf(index);
    // Also guards presetLight against an index outside entries.
    if (!g.valid) continue;
    if (sRaw) {
      // The same entry 3 factor as in the as-shot balance. If that entry is unusable the factor is
      // 1.0.
      g.red *= e3.red;
      g.blue *= e3.blue;
    }
    RavERawInfoPreset& p = raw.m_presets[slot];
    presetLight(slot, index, p);
    SetPreset(raw, slot, g);
  }
  // Reduced-size data gets 0 here, and CanonOpen keeps its offset apart in m_sRawBlackOffset.
  SetBlack(raw, sRaw ? 0 : ColorDataBlack(m_modelId));
}

bool RavEISInputBayerCRW::CompactSource(RavERawInfo& raw, RavZTiffExifCanon& canon, int32_t mode) {
  std::vector<_RAVCIFF_WB_PARAM> table;
  // A failed read is only noted, because two of the three model groups still set a black level and
  // return true without a table.
  const bool read = canon.GetCompactWBTable(table) == 0;
  if (IsCompactFirstGroup(m_modelId)) {
    // Replaces the value CanonOpen found and must stand before CiffGains: a green mean of 512 then
    // gives a gain of 2.0.
    m_whiteReference = 1024.0;
    int32_t index = RavZTiffExifCanonGetTableValue(mode, m_modelId);
    if (index < 0) index = m_modelId == 0x1110000 || m_modelId == 0x1120000 ? 8 : 0;
    // An empty table or an index past its end gives -1, which leads to the neutral gains below.
    index = CanonRecord(index, table.size());
    CanonGains g;
    if (read && index >= 0) g = CiffGains(table[static_cast<size_t>(index)], m_whiteReference, false);
    if (!g.valid) g = CanonGains();
    SetAsShot(raw, g.red, g.blue, g.gain);
    SetBlack(raw, m_modelId == 0x1100000 ? 124 : 127);
    return true;
  }
  if (m_modelId == 0x1140000) {
    // Nothing has been written yet, so Tag164Source starts from an unchanged description.
    if (!read) return false;
    _RAVCIFF_WB_PARAM custom;
    const bool haveCustom = canon.GetCompactCustomRecord(custom) == 0;
    for (int32_t i = 0; i < 5; ++i) {
      const int32_t index = CanonRecord(i, table.size());
      if (index >= 0) SetPreset(raw, kCompact1140Slots[i], CiffGains(table[static_cast<size_t>(index)], m_whiteReference, true));
    }
    if (haveCustom) SetPreset(raw, 9, CiffGains(custom, m_whiteReference, true));
    CanonGains g;
    // Mode 6 means the custom record, which lies outside the table. Without that record the
    // as-shot balance is left as it was.
    if (mode == 6) {
      if (haveCustom) g = CiffGains(custom, m_whiteReference, true);
    } else {
      const int32_t index = CanonRecord(std::max(0, RavZTiffExifCanonGetTableValue(mode, m_modelId)), table.size());
      if (index >= 0) g = CiffGains(table[static_cast<size_t>(index)], m_whiteReference, true);
    }
    if (g.valid) SetAsShot(raw, g.red, g.blue, g.gain);
    uint16_t levels[4];
    if (canon.GetCompactBlackRecord(levels) == 0) raw.m_blackLevels.Set(levels);
    return true;
  }
  if (IsCompactLastGroup(m_modelId)) {
    // Scale and black level do not depend on the table, so they are set even when it cannot be
    // read.
    raw.m_exposureScale.SetValue(1.0);
    SetBlack(raw, 127);
    if (read) {
      int32_t index = CanonRecord(RavZTiffExifCanonGetTableValue(mode, m_modelId), table.size());
      // A mode without a record falls back to the first one. The check against the size keeps an
      // empty table from being indexed.
      if (index < 0) index = CanonRecord(0, table.size());
      if (index >= 0) {
        const CanonGains g = CiffGains(table[static_cast<size_t>(index)], m_whiteReference, false);
        // Takes red and blue only; SetAsShot would overwrite the scale of 1.0 with the record's
        // gain.
        if (g.valid) raw.m_wbAsShot.Set(g.red, g.blue, raw.m_wbAsShot.m_kelvin, raw.m_wbAsShot.m_tint);
      }
    }
    return true;
  }
  return false;
}

bool RavEISInputBayerCRW::Tag164Source(RavERawInfo& raw, RavZTiffExifCanon& canon, int32_t mode) {
  std::vector<_RAVTIFFEXIFCANON_WB_PARAM> table;
  if (canon.GetWBTable(table) != 0) return false;
  auto gainsOf = [&](int32_t index) {
    CanonGains g;
    index = CanonRecord(index, table.size());
    if (index < 0) return g;
    const uint16_t* v = table[static_cast<size_t>(index)].values;
    // The second value is the green divisor. With values 1500, 1000 and 1200 the gains are 1.5 and
    // 1.2.
    if (v[1] == 0) return g;
    g.valid = true;
    g.red = static_cast<double>(v[0]) / v[1];
    g.blue = static_cast<double>(v[2]) / v[1];
    g.gain = 1.5;
    return g;
  };
  // The lookup uses this one model's mode table, whichever camera made the file.
  const int32_t i = RavZTiffExifCanonGetTableValue(mode, 0x80000001);
  // Result 9 stores a colour temperature with gains of 0.0 in place of a record's gains. It comes
  // from the processing record, or is 5200 without one. The exposure scale is not touched on this
  // path.
  if (i == 9) {
    uint16_t processing[11];
    const double kelvin = canon.GetProcessingInfo(processing) == 0 ? processing[8] : 5200.0;
    raw.m_wbAsShot.Set(0.0, 0.0, kelvin, -10.0);
  } else {
    const CanonGains g = gainsOf(i);
    if (g.valid) {
      SetAsShot(raw, g.red, g.blue, g.gain);
    } else {
      SetAsShot(raw, 1.0, 1.0, 1.0);
    }
  }
  for (int32_t k = 0; k < 9; ++k) SetPreset(raw, kTag164Slots[k], gainsOf(kTag164Records[k]));
  const int32_t record = CanonRecord(i, table.size());
  // Values 15 to 23 of the as-shot record form the working matrix. If the mode has no record, the
  // matrix already in raw remains.
  if (record >= 0)
    RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_WORKING],
                                 CanonMatrixFromValues(table[static_cast<size_t>(record)].values + 15));
  return true;
}

void RavEISInputBayerCRW::CanonMatrices(RavERawInfo& raw, RavZTiffExifCanon& canon) {
  std::vector<_RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM> table;
  // Record 4 is read below, so a table with fewer than five records sets neither matrix. In both
  // records used, the matrix is the second group of nine values.
  if (canon.GetColorMatrixTable(table) != 0 || table.size() < 5) return;
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_SRGB], CanonMatrixFromValues(table[2].values + 9));
  RavERawInfo::SetCameraMatrix(raw.m_matrices[RAVE_RAWINFO_MATRIX_ADOBERGB],
                               CanonMatrixFromValues(table[4].values + 9));
}

// Also drops rows the open kept that no pass has taken over.
int16_t RavEISInputBayerCRW::CloseInternal() {
  m_rowBuffer.Free();
  m_decoderTable.Free();
  ReleaseHeldRows();
  return 0;
}

// --- The masked border's black level ---------------------------------------------------------------------

RavZRect RavEISInputBayerCRW::CrwMaskedArea(const uint16_t sensor[16], const RavZRect& image) {
  // The sensor record's values 5 to 8 are the active area's borders, 9 to
  // 12 those of the area kept for the black level, all inclusive.
  const RavZRect active(sensor[4], sensor[5], sensor[6] + 1, sensor[7] + 1);
  const RavZRect mask(sensor[8], sensor[9], sensor[10] + 1, sensor[11] + 1);
  const auto inside = [&](const RavZRect& r) {
    return r.left < r.right && r.top < r.bottom && r.left >= image.left && r.top >= image.top &&
           r.right <= image.right && r.bottom <= image.bottom;
  };
  // Four zero borders mean that the record names no masked area. The + 1 above would otherwise
  // turn them into a one-pixel rectangle.
  const bool given = sensor[8] != 0 || sensor[9] != 0 || sensor[10] != 0 || sensor[11] != 0;
  // The borders are exclusive, so a mask ending exactly where the active area begins counts as
  // apart. An overlap would mix exposed samples into the black level.
  const bool apart = mask.right <= active.left || mask.left >= active.right || mask.bottom <= active.top ||
                     mask.top >= active.bottom;
  if (given && inside(mask) && apart) return mask;
  // Without one: the masked columns left of the active area, along its
  // rows, less the two at either side of a strip wider than four (the
  // sensor's edge and the columns beside the exposed ones), as the peer
  // decoders take them.
  RavZRect left(image.left, active.top, active.left, active.bottom);
  // With image.left 0 and active.left 20 the strip runs from column 2 to 17. A strip of four or
  // fewer columns is left whole, since trimming it could leave nothing.
  if (left.Width() > 4) {
    left.left += 2;
    left.right -= 2;
  }
  if (inside(active) && inside(left)) return left;
  return RavZRect();
}

bool RavEISInputBayerCRW::CrwMaskedBlack(RavZStorage* storage, RavZTiffExifCanon& canon, const RavZRect& image,
                                         uint16_t& level) {
  // Drops what an earlier open may have held, before any of the early returns.
  ReleaseHeldRows();
  uint16_t sensor[16];
  if (!storage || canon.GetSensorInfo(sensor) != 0) return false;
  const RavZRect mask = CrwMaskedArea(sensor, image);
  if (mask.IsEmpty()) return false;
  RavZBufferINT8U table;
  if (canon.GetCIFFDecoderTable(table) != 0 ||
      RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(m_rawDataOffset)) != 0)
    return false;
  // The rows down to the area's last, decoded as a pass decodes them; the
  // open already checked that the file can hold the image's coded rows.
  RavZDecompressorCanon* decoder = new (std::nothrow) RavZDecompressorCanon;
  if (!decoder) return false;
  RavZObjContainer<RavZDecompressorCanon> holder(decoder);
  if (decoder->Open(storage, table.GetData(), table.GetValidCount(), nullptr) != 0) return false;
  decoder->ModelId = static_cast<int32_t>(m_modelId);
  decoder->ModelId2 = static_cast<int32_t>(m_modelId2);
  const int32_t w = image.Width();
  // Counts from the image's top, not the mask's: coded rows can only be reached by decoding those
  // before them.
  const int32_t rows = mask.bottom - image.top;
  // Kept for the first pass when memory allows; else one row at a time.
  const int64_t heldSamples = static_cast<int64_t>(w) * rows;
  // The first test keeps the cast to int32_t within range, as it is evaluated before Alloc is
  // called.
  const bool hold = heldSamples <= INT32_MAX && m_heldRows.Alloc(static_cast<int32_t>(heldSamples), true);
  std::vector<uint16_t> single;
  if (!hold) single.resize(static_cast<size_t>(w));
  // 64 bits are needed: 16-bit samples at full value pass the 32-bit range after about 65,000 of
  // them.
  uint64_t sum = 0;
  for (int32_t i = 0; i < rows; ++i) {
    // Held rows each get their own place for later use; otherwise one row is overwritten again and
    // again.
    uint16_t* row = hold ? m_heldRows.GetData() + static_cast<size_t>(i) * static_cast<size_t>(w) : single.data();
    if (decoder->DecodeRows(row, w, image.Height()) != 0) {
      decoder->Close();
      // m_heldDecoder has not been set at this point, so no later pass mistakes the partial rows
      // for held ones.
      m_heldRows.Free();
      return false;
    }
    ++m_decodedRowTotal;
    const int32_t y = image.top + i;
    // Rows above the mask are decoded and perhaps held, but do not enter the sum.
    if (y < mask.top) continue;
    for (int32_t x = mask.left; x < mask.right; ++x) sum += row[static_cast<size_t>(x - image.left)];
  }
  if (hold) {
    // The decoder stays open, standing just after these rows, so that the first pass can go on
    // from there.
    m_heldRowCount = rows;
    m_heldDecoder = holder;
  } else {
    decoder->Close();
  }
  // Not zero, because an empty mask was refused above.
  const uint64_t count = static_cast<uint64_t>(mask.Width()) * static_cast<uint64_t>(mask.Height());
  // Rounded down, as the peers round their means.
  level = static_cast<uint16_t>(sum / count);
  return true;
}

// Works with nothing held as well. The flag must fall together with the rows, or GetLineInternal
// would read freed memory.
void RavEISInputBayerCRW::ReleaseHeldRows() {
  if (RavZDecompressorCanon* d = m_heldDecoder.GetObject()) d->Close();
  m_heldDecoder = static_cast<RavZDecompressorCanon*>(nullptr);
  m_heldRows.Free();
  m_heldRowCount = 0;
  m_servingHeld = false;
}

// --- CRW passes and rows ----------------------------------------------------------------------------------

void RavEISInputBayerCRW::ReleaseDecoders() {
  // Rows still waiting for their first pass survive this call, as m_servingHeld is false until a
  // pass takes them.
  if (RavZDecompressorCanon* d = m_canonDecoder.GetObject()) d->Close();
  m_canonDecoder = static_cast<RavZDecompressorCanon*>(nullptr);
  m_lossless.reset();
  // The rows the open kept serve one pass only.
  if (m_servingHeld) ReleaseHeldRows();
}

int16_t RavEISInputBayerCRW::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  RAVY_PERFORMANCE_SCOPE("RavEISInputBayerCRW::OpenSequentialRead()");
  int16_t st = RavEISInputBayerBase::OpenSequentialRead(rect, progress);
  if (st != 0) return st;
  // The first pass after the open takes the rows it decoded and its
  // decoder, which stands after them.
  if (m_heldDecoder.GetObject()) {
    // The decoder moves to the pass, and clearing the held one makes a second pass decode from the
    // start. m_rowsDecoded must equal the held count, since that is where the decoder stands.
    m_canonDecoder = m_heldDecoder;
    m_heldDecoder = static_cast<RavZDecompressorCanon*>(nullptr);
    m_rowsDecoded = m_heldRowCount;
    m_servingHeld = true;
    return 0;
  }
  st = RavZTiffExifIFD::SeekAbsolute(m_storage, static_cast<uint64_t>(m_rawDataOffset));
  if (st == 0) {
    RavZDecompressorCanon* d = new (std::nothrow) RavZDecompressorCanon;
    if (!d) {
      st = -1;
    } else {
      m_canonDecoder.SetObject(d);
      st = d->Open(m_storage, m_decoderTable.GetData(), m_decoderTable.GetValidCount(), progress);
      d->ModelId = static_cast<int32_t>(m_modelId);
      d->ModelId2 = static_cast<int32_t>(m_modelId2);
    }
  }
  if (st == 0) {
    m_rowsDecoded = 0;
    return 0;
  }
  // Undoes the base open too, so a failed start leaves no pass open, and returns the first error.
  ReleaseDecoders();
  RavEISInputBayerBase::CloseSequentialRead();
  return st;
}

int16_t RavEISInputBayerCRW::CloseSequentialRead() {
  if (!IsPassOpenByCaller()) return -1;
  // The decoders are released even when the base close reports an error.
  const int16_t st = RavEISInputBayerBase::CloseSequentialRead();
  ReleaseDecoders();
  return st;
}

int16_t RavEISInputBayerCRW::GetLineInternal(RavZStorage* /*storage*/, void* line, int32_t /*pixelFormat*/,
                                             const RavZRect& imageRect, const RavZRect& requestRect,
                                             const RavZChannelInfo& /*black*/, const RavZChannelInfo& /*maxima*/,
                                             int32_t row) {
  RAVY_PERFORMANCE_SCOPE("RavEISInputBayerCRW::GetLineInternal()");
  // Nothing is decoded for a null line, and m_rowsDecoded stays put, so a later request has to
  // skip over this row.
  if (!line) return 0;
  const int32_t x0 = requestRect.left - imageRect.left;
  const int32_t n = requestRect.Width();
  const int32_t w = imageRect.Width();
  const int32_t h = imageRect.Height();
  RavZDecompressorCanon* d = m_canonDecoder.GetObject();
  // The buffer test catches a row allocation that failed during the open. Comparing x0 with w - n
  // avoids the sum x0 + n, which could overflow.
  if (!d || m_rowBuffer.GetCount() < w || n < 1 || x0 < 0 || x0 > w - n || row < 0 || row >= h) return -1;
  // Held rows can be read in any order. The first row after them is the decoder's next one.
  if (m_servingHeld && row < m_heldRowCount) {
    std::memcpy(line, m_heldRows.GetData() + static_cast<size_t>(row) * static_cast<size_t>(w) + x0,
                static_cast<size_t>(n) * sizeof(uint16_t));
    return 0;
  }
  uint16_t* buffer = m_rowBuffer.GetData();
  auto decode = [&] {
    // Decodes a full image row whatever width was asked for; the requested part is cut out
    // afterwards.
    const int16_t status = d->DecodeRows(buffer, w, h);
    if (status == 0) ++m_decodedRowTotal;
    return status;
  };
  // Rows between are decoded and dropped. With 10 rows decoded and row 12 asked for, rows 10 and
  // 11 go by, and the call after this decodes row 12.
  int16_t st = RavESkipRowsTo(m_rowsDecoded, row, m_outerProgress, decode);
  if (st != 0) return st;
  st = decode();
  if (st != 0) return st;
  ++m_rowsDecoded;
  std::memcpy(line, buffer + x0, static_cast<size_t>(n) * sizeof(uint16_t));
  return 0;
}

// --- Picture, identity, format check ---------------------------------------------------------------------

int16_t RavEISInputBayerCRW::MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif,
                                               int32_t flags, int32_t size) {
  const int16_t st = RavEISInputBayerBase::MakeEmbeddedImage(out, storage, exif, flags, size);
  // Acts only when the base succeeded but left the holder empty; a picture it found is kept.
  if (st != 0 || !out || *out || !exif || !storage || exif->GetClassType() != RavZTiffExifCanon::kClassType)
    return st;
  auto* canon = dynamic_cast<RavZTiffExifCanon*>(exif);
  if (!canon) return 0;
  int64_t offset = -1;
  // The two masks share no bit. If flags match both, the first picture wins.
  if (flags & 0xF00F1) {
    offset = canon->GetCIFFJpegOffset(0);
  } else if (flags & 0xF00700) {
    offset = canon->GetCIFFJpegOffset(1);
  }
  // No matching flag or no such picture is not an error: the status is 0 and the holder stays
  // empty.
  if (offset < 0) return 0;
  const int32_t orientation = RavZTiffExifBasicFunctions::NormalizeOrientation(exif->GetOrientation(0), true);
  out->SetObject(RavEMakeJpegInput(storage, orientation, offset, size));
  return 0;
}

int16_t RavEISInputBayerCRW::GetExtraCacheKey(RavZCacheManKey* key, bool* sufficient, RavZTiffExif* exif,
                                              int64_t storageSize) {
  if (!key || !exif || exif->GetClassType() != RavZTiffExifCanon::kClassType) return -1;
  auto* canon = dynamic_cast<RavZTiffExifCanon*>(exif);
  if (!canon) return -1;
  key->AddString("CANON");
  // The size goes in as two halves: 5,000,000,000 bytes give 705,032,704 and then 1. The low half
  // alone would make sizes 4 GiB apart look equal.
  key->AddInt32(static_cast<uint32_t>(storageSize));
  key->AddInt32(static_cast<uint32_t>(static_cast<uint64_t>(storageSize) >> 32));
  RavZString make, model;
  canon->GetMake(make, 0);
  canon->GetModel(model, 0);
  key->AddString(make);
  key->AddString(model);
  uint32_t id = 0, second = 0;
  // A missing or zero id is left out and does not make the key fail.
  if (canon->GetModelIdRecord(id, second) == 0 && id != 0) key->AddInt32(id);
  int32_t serial = 0, number = 0;
  const bool haveSerial = canon->GetNoteTagLong(12, serial) == 0;
  const bool haveNumber = canon->GetNoteTagLong(8, number) == 0;
  if (haveSerial) key->AddInt32(static_cast<uint32_t>(serial));
  if (haveNumber) key->AddInt32(static_cast<uint32_t>(number));
  // Without the camera's serial and file numbers two files of one size and
  // model would share a key: the file's content then goes into it too.
  if (sufficient) *sufficient = haveSerial && haveNumber;
  return 0;
}

void RavEISInputBayerCRW::GetFormatName(RavZString* out) {
  if (out) *out = "CRW";
}

bool RavEISInputBayerCRW::CheckHeader(const uint8_t* bytes, int64_t length) {
  return RavZTiffExifCanon::CheckCIFFHeader(bytes, length);
}

bool RavEISInputBayerCRW::Probe(RavZStorage* storage, int64_t* value) {
  int64_t end = 0;
  // Finding the end of the camera data is itself the test, and that position is handed back if the
  // caller wants it.
  if (RavZTiffExifCanon::GetCameraDataEndCRW(storage, end) != 0) return false;
  if (value) *value = end;
  return true;
}

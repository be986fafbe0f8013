// The camera makers' maker-note parsers over a whole file: the first byte
// picks the parser class, the rest is the file (in memory).  Each class is
// read, asked every query over a fixed table of arguments, its lens name,
// orientation, EXIF colour space, static header checks and camera-data end, and written
// back (the note rebuilt); then a plain TIFF/EXIF read attaches whichever
// parser the file's Make names.  New classes add a row to
// kMakerNoteClasses; the second group of makers' parsers is chosen by first
// bytes from 100 (kSecondGroupClasses).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifEpson.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"
#include "RavZ/makernote/RavZTiffExifKodak.h"
#include "RavZ/makernote/RavZTiffExifLeaf.h"
#include "RavZ/makernote/RavZTiffExifMamiya.h"
#include "RavZ/makernote/RavZTiffExifPanasonic.h"
#include "RavZ/makernote/RavZTiffExifPhaseOne.h"
#include "RavZ/makernote/RavZTiffExifSigma.h"
#include "RavZ/makernote/RavZTiffExifVerivaz.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "RavZ/makernote/RavZTiffExifSony.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// Model ids that FuzzCanon passes to the Canon queries. The closing 0 is an entry like the others,
// not an end mark: the loop covers the whole array, so the queries also see a zero id.
constexpr uint32_t kMakerNoteModels[] = {0x80000174, 0x80000175, 0x80000215, 0x80000218, 0x80000250,
                                         0x80000281, 0x1140000,  0x80000168, 0};

// The queries shared by the makers' parsers, taken through the base type so that the note found by
// the plain read can be passed in as well. Call it only after a successful Read.
void FuzzCommon(RavZTiffExif& parser) {
  RavZString lens;
  parser.GetLensName(lens, false);
  parser.GetLensName(lens, true);
  parser.GetExifColorSpace();
  parser.GetColorSpaceKind();
  parser.GetCFAPatternCode();
  int64_t end = 0;
  parser.GetDataEndOffset(end);
  // The makers that keep the orientation in their own records answer it
  // from there (IFD 0 only).
  parser.GetOrientation(0);
  // Index 1 is the case that the makers' own records do not answer, so both ways of finding the
  // orientation are asked for.
  parser.GetOrientation(1);
  // The write path rebuilds a maker's note for where it lands.
  RavZBufferINT8U written;
  // The rebuilt bytes are neither compared nor read back; they go away with the local buffer.
  parser.WriteToBuffer(written);
}

// Tests the header, reads and queries the file, then looks for the end of the camera data in two
// ways. Only the queries depend on Read succeeding; the header test and the two end searches run
// on refused files too.
void FuzzCanon(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifCanon::CheckCIFFHeader(data, static_cast<int64_t>(size));
  RavZTiffExifCanon canon;
  if (canon.Read(&storage) == 0) {
    uint32_t model = 0, second = 0;
    canon.GetModelIdRecord(model, second);
    RavZString text;
    canon.GetFirmwareText(text);
    canon.GetImageTypeText(text);
    int32_t v = 0;
    // The same v receives each tag's value, so after a failed lookup it may still hold the
    // previous one. Nothing here reads it.
    for (uint16_t tag : {8, 12, 129}) canon.GetNoteTagLong(tag, v);
    canon.IsCR2Layout();
    canon.GetSensorWidth();
    canon.GetSensorHeight();
    canon.GetTag0081Value();
    canon.IsSRawType4();
    canon.GetSRawKindText();
    uint16_t slice[3], sensor[16], shot[32], processing[11], black[4];
    int32_t count = 0;
    canon.GetSliceRecord(slice);
    canon.GetSensorInfo(sensor);
    canon.GetShotInfo(shot, &count);
    canon.GetProcessingInfo(processing);
    // Asks for six indexes, -1 to 4, so the getter also meets a negative index and ones past the
    // last IFD of a short file.
    for (int32_t n = -1; n < 5; ++n) canon.GetIFDJpegOffset(n);
    // Sized by the parser's own entry count, so the two stay in step if that constant changes. The
    // array is shared by all the model ids below and is not cleared between them.
    _RAVTIFFEXIFCANON_COLOR_DATA colors[RavZTiffExifCanon::kColorDataEntries];
    // The model is an argument here, so one file's colour data is asked for under nine ids,
    // whatever camera the file itself names.
    for (uint32_t m : kMakerNoteModels) {
      canon.GetColorData(colors, m);
      canon.CheckModelIdGroup(m);
    }
    // This is the id from the file itself, or 0 if GetModelIdRecord left model untouched.
    canon.CheckModelIdGroup(model);
    std::vector<_RAVTIFFEXIFCANON_WB_PARAM> wb;
    canon.GetWBTable(wb);
    std::vector<_RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM> matrices;
    canon.GetColorMatrixTable(matrices);
    std::vector<_RAVCIFF_WB_PARAM> ciff;
    canon.GetCIFFWBTable(ciff);
    // Uses the vector that GetCIFFWBTable has just been given, so it may start with entries in it.
    canon.GetCompactWBTable(ciff);
    _RAVCIFF_WB_PARAM custom;
    canon.GetCompactCustomRecord(custom);
    canon.GetCompactBlackRecord(black);
    double white = 0;
    canon.GetCIFFWhiteValue(white);
    RavZBufferINT8U table;
    canon.GetCIFFDecoderTable(table);
    uint32_t record[2];
    canon.GetCIFFRecord22580(record);
    canon.GetCIFFJpegOffset(0);
    canon.GetCIFFJpegOffset(1);
    FuzzCommon(canon);
    // Dup hands over a new object that must be deleted here. It is taken after FuzzCommon, so the
    // parser being copied has already been queried and written. Deleting a null copy would do
    // nothing.
    RavZTiffExif* copy = canon.Dup();
    delete copy;
  }
  int64_t end = 0;
  RavZTiffExifCanon::GetCameraDataEnd(&storage, end);
  // Both end searches share one storage. Going back to 0 makes the CRW search start at the first
  // byte instead of where the previous one stopped.
  RavZStorage::SeekTo(&storage, 0, RAVZ_SEEK_SET);
  RavZTiffExifCanon::GetCameraDataEndCRW(&storage, end);
}

// Follows the same course as FuzzCanon, with one end search. The storage has to outlive the
// queries, because GetPreviewIFD is handed it again after Read has finished.
void FuzzNikon(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifNikon::CheckNEFHeader(data, static_cast<int64_t>(size));
  RavZTiffExifNikon nikon;
  if (nikon.Read(&storage) == 0) {
    RavZTiffExifNikon::Cast(&nikon);
    nikon.GetModelCode();
    nikon.GetRawSubIFDIndex();
    nikon.GetRawDataKind();
    nikon.GetExposureGainFactor();
    double r = 0, b = 0, g = 0;
    nikon.GetWBScales(r, b, g);
    uint16_t black[4];
    nikon.GetBlackLevels(black);
    RavZMatrix3 m;
    nikon.GetDefaultColorParam(m);
    // The bit depth comes from the caller, not the file, so each file is asked for decode
    // parameters at all four depths. param is declared inside the loop and starts anew each time.
    for (int32_t bits : {8, 12, 14, 16}) {
      RavZDecompressorNikon::_NikonDecodeParam param;
      nikon.GetDecodeParams(param, bits);
    }
    nikon.GetValue304();
    nikon.GetSerialNumber();
    nikon.GetShutterCount();
    nikon.GetISOSpeedRatings();
    RavZTiffExifIFD preview;
    int32_t base = 0;
    nikon.GetPreviewIFD(&storage, preview, base);
    FuzzCommon(nikon);
  }
  int64_t end = 0;
  RavZTiffExifNikon::GetCameraDataEnd(&storage, end);
}

// Queries that the ARW and SR2 parsers share through their common base. It ends with FuzzCommon,
// so FuzzSony does not call that itself.
void FuzzSonyCommon(RavZTiffExifSonyBase& sony) {
  sony.GetJpegOffset(0);
  sony.GetJpegOffset(1);
  std::vector<int16_t> values;
  // One vector takes the answers for seven tags in turn, so the getter is also called with a
  // vector that already has contents.
  for (uint16_t tag : {0x7300, 0x7303, 0x7313, 0x7820, 0x782A, 0x782B, 0x782D}) sony.GetPrivateTagShorts(tag, values);
  int64_t offset = 0, length = 0;
  sony.GetPrivateBlock(offset, length);
  sony.GetRowsPerStrip(0);
  FuzzCommon(sony);
}

// Puts the same file through two parsers, ARW first and then SR2. The second runs whether or not
// the first accepted the file, so a file of either kind meets both.
void FuzzSony(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifSonyARW::CheckARWHeader(data, static_cast<int64_t>(size));
  RavZTiffExifSony::CheckSR2Header(data, static_cast<int64_t>(size));
  RavZTiffExifSonyARW arw;
  if (arw.Read(&storage) == 0) {
    arw.GetModelIndex();
    arw.IsOwnLayout();
    arw.GetRawFileKind();
    int32_t w = 0, h = 0;
    arw.GetImageSize(w, h);
    arw.GetDataOffset();
    arw.GetPatternCode();
    double r = 0, b = 0;
    arw.GetWBAsShot(r, b);
    RavZBufferINT16U tone;
    arw.GetToneCurveRecord(tone);
    FuzzSonyCommon(arw);
  }
  int64_t end = 0;
  RavZTiffExifSonyARW::GetCameraDataEnd(&storage, end);
  // The ARW read and end search have moved the shared storage, so it is put back to 0 before the
  // SR2 parser reads from it.
  RavZStorage::SeekTo(&storage, 0, RAVZ_SEEK_SET);
  RavZTiffExifSony sr2;
  if (sr2.Read(&storage) == 0) FuzzSonyCommon(sr2);
  // end still holds what the ARW search left in it, not a fresh 0.
  RavZTiffExifSony::GetCameraDataEnd(&storage, end);
}

void FuzzOlympus(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifOlympus::CheckORFHeader(data, static_cast<int64_t>(size));
  // The note test is given the start of the whole file, not of a note inside it, so it mostly sees
  // bytes that are no note header.
  RavZTiffExifOlympus::CheckNoteHeader(data, static_cast<int64_t>(size));
  RavZTiffExifOlympus olympus;
  if (olympus.Read(&storage) == 0) {
    std::string type;
    olympus.GetCameraType(type);
    olympus.GetOutputWidth();
    olympus.GetOutputHeight();
    olympus.GetCropLeft();
    olympus.GetCropTop();
    olympus.GetTag103F();
    olympus.GetValue317();
    int32_t v = 0, c1 = 0, black[4];
    olympus.GetTag1029(v);
    double gain = 0, red = 0, blue = 0, d[4];
    olympus.GetExposureGain(gain);
    olympus.GetWBGains(red, blue);
    olympus.GetBlackLevels(black);
    RavZMatrix3 m;
    olympus.GetColorMatrix(m);
    olympus.GetDistortionCoefficients(d);
    olympus.GetSensorCalibration(v, c1);
    std::vector<uint8_t> jpeg;
    // Takes the storage as well as the parser, so the file must still be open at this point, after
    // Read.
    olympus.GetThumbnailImage(&storage, jpeg);
    RavZCurve curve;
    olympus.GetMakerToneCurve(curve);
    RavZBufferINT8U written;
    // FuzzCommon writes the same parser again, so this first write must leave it fit to be queried
    // and written a second time.
    olympus.WriteToBuffer(written);
    FuzzCommon(olympus);
  }
  int64_t end = 0;
  RavZTiffExifOlympus::GetCameraDataEnd(&storage, end);
}

// Header test, read, queries and end search, as for the other makers. settings, scales and levels
// start without values, and nothing here reads them afterwards, so a getter that fails may leave
// them unset.
void FuzzMinolta(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifMinolta::CheckMRWHeader(data, static_cast<int64_t>(size));
  RavZTiffExifMinolta minolta;
  if (minolta.Read(&storage) == 0) {
    minolta.GetRawWidth();
    minolta.GetRawHeight();
    minolta.GetImageWidth();
    minolta.GetImageHeight();
    minolta.GetRawDataOffset();
    int32_t settings[50];
    minolta.GetCameraSettings(settings);
    minolta.GetModelCode();
    uint8_t scales[4];
    uint16_t levels[4];
    minolta.GetWBGScales(scales);
    minolta.GetWBGLevels(levels);
    int32_t bits = 0;
    minolta.GetRawBitsAndSize(bits);
    minolta.GetScreenNailOffset();
    std::vector<uint8_t> preview;
    // Like the Olympus thumbnail, the preview is asked for with the storage in hand, so the
    // storage must outlive Read.
    minolta.GetPreviewImage(&storage, preview);
    FuzzCommon(minolta);
  }
  int64_t end = 0;
  RavZTiffExifMinolta::GetCameraDataEnd(&storage, end);
}

// --- The second group (selectors from 100) ------------------------------------------------

void FuzzEpson(const uint8_t* data, size_t size, RavZStorage& storage) {
  // The result is not used to skip the read: bytes that fail the header test still reach the
  // parser.
  RavZTiffExifEpson::CheckERFHeader(data, static_cast<int64_t>(size));
  RavZTiffExifEpson epson;
  if (epson.Read(&storage) == 0) {
    epson.GetModelIndex();
    epson.GetMainImageXDimension();
    epson.GetMainImageYDimension();
    uint16_t black[4];
    epson.GetReferenceBlack(black);
    double r = 0, b = 0, g = 0;
    epson.GetWBScales(r, b, &g);
    std::vector<uint8_t> preview;
    // No storage is passed, unlike the Minolta preview, so the parser has to answer from what it
    // already holds.
    epson.GetPreviewImage(preview);
    FuzzCommon(epson);
  }
  int64_t end = 0;
  RavZTiffExifEpson::GetCameraDataEnd(&storage, end);
}

// Once the file is read, all the queries run without asking first whether it has a second CFA or
// the maker's own IFD. The getters must therefore cope with those being absent.
void FuzzFuji(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifFuji::CheckRAFHeader(data, static_cast<int64_t>(size));
  RavZTiffExifFuji fuji;
  if (fuji.Read(&storage) == 0) {
    fuji.GetCameraID();
    fuji.GetJpegOffset();
    fuji.GetCFAOffset();
    fuji.GetCFALength();
    fuji.GetCFAFormat();
    fuji.GetSecondCFAOffset();
    fuji.GetSecondCFALength();
    fuji.GetCFARecord();
    fuji.GetSecondCFARecord();
    fuji.GetMakerNoteIFDOffset();
    fuji.GetDynamicRangeMode();
    fuji.GetDevelopmentDynamicRange();
    fuji.GetFujiIFDWidth();
    fuji.GetFujiIFDHeight();
    fuji.GetFujiIFDWordOrder();
    fuji.GetFujiIFDDataOffset();
    fuji.GetFujiIFDDataLength();
    fuji.GetFujiIFDCFACode();
    uint16_t black[4];
    fuji.GetFujiIFDBlackLevels(black);
    double radius = 0;
    std::vector<_RAVZVECTOR2> points;
    fuji.GetFujiIFDDistortion(radius, points);
    // The two curves are filled as a pair by one call, so they are declared together and used
    // nowhere else.
    RavZCurve a, b;
    fuji.GetFujiIFDCurvePair(a, b);
    FuzzCommon(fuji);
  }
  int64_t end = 0;
  RavZTiffExifFuji::GetCameraDataEnd(&storage, end);
}

void FuzzPanasonic(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifPanasonic::CheckHeader(data, static_cast<int64_t>(size));
  RavZTiffExifPanasonic pana;
  if (pana.Read(&storage) == 0) {
    pana.GetModelIndex();
    pana.GetWidth();
    pana.GetHeight();
    RavZRect r;
    pana.GetValidRect(r);
    pana.GetCropRect(r);
    std::string version;
    pana.GetVersion(version);
    int32_t v = 0, bytes = 0;
    std::vector<uint16_t> values;
    std::vector<uint8_t> record;
    // Each of the eleven tags is asked for twice, as a single number and as a list. That way a tag
    // holding several values meets the single form, and a tag holding one meets the list form.
    for (uint16_t tag : {17, 18, 19, 28, 29, 30, 31, 36, 37, 38, 39}) {
      pana.GetTagValue(tag, v);
      pana.GetTagValues(tag, values, bytes);
    }
    // Tags 281 and 283 are taken as raw bytes instead of numbers, both into the same vector.
    pana.GetTagBytes(281, record);
    pana.GetTagBytes(283, record);
    pana.GetCoding();
    pana.GetDataOffset();
    pana.GetPatternCode();
    pana.GetJpegOffset();
    FuzzCommon(pana);
  }
  int64_t end = 0;
  RavZTiffExifPanasonic::GetCameraDataEnd(&storage, end);
}

// The data and size go unnamed because no static header test is made here, but they must stay: the
// function has to match MakerNoteFuzz to sit in the table.
void FuzzVerivaz(const uint8_t*, size_t, RavZStorage& storage) {
  RavZTiffExifVerivaz v;
  if (v.Read(&storage) == 0) {
    v.GetModelIndex();
    RavZRect r;
    v.GetRectangle(r);
    double red = 0, blue = 0, gain = 0, d[4];
    v.GetWBAsShot(red, blue, gain);
    // Overwrites the as-shot red and blue, which nothing here needs any longer.
    v.GetWBPreset(40995, red, blue);
    uint16_t black[4];
    v.GetBlackLevels(black);
    int32_t level = 0, high = 0, low = 0;
    v.GetSaturationLevel(level);
    v.GetVerivazColorSpace();
    RavZMatrix3 m;
    v.GetMatrix(41009, m);
    RavZCurve c, c2;
    v.GetToneCurve(false, c);
    // The second tone curve goes into the same object as the first, so the getter also meets a
    // curve that may already be filled.
    v.GetToneCurve(true, c);
    v.GetLensCodes(high, low);
    v.GetDistortion(41040, d);
    v.GetAberrationCurves(1000.0, c, c2);
    v.GetShadingCurve(41042, 1000.0, c);
    FuzzCommon(v);
  }
  int64_t end = 0;
  RavZTiffExifVerivaz::GetCameraDataEnd(&storage, end);
}

// Only reads and queries: there is neither a header test nor an end search, so a file that Read
// refuses gets no further here.
void FuzzLeaf(const uint8_t*, size_t, RavZStorage& storage) {
  RavZTiffExifLeaf leaf;
  if (leaf.Read(&storage) == 0) {
    // The index goes straight from one call to the other with no range check between, so BackName
    // must accept whatever GetModelIndex can return.
    RavZTiffExifLeaf::BackName(leaf.GetModelIndex());
    int32_t w = 0, h = 0, a = 0, b = 0;
    leaf.GetSize(w, h);
    RavZRect r;
    leaf.GetActiveArea(r);
    leaf.GetDataOffset();
    double red = 0, blue = 0;
    leaf.GetWBGains(red, blue);
    leaf.GetPreviewOffset();
    leaf.GetAngles(a, b);
    FuzzCommon(leaf);
  }
}

// Queries the parser first with the file's own CAMF data and then with the raw input put in its
// place. The order matters, since the replacement cannot be undone: lookups meant for the file's
// own block belong before SetCAMFBytes.
void FuzzSigma(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifSigma::CheckX3FHeader(data, static_cast<int64_t>(size));
  RavZTiffExifSigma sigma;
  if (sigma.Read(&storage) == 0) {
    sigma.GetDataFormat();
    sigma.GetHeaderColumns();
    sigma.GetJpegOffset();
    std::string text;
    sigma.GetModelText(text);
    sigma.GetWBDescription(text);
    sigma.GetSoftware(0);
    RavZTiffExifSigma::CAMFSection section;
    sigma.GetCAMFSection(section);
    int32_t three[3], four[4];
    // CAMF entries are found by name, and each getter expects its own shape: three integers, four
    // integers, a vector, a matrix, a double or gain maps. A file may hold the name with another
    // shape.
    sigma.GetCAMFInt3("SaturationLevel", three);
    sigma.GetCAMFInt4("ActiveImageArea", four);
    RavZVector3 v;
    sigma.GetCAMFVector("AutoRGBNeutral", v);
    RavZMatrix3 m;
    sigma.GetCAMFMatrix("CamToXYZ_Flash", m);
    double t = 0;
    sigma.GetCAMFDouble("SensorTemperature", t);
    RavZMatrixN maps[3];
    sigma.GetCAMFGainMaps("SpatialGain", maps);
    RavZPixelDefects bad;
    sigma.GetBadPixels(bad);
    uint16_t starts[3], codes[14];
    uint32_t sizes[3];
    int64_t offsets[3];
    sigma.GetPlaneStartValues(starts);
    sigma.GetPlaneSizes(sizes);
    sigma.GetPlaneOffsets(offsets);
    sigma.GetPlaneCodeTable(codes);
    // The block itself as the input's decoded bytes.
    sigma.SetCAMFBytes(std::vector<uint8_t>(data, data + size));
    // The same lookup as before, now searching the replaced block. three may keep its earlier
    // values if the name is not found. FuzzCommon then also runs with the replaced block in place.
    sigma.GetCAMFInt3("SaturationLevel", three);
    FuzzCommon(sigma);
  }
  int64_t end = 0;
  RavZTiffExifSigma::GetCameraDataEnd(&storage, end);
}

// The matrix and tone table are asked for with fixed arguments, so a file without those entries
// takes the getters through their not-found paths. The end search runs even if Read fails.
void FuzzMamiya(const uint8_t*, size_t, RavZStorage& storage) {
  RavZTiffExifMamiya mamiya;
  if (mamiya.Read(&storage) == 0) {
    std::vector<uint8_t> record;
    mamiya.GetParamRecord(record);
    RavZMatrix3 m, three[3];
    mamiya.GetMatrix(1, 1, m);
    int32_t v = 0;
    for (uint16_t tag : {156, 162, 163, 180, 181}) mamiya.GetTagInt(tag, v);
    uint8_t borders[4];
    mamiya.GetBorders(borders);
    mamiya.GetMatrices176(three);
    std::vector<uint16_t> table;
    mamiya.GetToneTable(2, 2, table);
    RavZBufferAligned<RavZTiffExifMamiya::_MEF_WBCALC_DATA, 128> calc;
    mamiya.GetWBCalcTable(calc);
    FuzzCommon(mamiya);
  }
  int64_t end = 0;
  RavZTiffExifMamiya::GetCameraDataEnd(&storage, end);
}

// Reads and queries only, with no header test or end search.
void FuzzPhaseOne(const uint8_t*, size_t, RavZStorage& storage) {
  RavZTiffExifPhaseOne p1;
  if (p1.Read(&storage) == 0) {
    // The answer is not used as a guard, so the block queries below also run on a file that has no
    // such block.
    p1.HasPhaseOneBlock();
    int32_t w = 0, h = 0, v = 0;
    p1.GetSize(w, h);
    RavZRect r;
    p1.GetValidRect(r);
    for (uint16_t tag : {271, 540, 546, 547}) p1.GetBlockValue(tag, v);
    double red = 0, blue = 0;
    p1.GetWBAsShot(red, blue);
    p1.GetPatternCode(v);
    FuzzCommon(p1);
  }
}

// Tries the file as DCR and then as KDC, each with its own header test and parser. Neither outcome
// decides whether the other runs.
void FuzzKodak(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifKodak::CheckDCRHeader(data, static_cast<int64_t>(size));
  RavZTiffExifKodakKDC::CheckKDCHeader(data, static_cast<int64_t>(size));
  RavZTiffExifKodak dcr;
  if (dcr.Read(&storage) == 0) {
    dcr.GetModelIndex();
    int32_t v = 0;
    for (uint16_t tag : {1003, 1004, 1005, 1006}) dcr.GetNoteInt(tag, v);
    std::vector<uint16_t> curve;
    dcr.GetCurveTable(curve);
    FuzzCommon(dcr);
  }
  // The DCR read has moved the storage, and the KDC parser must start from the first byte.
  RavZStorage::SeekTo(&storage, 0, RAVZ_SEEK_SET);
  RavZTiffExifKodakKDC kdc;
  if (kdc.Read(&storage) == 0) {
    int64_t offset = 0;
    kdc.GetRawDataOffset(offset);
    FuzzCommon(kdc);
  }
  int64_t end = 0;
  RavZTiffExifKodakKDC::GetCameraDataEnd(&storage, end);
}

using MakerNoteFuzz = void (*)(const uint8_t*, size_t, RavZStorage&);
// Position in the table is the selector: a first byte below 100 is taken modulo the row count, so
// with five rows 7 picks row 2, FuzzSony. A sixth row would turn 7 into row 1, FuzzNikon, so
// adding one changes which parser existing inputs reach.
constexpr MakerNoteFuzz kMakerNoteClasses[] = {FuzzCanon, FuzzNikon, FuzzSony, FuzzOlympus, FuzzMinolta};
// Selected by a first byte of 100 and above.
constexpr MakerNoteFuzz kSecondGroupClasses[] = {FuzzEpson, FuzzFuji,  FuzzPanasonic, FuzzVerivaz, FuzzLeaf,
                                                 FuzzSigma, FuzzMamiya, FuzzPhaseOne, FuzzKodak};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At least one byte is needed for the selector. The 1 MiB limit includes it, and the file that
  // follows may be empty. The limit also keeps the length well within a LONG.
  if (size < 1 || size > (1u << 20)) return 0;
  // Must come before the plain read at the end, which relies on the registered parsers to attach a
  // note by Make.
  RavZTiffExifMakersRegister();
  const size_t n = sizeof kMakerNoteClasses / sizeof kMakerNoteClasses[0];
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  {
    // Lives only inside this block; the plain read below makes its own storage, so it starts at
    // the first byte wherever the maker's parser stopped.
    RavZStorageMemBrowse storage(file, static_cast<LONG>(length));
    constexpr size_t second = sizeof kSecondGroupClasses / sizeof kSecondGroupClasses[0];
    // With nine rows, 100 and 109 both pick FuzzEpson, and 255 gives 155 % 9 = 2, FuzzPanasonic.
    // The modulo keeps any byte inside its table.
    if (data[0] >= 100) kSecondGroupClasses[(data[0] - 100u) % second](file, length, storage);
    else kMakerNoteClasses[data[0] % n](file, length, storage);
  }
  RavZStorageMemBrowse storage(file, static_cast<LONG>(length));
  // This pass runs for each input that gets past the size test, whichever parser the first byte
  // picked. Here the file's own Make decides.
  RavZTiffExif plain;
  if (plain.Read(&storage) == 0) {
    // The pointer is null when no note was attached. It is only borrowed, so unlike the Canon copy
    // it is not deleted here, and it is used while plain is still alive.
    if (RavZTiffExif* note = plain.GetMakerNoteObject().Get()) FuzzCommon(*note);
  }
  return 0;
}

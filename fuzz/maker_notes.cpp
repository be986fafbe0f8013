// The camera makers' maker-note parsers over a whole file: the first byte
// picks the parser class, the rest is the file (in memory).  Each class is
// read, asked every query over a fixed table of arguments, its lens name,
// EXIF colour space, static header checks and camera-data end; then a plain
// TIFF/EXIF read attaches whichever parser the file's Make names.  New
// classes add a row to kMakerNoteClasses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZMakerNoteRegister.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifNikon.h"
#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

// The closing 0 is an ordinary entry, not an end mark: the loop passes it to the queries as well.
constexpr uint32_t kMakerNoteModels[] = {0x80000174, 0x80000175, 0x80000215, 0x80000218, 0x80000250,
                                         0x80000281, 0x1140000,  0x80000168, 0};

// Takes the base class, so the same queries serve both maker classes and whichever parser the
// plain read attaches. Results are dropped, as making the calls is the point.
void FuzzCommon(RavZTiffExif& parser) {
  RavZString lens;
  parser.GetLensName(lens, false);
  parser.GetLensName(lens, true);
  parser.GetExifColorSpace();
  parser.GetColorSpaceKind();
  parser.GetCFAPatternCode();
  int64_t end = 0;
  parser.GetDataEndOffset(end);
}

// The static checks at both ends run for any bytes. The queries on the object run only after Read
// returns 0.
void FuzzCanon(const uint8_t* data, size_t size, RavZStorage& storage) {
  RavZTiffExifCanon::CheckCIFFHeader(data, static_cast<int64_t>(size));
  RavZTiffExifCanon canon;
  if (canon.Read(&storage) == 0) {
    // Starts at 0, so the group check further down has a defined argument even if the record is
    // not filled in.
    uint32_t model = 0, second = 0;
    canon.GetModelIdRecord(model, second);
    RavZString text;
    canon.GetFirmwareText(text);
    canon.GetImageTypeText(text);
    int32_t v = 0;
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
    // Starts at -1 so that a negative index is asked for too.
    for (int32_t n = -1; n < 5; ++n) canon.GetIFDJpegOffset(n);
    _RAVTIFFEXIFCANON_COLOR_DATA colors[RavZTiffExifCanon::kColorDataEntries];
    for (uint32_t m : kMakerNoteModels) {
      canon.GetColorData(colors, m);
      canon.CheckModelIdGroup(m);
    }
    // After the fixed models, the file's own.
    canon.CheckModelIdGroup(model);
    std::vector<_RAVTIFFEXIFCANON_WB_PARAM> wb;
    canon.GetWBTable(wb);
    std::vector<_RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM> matrices;
    canon.GetColorMatrixTable(matrices);
    std::vector<_RAVCIFF_WB_PARAM> ciff;
    canon.GetCIFFWBTable(ciff);
    // Reuses the vector, which may still hold the entries of the call before.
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
    // The copy belongs to the caller. It is deleted through the base class pointer while the
    // original is still alive.
    RavZTiffExif* copy = canon.Dup();
    delete copy;
  }
  int64_t end = 0;
  RavZTiffExifCanon::GetCameraDataEnd(&storage, end);
  // The call above may leave the storage at any position, so the second scan is put back at the
  // start.
  RavZStorage::SeekTo(&storage, 0, RAVZ_SEEK_SET);
  RavZTiffExifCanon::GetCameraDataEndCRW(&storage, end);
}

// Same shape as the Canon function: static checks on any bytes, object queries only after a
// successful read.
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
    // Asks for all four depths whatever the file holds, with a fresh parameter block each time.
    for (int32_t bits : {8, 12, 14, 16}) {
      RavZDecompressorNikon::_NikonDecodeParam param;
      nikon.GetDecodeParams(param, bits);
    }
    nikon.GetValue304();
    nikon.GetSerialNumber();
    nikon.GetShutterCount();
    nikon.GetISOSpeedRatings();
    FuzzCommon(nikon);
  }
  int64_t end = 0;
  RavZTiffExifNikon::GetCameraDataEnd(&storage, end);
}

using MakerNoteFuzz = void (*)(const uint8_t*, size_t, RavZStorage&);
// The first input byte, modulo the row count, picks the row: with two rows, even bytes go to Canon
// and odd ones to Nikon. Adding a row changes which parser a given input reaches.
constexpr MakerNoteFuzz kMakerNoteClasses[] = {FuzzCanon, FuzzNikon};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At least one byte is needed because data[0] is read below. An input of exactly one byte gives
  // a file of length 0.
  if (size < 1 || size > (1u << 20)) return 0;
  // Must come before the plain read at the end, which can only attach a parser that has been
  // registered.
  RavZTiffExifMakersRegister();
  const size_t n = sizeof kMakerNoteClasses / sizeof kMakerNoteClasses[0];
  const uint8_t* file = data + 1;
  const size_t length = size - 1;
  {
    RavZStorageMemBrowse storage(file, static_cast<LONG>(length));
    kMakerNoteClasses[data[0] % n](file, length, storage);
  }
  // A new storage rather than the one above, so the plain read begins at the start of the file
  // wherever the maker parser stopped.
  RavZStorageMemBrowse storage(file, static_cast<LONG>(length));
  RavZTiffExif plain;
  if (plain.Read(&storage) == 0) {
    // Null when no maker note was attached. The parser is still held by plain, so it is not
    // deleted here.
    if (RavZTiffExif* note = plain.GetMakerNoteObject().Get()) FuzzCommon(*note);
  }
  return 0;
}

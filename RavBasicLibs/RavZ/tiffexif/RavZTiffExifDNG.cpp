/*
 * Describes camera raw images as DNG in both directions: it builds the tag values for an export,
 * and reads DNG files back together with the maker note held in their private data. The write-info
 * methods turn a colour-filter code and a few settings into tag buffers; codes 0 to 3 give three
 * colour planes and 4 to 11 give four, and the matrices, balance and plane list must agree on that
 * count. CreateExportExifForDng starts from the ordinary export, moves the main image into sub-IFD
 * 0, puts the thumbnail in IFD0, and fills both from the write info. Strip offsets come last,
 * because they depend on the final size of all tags. On the reading side, ReadWithPrivateData
 * checks that the file is complete, and AttachMakerNote hands a recognised private note to a
 * maker-note parser.
 */
#include "RavZ/tiffexif/RavZTiffExifDNG.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

namespace {

constexpr uint16_t kTagDateTimeOriginal = 36867;
constexpr uint16_t kTagPrivateData = 50740;

// The first 10 bytes of DNGPrivateData that carry a note this engine reads,
// with the maker-note type code each sets.
struct PrivateSignature {
  // All ten bytes are compared, including the zero at index 7 and the two letters after it, so the
  // same name with the other letter pair needs a row of its own.
  uint8_t bytes[10];
  int32_t typeCode;
};
constexpr PrivateSignature kSignatures[] = {
    {{'V', 'E', 'R', 'I', 'V', 'A', 'Z', 0, 'M', 'M'}, 383},
    {{'V', 'E', 'R', 'I', 'V', 'A', 'Z', 0, 'I', 'I'}, 383},
    {{'S', 'A', 'M', 'A', 'U', 'N', 'G', 0, 'I', 'I'}, 383},
    {{'K', 'O', 'R', 'V', 'E', 'L', ' ', 0, 'M', 'M'}, 243},
};

// The fixed matrices of the cyan-magenta-yellow-green patterns, by rows.
constexpr double kP[3][3] = {{-0.522051487617468, -3.66452241812443, 5.1865739057419},
                             {-0.641616079520269, 1.46006719333802, 0.18154888618225},
                             {1.96258376912967, 1.7755406588019, -2.73812442793157}};
constexpr double kQ[3][3] = {{1.7877530558323, -3.45449034431816, 2.66673728848586},
                             {-1.47416121156415, 1.24494708459139, 1.22921412697276},
                             {0.998020889850945, 1.51604854832672, -1.51406943817767}};

RavZMatrix3 FromRows(const double rows[3][3]) {
  RavZMatrix3 m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = rows[r][c];
  }
  return m;
}

// Ordinary row-by-column product a x b.
RavZMatrix3 Product(const RavZMatrix3& a, const RavZMatrix3& b) { return b.Multiply(a); }

// Resizes the buffer to exactly the number of values listed, so the tag count follows from the
// list. It serves signed and unsigned rationals alike, since both offer SetDouble. Returns -1 when
// the allocation fails.
template <class B>
int16_t Fill(B& out, std::initializer_list<double> values) {
  if (out.Alloc(static_cast<int32_t>(values.size()), true) == nullptr) return -1;
  int32_t i = 0;
  for (double v : values) out.GetAt(i++)->SetDouble(v);
  return 0;
}

// Callers build the tag inside the third argument. The tag is passed by reference, so SetTag sees
// the finished value whatever order the arguments are evaluated in. A non-zero build result is
// returned and nothing is stored.
int16_t StoreTag(RavZTiffExifIFD* ifd, RavZTiffExifTag& tag, int16_t built) {
  return built != 0 ? built : ifd->SetTag(tag);
}

// Codes 0 to 3 are the three-colour patterns and 4 to 11 the four-colour ones; the getters below
// split at 4.
bool CfaCode(int32_t code) { return code >= 0 && code <= 11; }

}  // namespace

// --- Write info ---------------------------------------------------------------------------------

RavZTiffExifDNGWriteInfo::RavZTiffExifDNGWriteInfo() {
  if (m_blackLevels.Alloc(2, true) != nullptr) {
    *m_blackLevels.GetAt(0) = 0;
    *m_blackLevels.GetAt(1) = 0;
  }
  SetAsShotWhiteXY();
}

// Takes two chromaticity coordinates, x then y. Null selects the white point of sRGB instead, so
// the member always holds a usable default after construction.
void RavZTiffExifDNGWriteInfo::SetAsShotWhiteXY(const double* xy) {
  if (xy != nullptr) {
    m_asShotWhiteXY[0] = xy[0];
    m_asShotWhiteXY[1] = xy[1];
    return;
  }
  RavZVector2 primaries[3];
  RavZVector2 white;
  RavZColorCIE::GetSRGBPrimaries(primaries, &white);
  m_asShotWhiteXY[0] = white.x;
  m_asShotWhiteXY[1] = white.y;
}

// Only four-colour patterns need this list, so codes 0 to 3 give -1. In DNG plane codes the order
// is green, magenta, cyan, yellow, and the rows of the four-plane colour matrix have to follow the
// same order.
int16_t RavZTiffExifDNGWriteInfo::GetCFAPlaneColor(RavZBufferINT8U& out) const {
  if (m_cfaCode < 4 || m_cfaCode > 11) return -1;
  if (out.Alloc(4, true) == nullptr) return -1;
  const uint8_t colours[4] = {1, 4, 3, 5};
  std::memcpy(out.GetAt(0), colours, 4);
  return 0;
}

// Writes the transpose of the input: output row r, column c comes from matrix[3 * c + r]. For
// example, output entry 5 (row 1, column 2) is matrix[7]. A caller that supplies an already
// transposed matrix would get the colours mixed.
int16_t RavZTiffExifDNGWriteInfo::MakeBayerColorMatrix(RavZBufferRavZTiffExifSrational& out, const double matrix[9]) {
  if (out.Alloc(9, true) == nullptr) return -1;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.GetAt(3 * r + c)->SetDouble(matrix[3 * c + r]);
  }
  return 0;
}

// Derives a 4 x 3 matrix from the two fixed matrices: each is transposed, multiplied by the
// sRGB-to-XYZ matrix and inverted, and four columns of the two inverses become the rows.
// Everything that can fail in the arithmetic runs before the allocation, so out is unchanged when
// a matrix has no inverse.
int16_t RavZTiffExifDNGWriteInfo::MakeCMYGColorMatrix(RavZBufferRavZTiffExifSrational& out) {
  RavZVector2 primaries[3];
  RavZVector2 white;
  if (RavZColorCIE::GetSRGBPrimaries(primaries, &white) != 0) return -1;
  RavZMatrix3 n;
  if (RavZColorCIE::MakeRGBToXYZMatrix(&n, primaries, white, false) != 0) return -1;
  RavZMatrix3 a;
  RavZMatrix3 b;
  if (Product(FromRows(kP).Transpose(), n).Inverse(&a) != 0) return -1;
  if (Product(FromRows(kQ).Transpose(), n).Inverse(&b) != 0) return -1;
  if (out.Alloc(12, true) == nullptr) return -1;
  // Four rows of three: column 1 of B, column 0 of B, column 1 of A, column 2 of A.
  const RavZMatrix3* sources[4] = {&b, &b, &a, &a};
  // Pairs with sources by index: row k is column columns[k] of *sources[k]. Row 0, entries 0 to 2,
  // is therefore b.m[0][1], b.m[1][1], b.m[2][1]. Changing the order here means changing
  // GetCFAPlaneColor too.
  const int columns[4] = {1, 0, 1, 2};
  for (int k = 0; k < 4; ++k) {
    for (int r = 0; r < 3; ++r) out.GetAt(3 * k + r)->SetDouble(sources[k]->m[r][columns[k]]);
  }
  return 0;
}

// Four-colour patterns ignore m_colorMatrix1 and use the derived matrix, so for them
// GetColorMatrix1 and GetColorMatrix2 give the same twelve values. Three-colour patterns give
// nine.
int16_t RavZTiffExifDNGWriteInfo::GetColorMatrix1(RavZBufferRavZTiffExifSrational& out) const {
  if (!CfaCode(m_cfaCode)) return -1;
  return m_cfaCode >= 4 ? MakeCMYGColorMatrix(out) : MakeBayerColorMatrix(out, m_colorMatrix1);
}

int16_t RavZTiffExifDNGWriteInfo::GetColorMatrix2(RavZBufferRavZTiffExifSrational& out) const {
  if (!CfaCode(m_cfaCode)) return -1;
  return m_cfaCode >= 4 ? MakeCMYGColorMatrix(out) : MakeBayerColorMatrix(out, m_colorMatrix2);
}

// One factor for each colour plane: four ones for codes 4 to 11, and the three stored factors for
// codes 0 to 3.
int16_t RavZTiffExifDNGWriteInfo::GetAnalogBalance(RavZBufferRavZTiffExifRational& out) const {
  if (!CfaCode(m_cfaCode)) return -1;
  if (m_cfaCode >= 4) return Fill(out, {1.0, 1.0, 1.0, 1.0});
  return Fill(out, {m_analogBalance[0], m_analogBalance[1], m_analogBalance[2]});
}

// Fails with -1 when no neutral was set or the pattern has four colours, as only three components
// are stored. The export takes that failure as the signal to write the white point instead.
int16_t RavZTiffExifDNGWriteInfo::GetAsShotNeutral(RavZBufferRavZTiffExifRational& out) const {
  if (!m_asShotNeutralValid || m_cfaCode < 0 || m_cfaCode > 3) return -1;
  return Fill(out, {m_asShotNeutral[0], m_asShotNeutral[1], m_asShotNeutral[2]});
}

int16_t RavZTiffExifDNGWriteInfo::GetAsShotWhiteXY(RavZBufferRavZTiffExifRational& out) const {
  return Fill(out, {m_asShotWhiteXY[0], m_asShotWhiteXY[1]});
}

// The stored exposure is written half a stop lower: 0 becomes -0.5 and 0.5 becomes 0. The export's
// fallback of -5/10 equals the result for a stored 0.
int16_t RavZTiffExifDNGWriteInfo::GetBaselineExposure(RavZBufferRavZTiffExifSrational& out) const {
  return Fill(out, {m_baselineExposure - 0.5});
}

// --- Reader class ----------------------------------------------------------------------------------

RavZTiffExifDNG::RavZTiffExifDNG() {
  SetFileTypeCode(RAVZ_FILETYPE_DNG);
  SetAutoAttachMakerNote(true);
}

RavZTiffExifDNG::RavZTiffExifDNG(const RavZTiffExifDNG& other) : RavZTiffExif(other) {}

// Returns a new object that the caller owns, or null when copying throws; no exception leaves this
// method.
RavZTiffExif* RavZTiffExifDNG::Dup() const {
  try {
    return new RavZTiffExifDNG(*this);
  } catch (...) {
    return nullptr;
  }
}

// Maps the EXIF colour space to a small code: 1 (sRGB) stays 1, 65535 (uncalibrated) becomes 2,
// and everything else, a missing tag included, becomes -1.
int32_t RavZTiffExifDNG::GetExifColorSpace() {
  const int32_t v = GetColorSpace();
  return v == 1 ? 1 : v == 65535 ? 2 : -1;
}

// Moves the original date from IFD0 to the EXIF IFD. A date already in the EXIF IFD wins, and the
// one in IFD0 is then simply dropped. If storing it fails, the method returns before the delete,
// so the date is not lost.
int16_t RavZTiffExifDNG::NormalizeTags() {
  RavZTiffExifTag date;
  if (GetTag(&date, 0, kTagDateTimeOriginal, nullptr) != 0) return 0;
  if (GetExifTag(nullptr, 0, kTagDateTimeOriginal, nullptr) != 0) {
    const int16_t st = SetExifTag(date, 0);
    if (st != 0) return st;
  }
  return DeleteTag(0, kTagDateTimeOriginal);
}

// Looks for a known note at the start of the private data and attaches a parser for it. Data that
// is too short or not recognised is no error and returns 0, whereas a missing tag returns the
// status of GetTag.
int16_t RavZTiffExifDNG::AttachMakerNote(RavZStorage* storage) {
  RavZTiffExifTag tag;
  int16_t st = GetTag(&tag, 0, kTagPrivateData, nullptr);
  if (st != 0) return st;
  RavZBufferINT8U data;
  st = tag.GetBYTE(data);
  // The data may be typed BYTE or UNDEFINED. When neither works, the status of the BYTE attempt is
  // the one reported.
  if (st != 0 && tag.GetUNDEFINED(data) != 0) return st;
  if (data.GetValidCount() < 10) return 0;
  const PrivateSignature* match = nullptr;
  for (const PrivateSignature& s : kSignatures) {
    if (std::memcmp(data.GetAt(0), s.bytes, 10) == 0) {
      match = &s;
      break;
    }
  }
  if (match == nullptr) return 0;
  // Set before the parser is created, so the type code stays on this object even when no creator
  // is registered or a later step fails.
  SetMakerNoteTypeCode(match->typeCode);
  // The maker-note library fills the Korvel row at start-up; until then
  // nothing is attached.
  const RavZMakerNoteCreator creator = RavZMakerNoteFactoryGetCreator(RavZMakerNoteRow::Korvel);
  if (creator == nullptr) return 0;
  RavZTiffExifWithMakerNote* parser = creator(*this);
  if (parser == nullptr) return -1;
  RavZObjContainer<RavZTiffExif> holder(parser);
  const int32_t e = parser->CheckMakerNoteHeader(data.GetAt(0), data.GetValidCount());
  // The note IFD's entry count must lie inside the private data.
  if (e < 0 || e == RAVZ_MAKERNOTE_NO_IFD || static_cast<int64_t>(e) + 2 > data.GetValidCount()) return -1;
  const int32_t base = parser->GetMakerNoteOffsetBase(GetTiffBaseOffset(), tag.GetValuePosition());
  // File position of the note's IFD: TIFF base, plus position of the tag's value, plus header
  // length. With base 12, value position 1000 and header 10 the seek goes to 1022. The base is
  // widened through uint32_t so that one above 2 GB, held as a negative int32_t, is not
  // sign-extended.
  const uint64_t at = static_cast<uint64_t>(static_cast<uint32_t>(GetTiffBaseOffset())) + tag.GetValuePosition() +
                      static_cast<uint64_t>(e);
  st = RavZTiffExifIFD::SeekAbsolute(storage, at);
  if (st != 0) return st;
  st = parser->ReadMakerNoteIFD(storage, parser->GetMakerNoteByteOrder(), base, false, 0, true);
  if (st != 0) return st;
  return SetMakerNoteObject(holder);
}

// Reads the tags from the current position, then insists on what marks a DNG: a version tag of
// type BYTE and a camera model in ASCII. Their values are not used further; only their presence
// and type count. On success *end, if wanted, receives the data end relative to the starting
// position; on failure it is left alone.
int16_t RavZTiffExifDNG::ReadWithPrivateData(RavZStorage* storage, int64_t* end) {
  if (storage == nullptr) return -1;
  const LONG q = storage->GetPosition();
  if (q < 0) return -1;
  int16_t st = Read(storage);
  if (st != 0) return st;
  RavZTiffExifTag tag;
  st = GetTag(&tag, 0, 50706, nullptr);
  RavZBufferINT8U version;
  if (st == 0) st = tag.GetBYTE(version);
  if (st != 0) return st;
  st = GetTag(&tag, 0, 50708, nullptr);
  RavZString model;
  if (st == 0) st = tag.GetASCII(model);
  if (st != 0) return st;
  int64_t dataEnd = 0;
  st = GetDataEndOffset(dataEnd);
  if (st != 0) return st;
  // One byte read at the last referenced position proves the file holds
  // it.  The end reported is rounded up to even; the probe is the data's own
  // last byte, so a file whose data ends on its last, odd-numbered byte reads.
  const int64_t last = static_cast<int64_t>(q) + dataEnd - 1;
  // Rounded only after last is computed. With a start of 100 and a data end of 2001, the byte at
  // 2100 is probed and 2002 is reported; rounding first would probe 2101, which may lie beyond the
  // file.
  dataEnd += dataEnd & 1;
  if (last < 0 || last > RAVZ_STG_MAX) return -1;
  st = RavZStorage::SeekTo(storage, static_cast<LONG>(last), RAVZ_SEEK_SET);
  BYTE probe = 0;
  if (st == 0) st = storage->ReadByte(probe);
  if (st != 0) return st;
  if (end != nullptr) *end = dataEnd;
  return 0;
}

// Finds the full-resolution image, meaning the first IFD whose tag 254 is absent or 0, trying IFD0
// before the sub-IFDs. The answer comes from that IFD alone: 32803 (colour-filter array) or 34892
// (linear raw), and -1 for any other value, without searching on.
int32_t RavZTiffExifDNG::GetRawPhotometricInterpretation() const {
  auto raw = [](const RavZTiffExifIFD* ifd) -> int32_t {
    int32_t kind = 0;
    if (ifd->GetTagLong(kind, 254) == 0 && kind != 0) return 0;
    int32_t photometric = -1;
    ifd->GetTagLong(photometric, 262);
    return photometric == 32803 || photometric == 34892 ? photometric : -1;
  };
  if (const RavZTiffExifIFD* ifd0 = ListAt(RAVZ_IFDLIST_MAIN, 0)) {
    int32_t kind = 0;
    if (ifd0->GetTagLong(kind, 254) != 0 || kind == 0) return raw(ifd0);
  }
  for (int32_t n = 0; n < ListCount(RAVZ_IFDLIST_SUB); ++n) {
    const RavZTiffExifIFD* sub = ListAt(RAVZ_IFDLIST_SUB, n);
    int32_t kind = 0;
    if (sub->GetTagLong(kind, 254) != 0 || kind == 0) return raw(sub);
  }
  return -1;
}

// Returns 0 for a match and -1 otherwise, so the result must not be used as a boolean. Eight
// bytes, a full TIFF header, are required, but only the byte-order mark and the number 42 are
// compared, not the offset of the first IFD.
int16_t RavZTiffExifDNG::IsTiffHeader(const RavZBufferINT8U& bytes) {
  if (bytes.GetValidCount() < 8) return -1;
  const uint8_t* b = bytes.GetAt(0);
  const bool little = b[0] == 0x49 && b[1] == 0x49 && b[2] == 0x2A && b[3] == 0x00;
  const bool big = b[0] == 0x4D && b[1] == 0x4D && b[2] == 0x00 && b[3] == 0x2A;
  return little || big ? int16_t{0} : int16_t{-1};
}

// --- DNG export --------------------------------------------------------------------------------------

RavZTiffExif* RavZTiffExif::CreateExportExifForDng(int32_t width, int32_t height, int32_t bitsPerSample,
                                                   int32_t samplesPerPixel, const _RAVZPIXEL48* black,
                                                   const _RAVZPIXEL48* white, int32_t xResolution,
                                                   int32_t yResolution, int32_t thumbnailWidth,
                                                   int32_t thumbnailHeight, const RavZBufferINT8U* thumbnail,
                                                   bool thumbnailIsJpeg, bool photographic, int32_t exifVersion,
                                                   const RavZTiffExifDNGWriteInfo* info,
                                                   const RavZTagNumberList* keep) {
  // Both pixels are needed for the black and white levels below, so a null one ends the export at
  // once.
  if (black == nullptr || white == nullptr) return nullptr;
  // The unique_ptr owns the new object until the release at the end, so each early return frees
  // it.
  std::unique_ptr<RavZTiffExif> r(CreateExportExif(width, height, bitsPerSample, samplesPerPixel, black, white,
                                                   xResolution, yResolution, thumbnailWidth, thumbnailHeight,
                                                   thumbnail, thumbnailIsJpeg, photographic, 1, exifVersion, false,
                                                   keep));
  if (!r) return nullptr;
  const RavZTiffExifDNGWriteInfo defaults;
  const RavZTiffExifDNGWriteInfo& w = info != nullptr ? *info : defaults;
  // A negative size means that of this object's own first image, or 0 if that is missing. The
  // resulting height must later match the number of strips.
  if (width < 0) {
    width = GetImageWidth(0);
    if (width == RAVZ_EXIF_MISSING || width < 0) width = 0;
  }
  if (height < 0) {
    height = GetImageLength(0);
    if (height == RAVZ_EXIF_MISSING || height < 0) height = 0;
  }
  int32_t samples = r->GetSamplesPerPixel(0);
  if (samples == RAVZ_EXIF_MISSING || samples <= 0) samples = 3;
  // The export leaves out an IFD1 without a thumbnail behind it; the DNG's
  // IFD0 still comes from there, then empty.
  if (r->GetIFDCount() == 1 && GetIFDCount() >= 2 && r->InsertIFD(RavZTiffExifIFD(), -1) != 0) return nullptr;
  if (r->GetIFDCount() < 2) return nullptr;

  // The thumbnail becomes IFD0 and the main image sub-IFD 0.
  RavZTiffExifIFD image;
  RavZTiffExifIFD thumbIfd;
  // Both IFDs are copied out before the list changes, because SetIFD overwrites the main image's
  // place with the thumbnail's IFD.
  if (r->GetIFD(image, 0) != 0 || r->GetIFD(thumbIfd, 1) != 0) return nullptr;
  if (r->DeleteIFD(1) != 0 || r->SetIFD(thumbIfd, 0) != 0 || r->InsertSubIFD(image, 0) != 0) return nullptr;
  r->m_ifd0ImagePresent = true;
  r->m_ifd0ImageIsJpeg = thumbnailIsJpeg;
  r->m_ifd0ImageWidth = thumbnailWidth;
  r->m_ifd0ImageRows = thumbnailHeight;
  if (thumbnail != nullptr) {
    r->m_ifd0Image.Assign(*thumbnail);
  } else {
    r->m_ifd0Image.Free();
  }
  r->SetJpegThumbnail(nullptr, 0, 0);
  r->SetRawThumbnail(nullptr, 0, 0, 0, 0);
  r->SetThumbnailFlag(false);

  // Fetched only after the swap above; earlier pointers would refer to the old arrangement.
  RavZTiffExifIFD* ifd0 = r->ListAt(RAVZ_IFDLIST_MAIN, 0);
  RavZTiffExifIFD* sub0 = r->ListAt(RAVZ_IFDLIST_SUB, 0);
  RavZString model;
  // Takes a tag out of the raw sub-IFD and puts it in IFD0. With onlyWhenAbsent set, a tag IFD0
  // already has is kept and the sub-IFD's one is discarded; without it, the image's value is
  // stored in IFD0 regardless.
  auto move = [&](uint16_t number, bool onlyWhenAbsent) {
    RavZTiffExifTag tag;
    if (sub0->FindTag(&tag, number, nullptr) != 0) return;
    if (!onlyWhenAbsent || ifd0->FindTagPointer(number) == nullptr) ifd0->SetTag(tag);
    sub0->DeleteTag(number);
  };
  for (uint16_t number : {271, 272, 305, 306, 274}) move(number, false);
  // The side records (IPTC, image resources, ICC profile) describe the file
  // and the preview of IFD0: they go there, once (the writer stores the
  // IPTC record and the profile in IFD0 all the same), and the raw sub-IFD,
  // whose samples no profile describes, keeps none.
  for (uint16_t number : {33723, 34377, 34675}) move(number, true);
  // The image's own DNG identity and private data go with the IFD0 tags;
  // the tags this export sets in IFD0 would conflict in the raw sub-IFD.
  move(50708, true);
  move(50709, true);
  move(50740, false);
  move(50741, false);
  for (uint16_t number : {50706, 50707, 50708, 50709, 50721, 50722, 50727, 50728, 50729, 50730, 50778, 50779})
    sub0->DeleteTag(number);
  sub0->DeleteTag(34665);
  RavZTiffExifTag modelTag;
  if (ifd0->FindTag(&modelTag, 272, nullptr) == 0 && modelTag.GetASCII(model) == 0) {
    // Trailing spaces are cut, so "AB  " becomes "AB". A name made only of spaces becomes empty,
    // and then 50708 and 50709 are not written from it.
    std::string text(static_cast<const char*>(model));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    model = text.c_str();
  }

  // One tag object is reused for every entry. Where the result of StoreTag is ignored, a tag that
  // fails is left out and the export goes on; the plane colours, colour matrices and analog
  // balance are checked and end it.
  RavZTiffExifTag tag;
  // Marks IFD0 as a reduced preview and sub-IFD 0, on the next line, as the full image.
  // GetRawPhotometricInterpretation relies on these values to skip IFD0 and find the raw data.
  StoreTag(ifd0, tag, tag.SetLONGValue(254, 1));
  StoreTag(sub0, tag, tag.SetLONGValue(254, 0));
  StoreTag(sub0, tag, tag.SetSHORTValue(262, w.m_photometric));
  const uint16_t twoByTwo[2] = {2, 2};
  StoreTag(sub0, tag, tag.SetSHORT(33421, twoByTwo, 2));
  uint8_t pattern[4];
  if (CFAPatternFromCode(w.m_cfaCode, pattern) != 0) return nullptr;
  StoreTag(sub0, tag, tag.SetBYTE(33422, pattern, 4));
  const uint8_t version[4] = {1, 1, 0, 0};
  StoreTag(ifd0, tag, tag.SetBYTE(50706, version, 4));
  StoreTag(ifd0, tag, tag.SetBYTE(50707, version, 4));
  // Without a model name, IFD0 keeps whatever 50708 and 50709 were moved over from the image.
  if (model.GetLength() > 0) {
    StoreTag(ifd0, tag, tag.SetASCIIFromString(50708, model));
    StoreTag(ifd0, tag, tag.SetASCIIFromString(50709, model));
  }
  if (w.m_cfaCode >= 4) {
    RavZBufferINT8U planes;
    if (w.GetCFAPlaneColor(planes) != 0 || StoreTag(sub0, tag, tag.SetBYTE(50710, planes)) != 0) return nullptr;
  }
  StoreTag(sub0, tag, tag.SetSHORTValue(50711, static_cast<uint16_t>(w.m_cfaLayout)));
  const uint16_t rows = w.m_blackLevelRepeatGiven ? w.m_blackLevelRepeatRows : 1;
  const uint16_t columns = w.m_blackLevelRepeatGiven ? w.m_blackLevelRepeatColumns : 1;
  const uint16_t repeat[2] = {rows, columns};
  StoreTag(sub0, tag, tag.SetSHORT(50713, repeat, 2));
  if (w.m_blackLevelsGiven) {
    StoreTag(sub0, tag, tag.SetSHORT(50714, w.m_blackLevels));
  } else {
    // One level for each sample in each cell of the repeat pattern: a 2 x 2 repeat with 3 samples
    // needs 12. The product is formed in 64 bits and bounded before it sizes the vector.
    const int64_t count = static_cast<int64_t>(rows) * columns * samples;
    if (count <= 0 || count > 0xFFFFFF) return nullptr;
    std::vector<uint16_t> levels(static_cast<size_t>(count));
    // Three samples take the channels in the order 2, 1, 0. For any other sample count a single
    // level must serve all channels, so the largest black is used: 64, 60 and 62 give 64. The
    // white level below uses the smallest for the same reason, which keeps every channel within
    // its own range.
    const uint16_t largest = std::max({black->ch[0], black->ch[1], black->ch[2]});
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = samples == 3 ? black->ch[2 - i % 3] : largest;
    StoreTag(sub0, tag, tag.SetSHORT(50714, levels.data(), static_cast<int32_t>(count)));
  }
  {
    std::vector<uint16_t> levels(static_cast<size_t>(samples));
    const uint16_t smallest = std::min({white->ch[0], white->ch[1], white->ch[2]});
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = samples == 3 ? white->ch[2 - i] : smallest;
    StoreTag(sub0, tag, tag.SetSHORT(50717, levels.data(), samples));
  }
  RavZBufferRavZTiffExifRational rationals;
  // Layout 1 is a rectangular grid with square scaling. The other layouts get 3024/2128 and
  // 3024/4256, about 1.42 and 0.71. Multiplied by the best-quality scale 4256/3024 they come to
  // exactly 2 and 1, so the three fractions must be changed together.
  if (w.m_cfaLayout == 1) {
    Fill(rationals, {1.0, 1.0});
  } else if (rationals.Alloc(2, true) != nullptr) {
    *rationals.GetAt(0) = {3024, 2128};
    *rationals.GetAt(1) = {3024, 4256};
  }
  StoreTag(sub0, tag, tag.SetRATIONAL(50718, rationals));
  if (w.m_cfaLayout != 1) StoreTag(sub0, tag, tag.SetRATIONALValue(50780, 4256, 3024));
  StoreTag(sub0, tag, tag.SetSHORT(50719, w.m_defaultCropOrigin, 2));
  // A zero in either direction means no crop was chosen, and the full image size is written. That
  // size goes out as LONG, since a side may exceed the 65535 a SHORT can hold.
  if (w.m_defaultCropSize[0] == 0 || w.m_defaultCropSize[1] == 0) {
    const uint32_t size[2] = {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    StoreTag(sub0, tag, tag.SetLONG(50720, size, 2));
  } else {
    StoreTag(sub0, tag, tag.SetSHORT(50720, w.m_defaultCropSize, 2));
  }

  RavZBufferRavZTiffExifSrational matrix;
  if (w.GetColorMatrix1(matrix) != 0 || StoreTag(ifd0, tag, tag.SetSRATIONAL(50721, matrix)) != 0) return nullptr;
  if (w.GetColorMatrix2(matrix) != 0 || StoreTag(ifd0, tag, tag.SetSRATIONAL(50722, matrix)) != 0) return nullptr;
  if (w.GetAnalogBalance(rationals) != 0 || StoreTag(ifd0, tag, tag.SetRATIONAL(50727, rationals)) != 0)
    return nullptr;
  // Writes either the neutral or the white point, never both.
  if (w.GetAsShotNeutral(rationals) == 0) {
    StoreTag(ifd0, tag, tag.SetRATIONAL(50728, rationals));
  } else if (w.GetAsShotWhiteXY(rationals) == 0) {
    StoreTag(ifd0, tag, tag.SetRATIONAL(50729, rationals));
  }
  RavZBufferRavZTiffExifSrational exposure;
  if (w.GetBaselineExposure(exposure) == 0) {
    StoreTag(ifd0, tag, tag.SetSRATIONAL(50730, exposure));
  } else {
    StoreTag(ifd0, tag, tag.SetSRATIONALValue(50730, -5, 10));
  }
  StoreTag(ifd0, tag, tag.SetSHORTValue(50778, static_cast<uint16_t>(w.m_illuminant1)));
  StoreTag(ifd0, tag, tag.SetSHORTValue(50779, static_cast<uint16_t>(w.m_illuminant2)));

  // This object's extra preview is copied in as sub-IFD 1 and described as 8-bit, three-sample
  // YCbCr in JPEG compression. It is stored as one strip covering all rows, whose byte count is
  // the size of m_extraSubIFDBytes, so the older JPEG pointer tags 513 and 514 are removed.
  if (HasExtraSubIFD()) {
    if (r->InsertSubIFD(m_extraSubIFDRecord, 1) != 0) return nullptr;
    RavZTiffExifIFD* preview = r->ListAt(RAVZ_IFDLIST_SUB, 1);
    StoreTag(preview, tag, tag.SetLONGValue(254, 1));
    StoreTag(preview, tag, tag.SetSHORTValue(259, 7));
    StoreTag(preview, tag, tag.SetSHORTValue(262, 6));
    const uint16_t bits[3] = {8, 8, 8};
    StoreTag(preview, tag, tag.SetSHORT(258, bits, 3));
    StoreTag(preview, tag, tag.SetSHORTValue(277, 3));
    preview->DeleteTag(513);
    preview->DeleteTag(514);
    int32_t length = preview->GetImageLength();
    StoreTag(preview, tag, tag.SetLONGValue(278, static_cast<uint32_t>(length)));
    StoreTag(preview, tag, tag.SetLONGValue(273, 0));
    StoreTag(preview, tag, tag.SetLONGValue(279, static_cast<uint32_t>(m_extraSubIFDBytes.GetValidCount())));
  }

  RavZBufferINT32U counts;
  // The raw image must be laid out with one strip per row: a height of 3000 requires exactly 3000
  // byte counts, otherwise no export is returned.
  if (sub0->GetStripByteCounts(counts) != 0 || counts.GetValidCount() != height) return nullptr;
  // Must follow the last tag change. The size returned here is where the raw strips begin, and a
  // tag added afterwards would move the data away from its offsets. A size below 8 could not even
  // hold the TIFF header.
  const int64_t size = r->PrepareWrite();
  if (size < 8 || !r->SetStripOffsetsAfter(size, RAVZ_IFDLIST_SUB, 0)) return nullptr;
  // Ownership passes to the caller.
  return r.release();
}

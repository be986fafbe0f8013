/*
 * Reads the metadata of a JPEG or TIFF file into lists of IFDs, one list for each kind, together
 * with the thumbnail, ICC, XMP and IPTC data. Read tells the two formats apart by the first two
 * bytes; a JPEG's segments are searched for the Exif block, and from there both formats share the
 * same IFD reading. The main chain comes first, because the Exif, interoperability, sub and GPS
 * IFDs are reached through tags of IFDs already listed. IFD offsets count from m_tiffBase, and one
 * budget bounds the work. A damaged secondary IFD is counted and left out, while a failing first
 * IFD ends the read.
 */
#include "RavZ/tiffexif/RavZTiffExif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <unordered_set>

#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "RavZ/tiffexif/RavZPSImageResource.h"

namespace {

constexpr uint16_t kTagExifPointer = 34665;
constexpr uint16_t kTagInteropPointer = 40965;
constexpr uint16_t kTagSubIFDs = 330;
constexpr uint16_t kTagGPSPointer = 34853;
constexpr uint16_t kTagICCProfile = 34675;
constexpr uint16_t kTagImageResources = 34377;
constexpr uint16_t kTagUserComment = 37510;

// Fill bytes (FF) allowed before a JPEG marker.
constexpr int kMaxFillBytes = 64;

// The namespace identifier that opens an XMP APP1 payload, with its zero byte.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t kXmpSignatureSize = sizeof(kXmpSignature);  // 29 with the zero
constexpr char kIccSignature[] = "ICC_PROFILE";                 // 12 with the zero
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";         // 14 with the zero

int16_t SeekAbsolute(RavZStorage* storage, uint64_t position) {
  return RavZTiffExifIFD::SeekAbsolute(storage, position);
}

// A negative size counts as zero. The budgets taken from it are then zero too, so the first IFD
// read fails.
uint64_t StorageSize(RavZStorage* storage) {
  const LONG size = storage->GetSize();
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// One ICC chunk of an APP2 segment with its sequence number and count.
struct IccChunk {
  uint8_t sequence = 0;
  uint8_t count = 0;
  std::vector<uint8_t> bytes;
};

// The header numbers of structures laid out as classic TIFF (4-byte
// offsets, 12-byte entries): 42, and the raw variants that keep that layout
// under a number of their own (Olympus "IIRO"/"MMOR" and "IIRS", Panasonic
// 0x55).  Any other number, BigTIFF's 43 (8-byte offsets) first of all, is
// not a structure these IFD reads can take: its bytes would read as bogus
// entries.
bool IsClassicTiffMagic(uint16_t magic) {
  return magic == 42 || magic == 0x4F52 || magic == 0x5352 || magic == 0x55;
}

// The tags that RemoveDngTags deletes. Each number is looked up on its own, so their order does
// not matter.
const int32_t kDngTags[] = {50706, 50707, 50708, 50709, 50710, 50711, 50712, 50713, 50714, 50715, 50716, 50717,
                            50718, 50780, 50719, 50720, 50778, 50779, 50721, 50722, 50723, 50724, 50725, 50726,
                            50727, 50728, 50729, 50730, 50731, 50732, 50733, 50734, 50735, 50736, 50737, 50738,
                            50740, 50741, 50739, 50781, 50827, 50828, 50829, 50830, 50831, 50832, 50833, 50834};

}  // namespace

// --- Construction and copying ---------------------------------------------------------

RavZTiffExif::RavZTiffExif() = default;

// Unlike Copy, this keeps the two type codes of the source. The lens specification is not taken
// over but starts at zero.
RavZTiffExif::RavZTiffExif(const RavZTiffExif& other)
    : RavZTiffExifBasicFunctions(), RavZTiffExifTypeDefine(), RavZStorageTools(), RavZObjContents(other) {
  CopyFields(other);
  m_fileTypeCode = other.m_fileTypeCode;
  m_makerNoteTypeCode = other.m_makerNoteTypeCode;
  for (double& v : m_lensSpecification) v = 0.0;
}

RavZTiffExif::~RavZTiffExif() {
  delete m_iptcRecord;
  m_iptcRecord = nullptr;
}

// Shared by the copy constructor and Copy. The two type codes and the lens specification are left
// out, since the callers treat them differently. The IFDs and the IPTC record are duplicated, so
// the two objects can be changed and destroyed independently in these.
void RavZTiffExif::CopyFields(const RavZTiffExif& other) {
  m_ifd0ImagePresent = other.m_ifd0ImagePresent;
  m_ifd0ImageIsJpeg = other.m_ifd0ImageIsJpeg;
  m_ifd0ImageWidth = other.m_ifd0ImageWidth;
  m_ifd0ImageRows = other.m_ifd0ImageRows;
  m_ifd0Image.Assign(other.m_ifd0Image);
  m_readThumbnail = other.m_readThumbnail;
  m_thumbnailIsJpeg = other.m_thumbnailIsJpeg;
  m_rawThumbnailWidth = other.m_rawThumbnailWidth;
  m_rawThumbnailHeight = other.m_rawThumbnailHeight;
  m_thumbnail.Assign(other.m_thumbnail);
  // The old record goes before the new one is cloned. If other were this same object, the clone
  // would be made from a deleted record, which is why Copy returns early for itself.
  delete m_iptcRecord;
  m_iptcRecord = other.m_iptcRecord ? other.m_iptcRecord->Clone() : nullptr;
  m_iptcAsLong = other.m_iptcAsLong;
  m_icc.Assign(other.m_icc);
  m_xmp.Assign(other.m_xmp);
  m_tagNameTable = other.m_tagNameTable;
  m_bigEndian = other.m_bigEndian;
  m_tiffSource = other.m_tiffSource;
  m_tiffMagic = other.m_tiffMagic;
  m_jpegStart = other.m_jpegStart;
  m_exifSegmentPosition = other.m_exifSegmentPosition;
  m_exifSegmentSize = other.m_exifSegmentSize;
  for (int kind = 0; kind < 5; ++kind) {
    // The list is built aside and moved in when complete, so an exception while copying an IFD
    // leaves the present list of this kind whole.
    IFDList copy;
    copy.reserve(other.m_lists[kind].size());
    for (const auto& ifd : other.m_lists[kind]) copy.push_back(std::make_unique<RavZTiffExifIFD>(*ifd));
    m_lists[kind] = std::move(copy);
    m_droppedIFDs[kind] = other.m_droppedIFDs[kind];
  }
  m_droppedEntries = other.m_droppedEntries;
  m_droppedSideRecords = other.m_droppedSideRecords;
  m_makerNoteDropped = other.m_makerNoteDropped;
  m_tiffBase = other.m_tiffBase;
  m_colorMatch.Assign(other.m_colorMatch);
  m_readInterop = other.m_readInterop;
  m_readSubIFD = other.m_readSubIFD;
  m_extraSubIFD = other.m_extraSubIFD;
  m_extraSubIFDBytes.Assign(other.m_extraSubIFDBytes);
  m_extraSubIFDRecord = other.m_extraSubIFDRecord;
  m_makerNote = other.m_makerNote;
  m_autoAttach = other.m_autoAttach;
  m_jpegFrameWidth = other.m_jpegFrameWidth;
  m_jpegFrameHeight = other.m_jpegFrameHeight;
}

int16_t RavZTiffExif::Copy(const RavZTiffExif& other) {
  if (this == &other) return 0;
  CopyFields(other);
  // With -1 the next Read works out the file type again; any other code would be kept.
  m_fileTypeCode = -1;
  m_makerNoteTypeCode = -1;
  return 0;
}

// The caller owns the result. An exception during the copy, such as a failed allocation, becomes
// null.
RavZTiffExif* RavZTiffExif::Dup() const {
  try {
    return new RavZTiffExif(*this);
  } catch (...) {
    return nullptr;
  }
}

// --- Small virtual operations ---------------------------------------------------------

int16_t RavZTiffExif::EmitDumpText(const char* text, RavZTiffExifTextCallback callback, void* context) {
  return callback ? callback(text, context) : int16_t{0};
}

// Hook for derived classes, called with the storage at the start of the payload. An override may
// stop reading anywhere, because ReadJpegSegments seeks to the end of the segment afterwards.
int16_t RavZTiffExif::ReadAPP3Segment(RavZStorage* /*storage*/, const uint8_t /*markerAndLength*/[4]) { return 0; }

// Hook for derived classes. ReadListIFD calls it while the new IFD is still empty, so that an
// override can prepare the IFD before its entries are read.
void RavZTiffExif::CollectSkippedTags(RavZTiffExifIFD& /*ifd*/, int32_t /*index*/, int32_t /*listKind*/) {}

const char* RavZTiffExif::ClassTypeName(int32_t code) {
  switch (code) {
    case 0:
      return "Base";
    case 10:
      return "WithMakerNote";
    case 20:
      return "Olympus";
    case 30:
      return "Korvel";
    case 40:
      return "Mamiya";
    case 50:
      return "Nikon";
    case 60:
      return "Minolta";
    case 70:
      return "Fuji";
    case 80:
      return "Canon";
    case 90:
      return "Epson";
    case 100:
      return "Kodak";
    case 110:
      return "Panasonic";
    case 120:
      return "Sony";
    case 121:
      return "Sony ARW";
    case 122:
      return "Phase One";
    case 130:
      return "DNG";
    case 300:
      return "RAV";
    default:
      return "UNKNOWN";
  }
}

const char* RavZTiffExif::GetClassTypeName() const { return ClassTypeName(GetClassType()); }

int16_t RavZTiffExif::SetThumbnailFlag(bool flag) {
  m_readThumbnail = flag;
  return 0;
}

// The thumbnail is described by the second main IFD, so deleting that IFD makes the thumbnail
// count as absent even though its bytes are still held.
bool RavZTiffExif::HasThumbnail() const {
  return ListCount(RAVZ_IFDLIST_MAIN) >= 2 && m_readThumbnail && m_thumbnail.GetValidCount() > 0;
}
bool RavZTiffExif::IsJpegThumbnail() const { return HasThumbnail() && m_thumbnailIsJpeg; }
bool RavZTiffExif::IsRawThumbnail() const { return HasThumbnail() && !m_thumbnailIsJpeg; }

// The result is a copy that the caller must delete; changing it does not change this object.
RavZIptcRecord* RavZTiffExif::GetIptcRecord() const { return m_iptcRecord ? m_iptcRecord->Clone() : nullptr; }

// Keeps a copy, so the caller still owns record. It must not be the record held here, because that
// one is deleted before the copy is made. Null just removes the held record.
int16_t RavZTiffExif::SetIptcRecord(const RavZIptcRecord* record) {
  delete m_iptcRecord;
  m_iptcRecord = nullptr;
  if (record == nullptr) return 0;
  m_iptcRecord = record->Clone();
  return m_iptcRecord ? int16_t{0} : int16_t{-1};
}

int16_t RavZTiffExif::SetIptcStoredAsLong(bool flag) {
  m_iptcAsLong = flag;
  return 0;
}

int16_t RavZTiffExif::SetColorMatch(const RavZColorMatch* match) {
  if (match) {
    m_colorMatch.Assign(*match);
  } else {
    m_colorMatch.SetDefaults();
  }
  return 0;
}

// Points into this object: the caller must not delete it, and SetICCProfile or another read
// changes what it shows.
RavZBufferINT8U* RavZTiffExif::GetICCProfile() { return m_icc.GetValidCount() > 0 ? &m_icc : nullptr; }

int16_t RavZTiffExif::SetICCProfile(const RavZBufferINT8U* profile) {
  if (profile == nullptr) {
    m_icc.Free();
  } else {
    m_icc.Assign(*profile);
  }
  return 0;
}

// Null or a count below 1 removes the profile and is a success; -1 means that the buffer could not
// be allocated.
int16_t RavZTiffExif::SetICCProfileBytes(const uint8_t* bytes, int32_t count) {
  if (bytes == nullptr || count <= 0) {
    m_icc.Free();
    return 0;
  }
  if (m_icc.Alloc(count, true) == nullptr) return -1;
  std::memcpy(m_icc.GetAt(0), bytes, static_cast<size_t>(count));
  return 0;
}

int16_t RavZTiffExif::ClearAllIFDs() {
  for (int kind = 0; kind < 5; ++kind) ListClear(kind);
  return 0;
}

int16_t RavZTiffExif::SetTiffFile(bool flag) {
  m_tiffSource = flag;
  return 0;
}

int16_t RavZTiffExif::SetTiffMagic(uint16_t magic) {
  m_tiffMagic = magic;
  return 0;
}

// Replaces all three parts together: a null bytes or ifd resets that part instead of keeping its
// former value.
int16_t RavZTiffExif::SetExtraSubIFD(bool flag, const RavZBufferINT8U* bytes, const RavZTiffExifIFD* ifd) {
  m_extraSubIFD = flag;
  if (bytes) {
    m_extraSubIFDBytes.Assign(*bytes);
  } else {
    m_extraSubIFDBytes.Free();
  }
  m_extraSubIFDRecord = ifd ? *ifd : RavZTiffExifIFD();
  return 0;
}

int16_t RavZTiffExif::SetMakerNoteObject(const RavZObjContainer<RavZTiffExif>& container) {
  m_makerNote = container;
  return 0;
}

int16_t RavZTiffExif::SetFileTypeCode(int32_t code) {
  m_fileTypeCode = code;
  return 0;
}

int16_t RavZTiffExif::SetMakerNoteTypeCode(int32_t code) {
  m_makerNoteTypeCode = code;
  return 0;
}

int16_t RavZTiffExif::SetAutoAttachMakerNote(bool flag) {
  m_autoAttach = flag;
  return 0;
}

int16_t RavZTiffExif::AttachMakerNote(RavZStorage* storage) {
  // Only a plain object looks for a parser. The parsers are kept as objects of this same base, and
  // this test stops one with another class type from attaching a further parser to itself. The
  // file type must be set before the call.
  if (GetClassType() != 0 || (m_fileTypeCode != RAVZ_FILETYPE_TIFF && m_fileTypeCode != RAVZ_FILETYPE_JPEG)) return 0;
  RavZObjContainer<RavZTiffExif> parser;
  // A file without a usable maker note is still a good file, so the factory's failure is not
  // passed on and the present maker-note object stays.
  if (RavZMakerNoteFactory(this, storage, parser) == 0) SetMakerNoteObject(parser);
  return 0;
}

// A missing second value repeats the first: 50, 0, 1.8, 0 is stored as 50, 50, 1.8, 1.8, a lens of
// one focal length.
void RavZTiffExif::SetLensSpecification(double shortestFocal, double longestFocal, double firstFNumber,
                                        double secondFNumber) {
  m_lensSpecification[0] = shortestFocal;
  m_lensSpecification[1] = longestFocal > 0.0 ? longestFocal : shortestFocal;
  m_lensSpecification[2] = firstFNumber;
  m_lensSpecification[3] = secondFNumber > 0.0 ? secondFNumber : firstFNumber;
}

// Has the shape of a dump text callback, with the storage passed as the untyped context. The
// length is tested before it is narrowed to LONG.
int16_t RavZTiffExif::WriteDumpTextToStorage(const char* text, void* storage) {
  if (text == nullptr) return 0;
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(RAVZ_STG_MAX)) return -1;
  return RavZStorage::WriteData(static_cast<RavZStorage*>(storage), text, static_cast<LONG>(length));
}

// --- IFD lists --------------------------------------------------------------------------------

RavZTiffExifIFD* RavZTiffExif::ListAt(int32_t kind, int32_t n) const {
  // Null for a bad index is what the list methods below turn into their failure results. The IFDs
  // are held by pointer, so a result stays valid while the list grows and ends when its own IFD is
  // removed.
  if (n < 0 || n >= ListCount(kind)) return nullptr;
  return m_lists[kind][static_cast<size_t>(n)].get();
}

int16_t RavZTiffExif::ListGet(int32_t kind, RavZTiffExifIFD& out, int32_t n) const {
  const RavZTiffExifIFD* ifd = ListAt(kind, n);
  if (ifd == nullptr) return -1;
  out.Assign(*ifd);
  return 0;
}

// Gives the IFD itself, not a copy as ListGet does, so changes act on the list. The base is
// written only when the IFD exists.
RavZTiffExifIFD* RavZTiffExif::ListPointer(int32_t kind, int32_t* baseOffset, int32_t n) {
  RavZTiffExifIFD* ifd = ListAt(kind, n);
  if (ifd && baseOffset) *baseOffset = m_tiffBase;
  return ifd;
}

int16_t RavZTiffExif::ListSet(int32_t kind, const RavZTiffExifIFD& ifd, int32_t n) {
  RavZTiffExifIFD* target = ListAt(kind, n);
  if (target == nullptr) return -1;
  // ListPointer hands out the listed objects, so ifd may be the target itself; assigning it to
  // itself is skipped.
  if (target != &ifd) target->Assign(ifd);
  return 0;
}

// An index of -1 appends, and an index equal to the count does the same. The IFDs from n on move
// up by one.
int16_t RavZTiffExif::ListInsert(int32_t kind, const RavZTiffExifIFD& ifd, int32_t n) {
  const int32_t count = ListCount(kind);
  if (n == -1) n = count;
  if (n < 0 || n > count) return -1;
  try {
    m_lists[kind].insert(m_lists[kind].begin() + n, std::make_unique<RavZTiffExifIFD>(ifd));
  } catch (...) {
    return -1;
  }
  return 0;
}

int16_t RavZTiffExif::ListDelete(int32_t kind, int32_t n) {
  if (ListAt(kind, n) == nullptr) return -1;
  m_lists[kind].erase(m_lists[kind].begin() + n);
  return 0;
}

int16_t RavZTiffExif::ListClear(int32_t kind) {
  m_lists[kind].clear();
  return 0;
}

// A missing IFD gives -1 and an empty one 0; RemoveEmptyIFDsOf relies on that difference.
int32_t RavZTiffExif::ListTagCount(int32_t kind, int32_t n) const {
  const RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd ? ifd->GetTagCount() : -1;
}

int16_t RavZTiffExif::ListGetTagAt(int32_t kind, RavZTiffExifTag& out, int32_t n, int32_t i) const {
  const RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd ? ifd->GetTagAt(out, i) : int16_t{-1};
}

int16_t RavZTiffExif::ListSetTagAt(int32_t kind, const RavZTiffExifTag& tag, int32_t n, int32_t i) {
  RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd ? ifd->SetTagAt(tag, i) : int16_t{-1};
}

int16_t RavZTiffExif::ListFindTag(int32_t kind, RavZTiffExifTag* out, int32_t n, uint16_t number,
                                  int32_t* position) const {
  const RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd ? ifd->FindTag(out, number, position) : int16_t{-1};
}

int16_t RavZTiffExif::ListSetTag(int32_t kind, const RavZTiffExifTag& tag, int32_t n) {
  RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd ? ifd->SetTag(tag) : int16_t{-1};
}

int16_t RavZTiffExif::ListAddTag(int32_t kind, const RavZTiffExifTag& tag, int32_t n) {
  RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd ? ifd->AddTagIfAbsent(tag) : int16_t{-1};
}

int16_t RavZTiffExif::ListDeleteTagAt(int32_t kind, int32_t n, int32_t i) {
  RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd ? ifd->DeleteTagAt(i) : int16_t{-1};
}

int16_t RavZTiffExif::ListDeleteTag(int32_t kind, int32_t n, uint16_t number) {
  RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd ? ifd->DeleteTag(number) : int16_t{-1};
}

int32_t RavZTiffExif::RemoveEmptyIFDsOf(int32_t kind) {
  int32_t removed = 0;
  // Runs from the end, so a deletion does not shift the indices still to be visited.
  for (int32_t n = ListCount(kind) - 1; n >= 0; --n) {
    if (ListTagCount(kind, n) == 0 && ListDelete(kind, n) == 0) ++removed;
  }
  return removed;
}

int32_t RavZTiffExif::RemoveEmptyTagsOf(int32_t kind, int32_t n) {
  RavZTiffExifIFD* ifd = ListAt(kind, n);
  if (ifd == nullptr) return 0;
  int32_t removed = 0;
  int32_t i = 0;
  RavZTiffExifTag tag;
  // After a deletion the next tag has moved to position i, so i advances only when a tag is kept.
  // The loop ends when GetTagAt finds no tag at i.
  while (ifd->GetTagAt(tag, i) == 0) {
    if (tag.GetCount() == 0 && ifd->DeleteTagAt(i) == 0) {
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

int32_t RavZTiffExif::RemoveAllEmptyTagsOf(int32_t kind) {
  int32_t removed = 0;
  for (int32_t n = 0; n < ListCount(kind); ++n) removed += RemoveEmptyTagsOf(kind, n);
  return removed;
}

int32_t RavZTiffExif::RemoveDngTags(int32_t n) {
  RavZTiffExifIFD* ifd = ListAt(RAVZ_IFDLIST_MAIN, n);
  if (ifd == nullptr) return 0;
  for (int32_t tag : kDngTags) ifd->DeleteEveryTag(static_cast<uint16_t>(tag));
  return 0;
}

// Finds the largest data end over the IFDs of all five lists. One IFD answering -1 makes the
// result -1, since the maximum might then be too small; -2 means that no end above zero was found.
// In both cases end is left as it was.
int16_t RavZTiffExif::GetDataEndOffset(int64_t& end) const {
  int64_t largest = 0;
  bool failed = false;
  for (int kind = 0; kind < 5; ++kind) {
    for (const auto& ifd : m_lists[kind]) {
      int64_t e = 0;
      const int16_t st = ifd->GetDataEnd(e);
      if (st == -1) {
        failed = true;
      } else if (st == 0) {
        largest = std::max(largest, e);
      }
    }
  }
  if (failed) return -1;
  if (largest < 1) return -2;
  end = largest;
  return 0;
}

// --- Byte order ---------------------------------------------------------------------------------

int16_t RavZTiffExif::SetByteOrder(bool bigEndian) {
  // Nothing may happen when the order stays the same, because swapping the comment text a second
  // time would spoil it.
  if (bigEndian == m_bigEndian) return 0;
  RavZTiffExifIFD* exif = ListAt(RAVZ_IFDLIST_EXIF, 0);
  RavZTiffExifTag comment;
  RavZBufferINT8U bytes;
  // The user comment has type UNDEFINED, so its 16-bit characters are not known as such to the tag
  // and must be swapped here. Ten bytes are the 8-byte character code and one character.
  if (exif && exif->FindTag(&comment, kTagUserComment, nullptr) == 0 && comment.GetUNDEFINED(bytes) == 0 &&
      bytes.GetValidCount() >= 10 && std::memcmp(bytes.GetAt(0), "UNICODE\0", 8) == 0) {
    // An odd last byte has no partner and stays: of 13 bytes, 12 are considered and the pairs at 8
    // and 10 are swapped.
    const int32_t length = bytes.GetValidCount() & ~1;
    uint8_t* p = bytes.GetAt(0);
    for (int32_t i = 8; i + 1 < length; i += 2) std::swap(p[i], p[i + 1]);
    if (comment.SetUNDEFINED(kTagUserComment, bytes) == 0) exif->SetTag(comment);
  }
  m_bigEndian = bigEndian;
  return 0;
}

// --- Reading --------------------------------------------------------------------------------------

int16_t RavZTiffExif::Read(RavZStorage* storage) {
  if (storage == nullptr) return -1;
  m_jpegStart = -1;
  m_exifSegmentPosition = -1;
  m_exifSegmentSize = -1;
  // Cleared here as well as in ReadTiffSideData, which a JPEG file does not reach; otherwise it
  // would show the list of an earlier file.
  m_droppedSideRecords.clear();
  const LONG p0 = storage->GetPosition();
  // A negative position is a storage status. It is passed on when it fits in 16 bits; narrowing a
  // lower value could turn it into 0, which means success.
  if (p0 < 0) return p0 < -32768 ? int16_t{-1} : static_cast<int16_t>(p0);
  uint8_t soi[2];
  int16_t st = RavZStorage::ReadData(storage, soi, 2);
  if (st != 0) return st;

  bool exifFound = true;
  if (soi[0] == 0xFF && soi[1] == 0xD8) {
    m_tiffSource = false;
    m_jpegStart = p0;
    // When an Exif block was found, this leaves the storage at its TIFF header, just where the
    // other branch puts it for a TIFF file.
    st = ReadJpegSegments(storage, exifFound);
    if (st != 0) return st;
  } else {
    m_tiffSource = true;
    m_tiffBase = p0;
    st = RavZStorage::SeekTo(storage, p0, RAVZ_SEEK_SET);
    if (st != 0) return st;
  }

  // A JPEG file without an Exif segment is no failure: the IFD steps are passed over and the read
  // goes on below.
  if (exifFound) {
    // Every IFD read below comes out of one budget: a sound file's entries
    // never overlap, so it holds at most size / 12 of them.
    ReadBudget budget;
    // A storage of 12000 bytes allows 1000 entries and 2000 IFDs; 6 bytes are the smallest IFD, an
    // entry count of 2 bytes and a link of 4.
    budget.entries = StorageSize(storage) / 12;
    budget.ifds = StorageSize(storage) / 6;
    uint32_t ifd0 = 0;
    st = ReadHeader(storage, -1, ifd0);
    if (st != 0) return st;
    std::fill(std::begin(m_droppedIFDs), std::end(m_droppedIFDs), 0);
    m_droppedEntries.clear();
    ListClear(RAVZ_IFDLIST_MAIN);
    st = ReadMainChain(storage, ifd0, true, budget);
    if (st != 0) return st;
    // The order of these steps matters: the Exif pointers are in the main IFDs, the
    // interoperability pointers in the Exif IFDs, and the thumbnail is described by the second
    // main IFD.
    st = ReadExifIFDs(storage, true, budget);
    if (st != 0) return st;
    st = ReadPointedIFDs(storage, budget);
    if (st != 0) return st;
    st = ReadThumbnail(storage);
    if (st != 0) return st;
    // A JPEG file has already given its ICC and IPTC data through its own segments, so only a TIFF
    // file takes them from tags of IFD0.
    if (m_tiffSource) {
      st = ReadTiffSideData();
      if (st != 0) return st;
    }
  }

  // A code set beforehand is kept. This must come before AttachMakerNote, which does nothing while
  // the code is still -1.
  if (m_fileTypeCode == -1) m_fileTypeCode = m_tiffSource ? RAVZ_FILETYPE_TIFF : RAVZ_FILETYPE_JPEG;
  if (m_autoAttach) AttachMakerNote(storage);
  SetUpColorMatch();
  return 0;
}

// Goes from marker to marker up to the image data, taking what it knows and passing over the rest.
// ICC chunks are collected on the way and joined after the loop, because their segments may come
// in any order. A file that ends before the image data is reached gives the failing read's status.
int16_t RavZTiffExif::ReadJpegSegments(RavZStorage* storage, bool& exifFound) {
  exifFound = false;
  std::vector<IccChunk> chunks;
  for (;;) {
    uint8_t marker[2];
    int16_t st = RavZStorage::ReadData(storage, marker, 2);
    if (st != 0) return st;
    if (marker[0] != 0xFF) return -1;
    // Fill bytes before a marker are skipped, up to a limit.
    uint8_t m = marker[1];
    for (int fill = 0; m == 0xFF; ++fill) {
      if (fill == kMaxFillBytes) return -1;
      st = RavZStorage::ReadData(storage, &m, 1);
      if (st != 0) return st;
    }
    // FF 00 is an escaped data byte, not a marker, so the walk has lost its place in the file.
    if (m == 0x00) return -1;
    // Start of scan or end of image: the segments of interest come before the compressed data.
    if (m == 0xDA || m == 0xD9) break;
    // The restart markers and the start of image have no length field; reading one would take
    // bytes of the next marker.
    if (m >= 0xD0 && m <= 0xD8) continue;

    uint8_t lengthBytes[2];
    st = RavZStorage::ReadData(storage, lengthBytes, 2);
    if (st != 0) return st;
    const uint16_t length = ReadUInt16(lengthBytes, true);
    // The length counts its own two bytes, so a smaller value is impossible and would make the
    // payload size negative.
    if (length < 2) return -1;
    const LONG q = storage->GetPosition();
    if (q < 0) return -1;
    const LONG payloadSize = length - 2;
    const LONG end = q + payloadSize;

    // Eight is the length field and the six bytes read next, so this read stays inside the
    // segment.
    if (m == 0xE1 && length >= 8) {
      uint8_t head[6];
      st = RavZStorage::ReadData(storage, head, 6);
      if (st != 0) return st;
      if (std::memcmp(head, "Exif\0", 5) == 0) {
        // Only the first Exif segment counts. With q = 6 and length 100, the marker is at 2, the
        // TIFF header at 12, and the segment with its marker takes 102 bytes.
        if (!exifFound) {
          exifFound = true;
          m_tiffBase = q + 6;
          m_exifSegmentPosition = q - 4;
          m_exifSegmentSize = length + 2;
        }
      } else {
        // Six bytes of the payload are already consumed, so go back and read it whole for the
        // comparison with the longer XMP identifier.
        st = RavZStorage::SeekTo(storage, q, RAVZ_SEEK_SET);
        if (st != 0) return st;
        std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
        if (RavZStorage::ReadData(storage, payload.data(), payloadSize) == 0) {
          const RavZByteView view(payload.data(), payload.size());
          RavZByteView packet;
          if (view.size() >= kXmpSignatureSize && std::memcmp(view.data(), kXmpSignature, kXmpSignatureSize) == 0 &&
              view.trySubFrom(kXmpSignatureSize, packet)) {
            if (packet.empty()) {
              // A packet with no bytes removes one found earlier, just as a later packet replaces
              // it.
              m_xmp.Free();
            } else if (m_xmp.Alloc(static_cast<int32_t>(packet.size()), true) != nullptr) {
              packet.copyAt(0, m_xmp.GetAt(0), packet.size());
            }
          }
        }
      }
    } else if (m == 0xE2 && length >= 16) {
      uint8_t head[14];
      st = RavZStorage::ReadData(storage, head, 14);
      if (st != 0) return st;
      // The 14 bytes are the identifier with its zero, the chunk's number and the chunk count. A
      // segment of length 16 holds no profile bytes and adds no chunk.
      if (std::memcmp(head, kIccSignature, sizeof(kIccSignature)) == 0 && length > 16) {
        IccChunk chunk;
        chunk.sequence = head[12];
        chunk.count = head[13];
        try {
          chunk.bytes.resize(static_cast<size_t>(length - 16));
          chunks.push_back(std::move(chunk));
        } catch (...) {
          return -1;
        }
        st = RavZStorage::ReadData(storage, chunks.back().bytes.data(), length - 16);
        if (st != 0) return st;
      }
    } else if (m == 0xE3) {
      // The storage is already past the marker and length, so the hook is given them in their file
      // form.
      const uint8_t header[4] = {0xFF, m, lengthBytes[0], lengthBytes[1]};
      st = ReadAPP3Segment(storage, header);
      if (st != 0) return st;
    } else if (m == 0xED && length > 2) {
      std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
      st = RavZStorage::ReadData(storage, payload.data(), payloadSize);
      if (st != 0) return st;
      const RavZByteView view(payload.data(), payload.size());
      RavZByteView resources;
      if (view.size() >= 14 && std::memcmp(view.data(), kPhotoshopSignature, 14) == 0 &&
          view.trySubFrom(14, resources)) {
        RavZPSImageResource parsed;
        if (parsed.Parse(resources) == 0) {
          std::unique_ptr<RavZIptcRecord> record(parsed.GetIptcRecord());
          // A segment without an IPTC record leaves the one found earlier; a later segment with
          // one replaces it.
          if (record) SetIptcRecord(record.get());
        }
      }
    } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (payloadSize < 8) return -1;
      std::vector<uint8_t> payload(static_cast<size_t>(payloadSize));
      st = RavZStorage::ReadData(storage, payload.data(), payloadSize);
      if (st != 0) return st;
      const RavZByteView view(payload.data(), payload.size());
      uint16_t height = 0;
      uint16_t width = 0;
      // The height comes before the width, after one byte of sample precision: 08 00 64 00 C8
      // gives height 100 and width 200.
      view.readAt(1, RavZByteOrder::Big, height);
      view.readAt(3, RavZByteOrder::Big, width);
      m_jpegFrameHeight = height;
      m_jpegFrameWidth = width;
    }
    // Every segment ends at its length, whatever was read of it.
    st = RavZStorage::SeekTo(storage, end, RAVZ_SEEK_SET);
    if (st != 0) return st;
  }

  if (exifFound) {
    // The walk stopped at the image data, and ReadHeader reads from the current position.
    const int16_t st = RavZStorage::SeekTo(storage, m_tiffBase, RAVZ_SEEK_SET);
    if (st != 0) return st;
  }
  if (!chunks.empty()) {
    // Chunks are joined by their sequence numbers when these are distinct and
    // within 1..count, else in the order of their segments.
    bool ordered = true;
    std::vector<bool> seen(256, false);
    for (const IccChunk& c : chunks) {
      // Numbers 2 and 1 with a count of 2 are sorted, while 1 and 1 keep their file order. Each
      // chunk is tested against its own count.
      if (c.sequence < 1 || c.sequence > c.count || seen[c.sequence]) ordered = false;
      if (c.sequence < seen.size()) seen[c.sequence] = true;
    }
    if (ordered) {
      std::stable_sort(chunks.begin(), chunks.end(),
                       [](const IccChunk& a, const IccChunk& b) { return a.sequence < b.sequence; });
    }
    uint64_t total = 0;
    for (const IccChunk& c : chunks) total += c.bytes.size();
    // The sum is made in 64 bits and tested before it is narrowed, since the buffer takes a 32-bit
    // count.
    if (total > static_cast<uint64_t>(INT32_MAX) || m_icc.Alloc(static_cast<int32_t>(total), true) == nullptr) return -1;
    uint64_t at = 0;
    for (const IccChunk& c : chunks) {
      std::memcpy(m_icc.GetAt(0) + at, c.bytes.data(), c.bytes.size());
      at += c.bytes.size();
    }
  }
  return 0;
}

// Reads the 8-byte TIFF header at the current position. A byte order mark in the file wins;
// forcedOrder (0 little-endian, 1 big-endian) serves only when there is none, and with another
// value such a header fails. 4D 4D 00 2A 00 00 00 08 gives big-endian, number 42 and a first IFD
// at offset 8.
int16_t RavZTiffExif::ReadHeader(RavZStorage* storage, int32_t forcedOrder, uint32_t& ifd0Offset) {
  uint8_t header[8];
  const int16_t st = RavZStorage::ReadData(storage, header, 8);
  if (st != 0) return st;
  if (header[0] == 'I' && header[1] == 'I') {
    m_bigEndian = false;
  } else if (header[0] == 'M' && header[1] == 'M') {
    m_bigEndian = true;
  } else if (forcedOrder == 0 || forcedOrder == 1) {
    m_bigEndian = forcedOrder == 1;
  } else {
    return -1;
  }
  const uint16_t magic = ReadUInt16(header + 2, m_bigEndian);
  // The offset is handed out only after this test, so a caller does not follow one from a layout
  // that cannot be read here.
  if (!IsClassicTiffMagic(magic)) return RAVZ_ST_FAIL;
  m_tiffMagic = magic;
  ifd0Offset = ReadUInt32(header + 4, m_bigEndian);
  return 0;
}

// Reads one IFD at offset from the TIFF base and appends it to the list of its kind; on a failed
// read the list is as before. ReadMainChain counts on the storage standing at the link to the next
// IFD after a success.
int16_t RavZTiffExif::ReadListIFD(RavZStorage* storage, int32_t kind, uint64_t offset, bool hook,
                                  ReadBudget& budget) {
  if (budget.ifds == 0) return -1;
  --budget.ifds;
  // The base goes through uint32_t so that it is not sign-extended, and the sum is made in 64
  // bits, where it cannot wrap around to a place near the file's start.
  int16_t st = SeekAbsolute(storage, static_cast<uint64_t>(static_cast<uint32_t>(m_tiffBase)) + offset);
  if (st != 0) return st;
  IFDList& list = m_lists[kind];
  try {
    // The IFD is listed before it is read because the hook needs its final address and index; a
    // failed read takes it out again below.
    list.push_back(std::make_unique<RavZTiffExifIFD>());
  } catch (...) {
    return -1;
  }
  RavZTiffExifIFD& ifd = *list.back();
  if (hook) CollectSkippedTags(ifd, static_cast<int32_t>(list.size() - 1), kind);
  const int32_t maximum = budget.entries > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(budget.entries);
  st = ifd.Read(storage, m_bigEndian, static_cast<uint32_t>(m_tiffBase), true, 0, true, maximum);
  // Entries are charged even when the read failed. Otherwise many pointers to one large damaged
  // IFD could each cost a full read for nothing. The budget stops at zero instead of wrapping
  // around.
  if (ifd.GetFileEntryCount() > 0) {
    const uint64_t used = static_cast<uint64_t>(ifd.GetFileEntryCount());
    budget.entries = used > budget.entries ? 0 : budget.entries - used;
  }
  if (st != 0) {
    list.pop_back();
    return st;
  }
  try {
    // Values left out of an IFD that was kept are noted with the list kind and tag number, for
    // GetDroppedEntry.
    for (uint16_t number : ifd.GetDroppedValueTags()) m_droppedEntries.emplace_back(kind, number);
  } catch (...) {
    return -1;
  }
  return 0;
}

// Reads an IFD that the file can do without. A failure is counted for its kind and told only by
// the result, so it does not end the whole read.
bool RavZTiffExif::ReadAuxiliaryIFD(RavZStorage* storage, int32_t kind, uint64_t offset, bool hook,
                                    ReadBudget& budget) {
  // The budget still bounds the work: a dropped IFD has spent its share,
  // and once the budget is gone every further IFD fails at once.
  if (ReadListIFD(storage, kind, offset, hook, budget) == 0) return true;
  ++m_droppedIFDs[kind];
  return false;
}

int32_t RavZTiffExif::GetDroppedIFDCount() const {
  int32_t total = 0;
  for (int32_t count : m_droppedIFDs) total += count;
  return total;
}

int32_t RavZTiffExif::GetDroppedEntryCount() const { return static_cast<int32_t>(m_droppedEntries.size()); }

// Either output may be null when the caller does not need it; for a bad index both are left as
// they were.
bool RavZTiffExif::GetDroppedEntry(int32_t i, int32_t* kind, uint16_t* number) const {
  if (i < 0 || static_cast<size_t>(i) >= m_droppedEntries.size()) return false;
  if (kind != nullptr) *kind = m_droppedEntries[static_cast<size_t>(i)].first;
  if (number != nullptr) *number = m_droppedEntries[static_cast<size_t>(i)].second;
  return true;
}

int32_t RavZTiffExif::GetDroppedIFDCount(int32_t kind) const {
  return kind >= 0 && kind < 5 ? m_droppedIFDs[kind] : 0;
}

// Follows the links from IFD0. Only the first IFD must be readable, and its failure is returned;
// any later trouble ends the chain with success and keeps what was read. An offset of 0 gives an
// empty list.
int16_t RavZTiffExif::ReadMainChain(RavZStorage* storage, uint32_t ifd0Offset, bool hook, ReadBudget& budget) {
  std::unordered_set<uint32_t> visited;
  uint32_t o = ifd0Offset;
  while (o != 0) {
    visited.insert(o);
    if (ListCount(RAVZ_IFDLIST_MAIN) == 0) {
      const int16_t st = ReadListIFD(storage, RAVZ_IFDLIST_MAIN, o, hook, budget);
      if (st != 0) return st;
    } else if (!ReadAuxiliaryIFD(storage, RAVZ_IFDLIST_MAIN, o, hook, budget)) {
      // A damaged later IFD gives no trustworthy link to the next one.
      break;
    }
    uint8_t nextBytes[4];
    // A file cut off before the link still keeps the IFDs read so far.
    if (RavZStorage::ReadData(storage, nextBytes, 4) != 0) break;
    const uint32_t next = ReadUInt32(nextBytes, m_bigEndian);
    // A chain that returns to an IFD already read ends there.
    if (visited.count(next) != 0) break;
    o = next;
  }
  return 0;
}

// Lists at most one Exif IFD for each main IFD. A main IFD without a readable one leaves no gap,
// so the indices of the two lists may differ: if only main IFD 1 has an Exif IFD, it gets index 0.
int16_t RavZTiffExif::ReadExifIFDs(RavZStorage* storage, bool hook, ReadBudget& budget) {
  ListClear(RAVZ_IFDLIST_EXIF);
  const int32_t mains = ListCount(RAVZ_IFDLIST_MAIN);
  for (int32_t n = 0; n < mains; ++n) {
    const RavZTiffExifTag* pointer = ListAt(RAVZ_IFDLIST_MAIN, n)->FindTagPointer(kTagExifPointer);
    RavZBufferINT32U values;
    if (pointer == nullptr || pointer->GetLONG(values) != 0 || values.GetValidCount() < 1) continue;
    // An Exif IFD that cannot be read, IFD0's as well, is dropped and
    // counted like the other damaged IFDs: IFD0 itself holds the image's
    // description, and a file cut inside its Exif IFD still reads (as
    // damaged).
    ReadAuxiliaryIFD(storage, RAVZ_IFDLIST_EXIF, *values.GetAt(0), hook, budget);
  }
  return 0;
}

int16_t RavZTiffExif::ReadPointedIFDs(RavZStorage* storage, ReadBudget& budget) {
  // Each list is cleared even when its kind is not to be read, so that no IFDs of an earlier file
  // remain.
  ListClear(RAVZ_IFDLIST_INTEROP);
  if (m_readInterop) {
    const int32_t exifs = ListCount(RAVZ_IFDLIST_EXIF);
    for (int32_t n = 0; n < exifs; ++n) {
      const RavZTiffExifTag* pointer = ListAt(RAVZ_IFDLIST_EXIF, n)->FindTagPointer(kTagInteropPointer);
      RavZBufferINT32U values;
      if (pointer == nullptr || pointer->GetLONG(values) != 0 || values.GetValidCount() < 1) continue;
      // With two or more values the value area itself is taken as the IFD.
      const uint32_t at = values.GetValidCount() == 1 ? *values.GetAt(0) : pointer->GetValuePosition();
      ReadAuxiliaryIFD(storage, RAVZ_IFDLIST_INTEROP, at, true, budget);
    }
  }
  ListClear(RAVZ_IFDLIST_SUB);
  if (m_readSubIFD) {
    const int32_t mains = ListCount(RAVZ_IFDLIST_MAIN);
    for (int32_t n = 0; n < mains; ++n) {
      const RavZTiffExifTag* pointer = ListAt(RAVZ_IFDLIST_MAIN, n)->FindTagPointer(kTagSubIFDs);
      RavZBufferINT32U values;
      if (pointer == nullptr || pointer->GetLONG(values) != 0) continue;
      // Each value of the tag is the offset of one IFD. Links to further IFDs are not followed
      // from these.
      for (int32_t i = 0; i < values.GetValidCount(); ++i) {
        ReadAuxiliaryIFD(storage, RAVZ_IFDLIST_SUB, *values.GetAt(i), true, budget);
      }
    }
  }
  ListClear(RAVZ_IFDLIST_GPS);
  const int32_t mains = ListCount(RAVZ_IFDLIST_MAIN);
  for (int32_t n = 0; n < mains; ++n) {
    int32_t offset = 0;
    // The offset arrives signed; the cast below restores offsets of 2^31 and more.
    if (ListAt(RAVZ_IFDLIST_MAIN, n)->GetTagLong(offset, kTagGPSPointer) != 0) continue;
    ReadAuxiliaryIFD(storage, RAVZ_IFDLIST_GPS, static_cast<uint32_t>(offset), true, budget);
  }
  return 0;
}

// Takes the thumbnail from the second main IFD. A description that is missing, unsupported or
// larger than the file is passed over with 0, but a seek or read that fails returns its status,
// which ends Read. The held thumbnail is replaced only after all bytes have been read.
int16_t RavZTiffExif::ReadThumbnail(RavZStorage* storage) {
  if (!m_readThumbnail || ListCount(RAVZ_IFDLIST_MAIN) < 2) return 0;
  const RavZTiffExifIFD& ifd1 = *ListAt(RAVZ_IFDLIST_MAIN, 1);
  const uint64_t storageSize = StorageSize(storage);
  const uint64_t base = static_cast<uint32_t>(m_tiffBase);
  const int32_t compression = ifd1.GetCompression();
  // Compression 6 is a complete JPEG stream, found by its offset and length; 1 is uncompressed
  // pixels in strips.
  if (compression == 6) {
    const int32_t offset = ifd1.GetJPEGInterchangeFormat();
    const int32_t length = ifd1.GetJPEGInterchangeFormatLength();
    if (offset < 1 || length < 1) return 0;
    // A thumbnail larger than the storage cannot be there: skipped like one
    // that cannot be allocated.
    if (static_cast<uint64_t>(length) > storageSize) return 0;
    RavZBufferINT8U bytes;
    if (bytes.Alloc(length, true) == nullptr) return 0;
    int16_t st = SeekAbsolute(storage, base + static_cast<uint32_t>(offset));
    if (st == 0) st = RavZStorage::ReadData(storage, bytes.GetAt(0), length);
    if (st != 0) return st;
    m_thumbnail.Assign(bytes);
    m_thumbnailIsJpeg = true;
    return 0;
  }
  if (compression != 1) return 0;
  const int32_t w = ifd1.GetImageWidth();
  const int32_t h = ifd1.GetImageLength();
  const int32_t r = ifd1.GetRowsPerStrip();
  RavZBufferINT32U strips;
  // Only 8-bit pixels of three samples are taken, which the 3 bytes per pixel below depend on. A
  // positive r also keeps the division j / r valid.
  if (w < 1 || h < 1 || ifd1.GetBitsPerSample() != 8 || ifd1.GetStripOffsets(strips) != 0 || r < 1 ||
      ifd1.GetSamplesPerPixel() != 3)
    return 0;
  const uint64_t rowBytes = static_cast<uint64_t>(w) * 3;
  // Width 160 and height 120 give 480 bytes a row and 57600 in all. Even the largest 32-bit sizes
  // give at most 3 * 2^62, which fits in 64 unsigned bits.
  const uint64_t total = rowBytes * static_cast<uint64_t>(h);
  if (total > storageSize || total > static_cast<uint64_t>(INT32_MAX)) return 0;
  RavZBufferINT8U bytes;
  if (bytes.Alloc(static_cast<int32_t>(total), true) == nullptr) return 0;
  const uint64_t stripCount = static_cast<uint64_t>(strips.GetValidCount());
  for (int32_t j = 0; j < h; ++j) {
    const uint64_t strip = static_cast<uint64_t>(j / r);
    // A strip array too short for the rows is a failing row.
    if (strip >= stripCount) return -1;
    // With 64 rows a strip and 480 bytes a row, row 70 is row 6 of strip 1, 2880 bytes after that
    // strip's start.
    const uint64_t at = base + *strips.GetAt(static_cast<int32_t>(strip)) + static_cast<uint64_t>(j % r) * rowBytes;
    int16_t st = SeekAbsolute(storage, at);
    if (st == 0) st = RavZStorage::ReadData(storage, bytes.GetAt(0) + static_cast<uint64_t>(j) * rowBytes,
                                            static_cast<LONG>(rowBytes));
    if (st != 0) return st;
  }
  m_thumbnail.Assign(bytes);
  m_rawThumbnailWidth = w;
  m_rawThumbnailHeight = h;
  m_thumbnailIsJpeg = false;
  return 0;
}

// Takes the IPTC record and the ICC profile from tags of IFD0. The IPTC tag comes before the image
// resources, which are looked at only when it is absent. Where nothing usable is found for the
// IPTC record, the held one is removed, so none remains from an earlier file.
int16_t RavZTiffExif::ReadTiffSideData() {
  // Writers type these blocks as they please (BYTE, UNDEFINED, LONG, ASCII
  // are all found): each is taken as the bytes the file holds.  A record
  // that cannot be read is left out and listed; the file is read all the
  // same, since the image does not need it.
  m_droppedSideRecords.clear();
  const RavZTiffExifIFD* ifd0 = ListAt(RAVZ_IFDLIST_MAIN, 0);
  // Gives false only when the list cannot grow. That makes the whole step fail, because the loss
  // of the record would go unreported.
  auto drop = [this](uint16_t number) {
    try {
      m_droppedSideRecords.push_back(number);
    } catch (...) {
      return false;
    }
    return true;
  };
  int16_t result = 0;
  const RavZTiffExifTag* iptc = ifd0 ? ifd0->FindTagPointer(RAVZ_TAG_IPTC_NAA) : nullptr;
  const RavZTiffExifTag* resources = ifd0 ? ifd0->FindTagPointer(kTagImageResources) : nullptr;
  RavZBufferINT8U bytes;
  if (iptc != nullptr) {
    m_iptcAsLong = iptc->GetType() == RAVZ_TIFF_LONG;
    RavZIptcRecord record;
    // A tag with no values stands for an empty record, which is kept as such and not listed as
    // dropped.
    if (iptc->GetCount() == 0) {
      result = SetIptcRecord(&record);
    } else if (iptc->GetFileBytes(bytes, m_bigEndian) == 0 &&
               record.Parse(RavZByteView(bytes.GetAt(0), static_cast<uint64_t>(bytes.GetValidCount()))) == 0 &&
               record.GetCount() > 0) {
      result = SetIptcRecord(&record);
    } else {
      SetIptcRecord(nullptr);
      if (!drop(RAVZ_TAG_IPTC_NAA)) result = -1;
    }
  } else if (resources != nullptr && resources->GetCount() > 0) {
    // Without the IPTC tag, the IPTC record of the image resources (as a
    // JPEG file's APP13 segment holds them).
    RavZPSImageResource parsed;
    if (resources->GetFileBytes(bytes, m_bigEndian) == 0 &&
        parsed.Parse(RavZByteView(bytes.GetAt(0), static_cast<uint64_t>(bytes.GetValidCount()))) == 0) {
      std::unique_ptr<RavZIptcRecord> record(parsed.GetIptcRecord());
      // Resources without an IPTC record give null here, which removes the held record and counts
      // as success.
      result = SetIptcRecord(record.get());
      m_iptcAsLong = false;
    } else {
      SetIptcRecord(nullptr);
      if (!drop(kTagImageResources)) result = -1;
    }
  } else {
    SetIptcRecord(nullptr);
  }
  const RavZTiffExifTag* icc = ifd0 ? ifd0->FindTagPointer(kTagICCProfile) : nullptr;
  if (icc) {
    int16_t st = 0;
    if (icc->GetFileBytes(bytes, m_bigEndian) == 0) {
      st = SetICCProfile(&bytes);
    } else {
      st = SetICCProfile(nullptr);
      // An empty profile tag holds nothing that could be lost, so it is not listed as dropped.
      if (icc->GetCount() > 0 && !drop(kTagICCProfile)) st = -1;
    }
    // The ICC step does not hide a failure of the IPTC step.
    if (result == 0) result = st;
  }
  return result;
}

const std::vector<uint16_t>& RavZTiffExif::GetDroppedSideRecords() const { return m_droppedSideRecords; }

// Sets the white level of the colour match. A JPEG file has 255; a TIFF file takes the first
// source that IFD0 offers: the maximum sample value, the second reference black and white value,
// or the bit depth.
void RavZTiffExif::SetUpColorMatch() {
  double white = 255.0;
  if (m_tiffSource) {
    const RavZTiffExifIFD* ifd0 = ListAt(RAVZ_IFDLIST_MAIN, 0);
    RavZBufferINT16U maxSample;
    RavZBufferINT32U blackWhite;
    if (ifd0 && ifd0->GetMaxSampleValue(maxSample) == 0 && maxSample.GetValidCount() > 0) {
      white = *maxSample.GetAt(0);
    } else if (ifd0 && ifd0->GetReferenceBlackWhite(blackWhite) == 0 && blackWhite.GetValidCount() >= 2) {
      white = *blackWhite.GetAt(1);
    } else if (ifd0 && ifd0->GetBitsPerSample() > 0) {
      // The largest value of the bit depth: 12 bits give 4096 - 1 = 4095. The cap at 64 keeps a
      // senseless depth from giving an infinite white.
      white = std::ldexp(1.0, std::min(ifd0->GetBitsPerSample(), 64)) - 1.0;
    }
  }
  m_colorMatch.SetToneParams(2.2, white, nullptr, 100.0, 1.0, 1.0, 1.0);
}

// Reads only the main chain and, if asked, the Exif IFDs, without calling the CollectSkippedTags
// hook. The header is read at the current position while IFD offsets count from m_tiffBase, so the
// caller must have made the two agree.
int16_t RavZTiffExif::ReadTiffStructure(RavZStorage* storage, int32_t forcedOrder, bool readExif) {
  if (storage == nullptr) return -1;
  uint32_t ifd0 = 0;
  int16_t st = ReadHeader(storage, forcedOrder, ifd0);
  if (st != 0) return st;
  ReadBudget budget;
  budget.entries = StorageSize(storage) / 12;
  budget.ifds = StorageSize(storage) / 6;
  std::fill(std::begin(m_droppedIFDs), std::end(m_droppedIFDs), 0);
  m_droppedEntries.clear();
  ListClear(RAVZ_IFDLIST_MAIN);
  st = ReadMainChain(storage, ifd0, false, budget);
  if (st != 0) return st;
  if (readExif) return ReadExifIFDs(storage, false, budget);
  return 0;
}

// Returns -1 when the storage object cannot be made, else the status of opening or reading. The
// result of Close is ignored, so it cannot hide the status of the read.
int16_t RavZTiffExif::ReadFile(const char* path) {
  RavZObjContainer<RavZStorageFile> file(RavZStorageFile::Create(path));
  if (!file) return -1;
  int16_t st = file->Reopen(1);
  if (st != 0) return st;
  st = Read(file.GetObject());
  file->Close();
  return st;
}

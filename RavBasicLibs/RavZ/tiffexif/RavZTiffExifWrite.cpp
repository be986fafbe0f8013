// Thumbnails, in-place tag updates and writing of RavZTiffExif.
//
// The writer lays the structure out from sizes: header, IFD0 with its Exif,
// Interoperability, GPS and sub-IFDs and its image block, then IFD1 with its
// thumbnail, then the other main IFDs.  Every offset is computed in 64 bits
// and the write fails when one would not fit the 32-bit offsets of the format.
#include <algorithm>
#include <cstring>
#include <vector>

#include "RavZ/tiffexif/RavZTiffExif.h"

namespace {

constexpr uint16_t kWriteTagExifPointer = 34665;
constexpr uint16_t kWriteTagInteropPointer = 40965;
constexpr uint16_t kWriteTagSubIFDs = 330;
constexpr uint16_t kWriteTagGPSPointer = 34853;
constexpr uint16_t kWriteTagICCProfile = 34675;
constexpr uint16_t kWriteTagImageResources = 34377;
constexpr uint16_t kWriteTagStripOffsets = 273;
constexpr uint16_t kTagRowsPerStrip = 278;
constexpr uint16_t kWriteTagStripByteCounts = 279;
constexpr uint16_t kTagJpegFormat = 513;
constexpr uint16_t kWriteTagJpegLength = 514;
constexpr uint16_t kTagOrientation = 274;
constexpr uint64_t kWriteMaxOffset = 0xFFFFFFFFu;

// One 8-bit RGB row of a raw thumbnail or IFD0 image block.
int64_t RgbRowBytes(int32_t width) { return (static_cast<int64_t>(width) * 24 + 7) / 8; }

// Pointer tags are stored as the only tag of their number.
int16_t WriteStoreLong(RavZTiffExifIFD* ifd, uint16_t number, uint32_t value) {
  RavZTiffExifTag tag;
  // The new tag is built before the old ones are deleted, so a failure here leaves the IFD
  // unchanged.
  const int16_t st = tag.SetLONGValue(number, value);
  if (st != 0) return st;
  ifd->DeleteEveryTag(number);
  return ifd->SetTag(tag);
}

int16_t WriteStoreShort(RavZTiffExifIFD* ifd, uint16_t number, uint16_t value) {
  RavZTiffExifTag tag;
  const int16_t st = tag.SetSHORTValue(number, value);
  return st != 0 ? st : ifd->SetSingleTag(tag);
}

int16_t StoreRational(RavZTiffExifIFD* ifd, uint16_t number, uint32_t numerator, uint32_t denominator) {
  RavZTiffExifTag tag;
  const int16_t st = tag.SetRATIONALValue(number, numerator, denominator);
  return st != 0 ? st : ifd->SetSingleTag(tag);
}

// count LONG values first, first + step, ...; false when one would not fit.
bool StoreLongSeries(RavZTiffExifIFD* ifd, uint16_t number, int32_t count, int64_t first, int64_t step) {
  // Serves strip offsets, with the row length as step, and equal byte counts, with step 0. Three
  // rows of 480 bytes starting at 1000 give 1000, 1480 and 1960. The IFD is not touched until all
  // values have been computed and found to fit.
  if (count <= 0) return false;
  std::vector<uint32_t> values;
  try {
    values.resize(static_cast<size_t>(count));
  } catch (...) {
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    // The product is formed in 64 bits, so a large row length times the row index cannot overflow
    // before the range test.
    const int64_t v = first + step * i;
    if (v < 0 || static_cast<uint64_t>(v) > kWriteMaxOffset) return false;
    values[static_cast<size_t>(i)] = static_cast<uint32_t>(v);
  }
  RavZTiffExifTag tag;
  if (tag.SetLONG(number, values.data(), count) != 0) return false;
  ifd->DeleteEveryTag(number);
  return ifd->SetTag(tag) == 0;
}

bool FitsOffset(int64_t v) { return v >= 0 && static_cast<uint64_t>(v) <= kWriteMaxOffset; }

}  // namespace

// --- In-place overwrite ------------------------------------------------------------------------

int16_t RavZTiffExif::OverwriteTagValue(RavZStorage* storage, const RavZTiffExifTag& tag, int32_t n, int32_t kind) {
  if (storage == nullptr) return -1;
  RavZTiffExifTag stored;
  int32_t index = -1;
  const int16_t found = ListFindTag(kind, &stored, n, tag.GetTagNumber(), &index);
  if (found != 0) return found;
  // A value is overwritten only by one of the same type and count, so it fills the same bytes and
  // nothing in the file has to move. Position 0 is where the TIFF header stands, so it cannot be
  // the place of a value.
  if (stored.GetValuePosition() == 0 || stored.GetType() != tag.GetType() || stored.GetCount() != tag.GetCount())
    return -1;
  // The value itself, without the pad byte of an odd length: an overwrite
  // never touches a byte beyond the stored value.
  const uint64_t size = tag.GetValueByteSize();
  if (size == 0 || size > RAVZ_TIFF_MAX_VALUE_BYTES) return -1;
  // The first call, without a destination, only asks for the padded length; the second fills the
  // buffer. A value of 5 bytes needs a buffer of 6, yet only 5 go to the storage.
  uint32_t padded = 0;
  if (tag.WriteValueBytes(nullptr, &padded, m_bigEndian) != 0 || padded < size) return -1;
  RavZBufferINT8U bytes;
  if (bytes.Alloc(static_cast<int32_t>(padded), true) == nullptr) return -1;
  int16_t st = tag.WriteValueBytes(bytes.GetAt(0), nullptr, m_bigEndian);
  if (st != 0) return st;
  const uint64_t at = static_cast<uint64_t>(static_cast<uint32_t>(m_tiffBase)) + stored.GetValuePosition();
  // The whole range must already lie inside the storage, so an overwrite cannot lengthen the file.
  const LONG storageSize = storage->GetSize();
  if (storageSize < 0 || !RavZRangeFits(at, size, static_cast<uint64_t>(storageSize))) return -1;
  st = RavZTiffExifIFD::SeekAbsolute(storage, at);
  if (st != 0) return st;
  st = RavZStorage::WriteData(storage, bytes.GetAt(0), static_cast<LONG>(size));
  if (st != 0) return st;
  // The new tag keeps the stored value's place, so it can be overwritten again.
  RavZTiffExifTag placed(tag);
  placed.SetValuePosition(stored.GetValuePosition());
  // The tag in memory is replaced only after the storage write has succeeded, so on a write error
  // the list keeps the old value.
  return ListSetTagAt(kind, placed, n, index);
}

int16_t RavZTiffExif::OverwriteTag(RavZStorage* storage, const RavZTiffExifTag& tag, int32_t n) {
  return OverwriteTagValue(storage, tag, n, RAVZ_IFDLIST_MAIN);
}

int16_t RavZTiffExif::OverwriteSubIFDTag(RavZStorage* storage, const RavZTiffExifTag& tag, int32_t n) {
  return OverwriteTagValue(storage, tag, n, RAVZ_IFDLIST_SUB);
}

int16_t RavZTiffExif::OverwriteExifTag(RavZStorage* storage, const RavZTiffExifTag& tag, int32_t n) {
  return OverwriteTagValue(storage, tag, n, RAVZ_IFDLIST_EXIF);
}

int16_t RavZTiffExif::OverwriteOrientation(RavZStorage* storage, int32_t orientation, bool combine, int32_t* out) {
  RavZTiffExifTag stored;
  int16_t st = GetTag(&stored, 0, kTagOrientation, nullptr);
  if (st != 0) return st;
  int32_t code = orientation;
  // With combine, the given orientation is applied on top of the stored one; otherwise it replaces
  // it.
  if (combine) {
    int32_t current = 0;
    st = stored.GetValue(current, 0);
    if (st != 0) return st;
    code = ComposeOrientation(current, orientation);
  }
  // Only an orientation code goes into the user's file.
  if (!IsValidOrientation(code)) return -1;
  RavZTiffExifTag tag;
  // The new tag is a single SHORT, so OverwriteTagValue refuses an orientation stored with another
  // type or count.
  st = tag.SetSHORTValue(kTagOrientation, static_cast<uint16_t>(code));
  if (st == 0) st = OverwriteTag(storage, tag, 0);
  // The caller's variable receives the final code, which may differ from the argument when
  // combining, and only after a successful write.
  if (st == 0 && out != nullptr) *out = code;
  return st;
}

// --- Thumbnails ------------------------------------------------------------------------------------

int16_t RavZTiffExif::GetJpegThumbnail(RavZBufferINT8U& out) const {
  if (m_thumbnail.GetValidCount() <= 0 || !m_thumbnailIsJpeg) return -1;
  out.Assign(m_thumbnail);
  // A copy that did not take all the bytes shows up as a different length and is reported as
  // failure.
  return out.GetValidCount() == m_thumbnail.GetValidCount() ? int16_t{0} : int16_t{-1};
}

int16_t RavZTiffExif::GetRawThumbnail(RavZBufferINT8U* out, int32_t* width, int32_t* height) const {
  if (m_thumbnail.GetValidCount() <= 0 || m_thumbnailIsJpeg) return -1;
  if (out != nullptr) {
    out->Assign(m_thumbnail);
    if (out->GetValidCount() != m_thumbnail.GetValidCount()) return -1;
  }
  if (width != nullptr) *width = m_rawThumbnailWidth;
  if (height != nullptr) *height = m_rawThumbnailHeight;
  return 0;
}

int16_t RavZTiffExif::SetJpegThumbnail(const RavZBufferINT8U* bytes, int32_t xResolution, int32_t yResolution) {
  // Null or empty input removes the thumbnail bytes and succeeds; WritesThumbnailBlock then
  // answers false.
  if (bytes == nullptr || bytes->GetValidCount() <= 0) {
    m_thumbnail.Free();
    return 0;
  }
  const int32_t mains = ListCount(RAVZ_IFDLIST_MAIN);
  if (mains == 0) return -1;
  // The thumbnail belongs to IFD1, so one is added when only IFD0 exists. The ListAt call below
  // relies on it and does not test for null.
  if (mains == 1 && ListInsert(RAVZ_IFDLIST_MAIN, RavZTiffExifIFD(), -1) != 0) return -1;
  // Without this flag WritesThumbnailBlock would leave the new thumbnail out.
  m_readThumbnail = true;
  m_thumbnail.Assign(*bytes);
  if (m_thumbnail.GetValidCount() != bytes->GetValidCount()) return -1;
  RavZTiffExifIFD* ifd1 = ListAt(RAVZ_IFDLIST_MAIN, 1);
  // These tags give the size, sample layout and strips of an uncompressed image, which a JPEG
  // stream describes in itself.
  for (uint16_t number : {256, 257, 258, 262, 273, 277, 278, 279, 284, 530}) ifd1->DeleteEveryTag(number);
  // The offset is not known yet; 0 holds the place until Write stores the real one.
  WriteStoreLong(ifd1, kTagJpegFormat, 0);
  WriteStoreLong(ifd1, kWriteTagJpegLength, static_cast<uint32_t>(m_thumbnail.GetValidCount()));
  StoreRational(ifd1, 282, static_cast<uint32_t>(xResolution), 1);
  StoreRational(ifd1, 283, static_cast<uint32_t>(yResolution), 1);
  // Resolution unit 2 is the inch, and compression 6 is JPEG.
  WriteStoreShort(ifd1, 296, 2);
  WriteStoreShort(ifd1, 259, 6);
  m_thumbnailIsJpeg = true;
  return 0;
}

int16_t RavZTiffExif::SetRawThumbnail(const RavZBufferINT8U* bytes, int32_t width, int32_t height,
                                      int32_t xResolution, int32_t yResolution) {
  if (bytes == nullptr || bytes->GetValidCount() <= 0) {
    m_thumbnail.Free();
    return 0;
  }
  // The block must hold exactly the rows it describes.
  if (width <= 0 || height <= 0 ||
      static_cast<int64_t>(width) * height * 3 != static_cast<int64_t>(bytes->GetValidCount()))
    return -1;
  const int32_t mains = ListCount(RAVZ_IFDLIST_MAIN);
  if (mains == 0) return -1;
  if (mains == 1 && ListInsert(RAVZ_IFDLIST_MAIN, RavZTiffExifIFD(), -1) != 0) return -1;
  m_readThumbnail = true;
  m_thumbnail.Assign(*bytes);
  if (m_thumbnail.GetValidCount() != bytes->GetValidCount()) return -1;
  RavZTiffExifIFD* ifd1 = ListAt(RAVZ_IFDLIST_MAIN, 1);
  // The JPEG pointer and length and the YCbCr tags do not apply to plain RGB rows. The orientation
  // of the former thumbnail goes as well.
  for (uint16_t number : {513, 514, 529, 530, 531, 274}) ifd1->DeleteEveryTag(number);
  WriteStoreLong(ifd1, 256, static_cast<uint32_t>(width));
  WriteStoreLong(ifd1, 257, static_cast<uint32_t>(height));
  {
    const uint16_t bits[3] = {8, 8, 8};
    RavZTiffExifTag tag;
    if (tag.SetSHORT(258, bits, 3) == 0) ifd1->SetSingleTag(tag);
  }
  // Compression 1 means uncompressed, and photometric interpretation 2 means RGB.
  WriteStoreShort(ifd1, 259, 1);
  WriteStoreShort(ifd1, 262, 2);
  // Each row is its own strip: a 160 by 120 thumbnail gets 120 offsets and 120 byte counts of 480,
  // together the 57600 bytes the length check above asks for. The offsets stay 0 until Write.
  if (!StoreLongSeries(ifd1, kWriteTagStripOffsets, height, 0, 0)) return -1;
  WriteStoreShort(ifd1, 277, 3);
  WriteStoreLong(ifd1, kTagRowsPerStrip, 1);
  if (!StoreLongSeries(ifd1, kWriteTagStripByteCounts, height, RgbRowBytes(width), 0)) return -1;
  WriteStoreShort(ifd1, 284, 1);
  // A negative resolution means that the caller gives none. Existing resolution tags are then
  // kept, but if one of the three is missing, all are set, to 72 per inch.
  if (xResolution >= 0 && yResolution >= 0) {
    StoreRational(ifd1, 282, static_cast<uint32_t>(xResolution), 1);
    StoreRational(ifd1, 283, static_cast<uint32_t>(yResolution), 1);
    WriteStoreShort(ifd1, 296, 2);
  } else if (!ifd1->FindTagPointer(282) || !ifd1->FindTagPointer(283) || !ifd1->FindTagPointer(296)) {
    StoreRational(ifd1, 282, 72, 1);
    StoreRational(ifd1, 283, 72, 1);
    WriteStoreShort(ifd1, 296, 2);
  }
  m_thumbnailIsJpeg = false;
  // PrepareWrite and Write rebuild the strip tags from these two numbers, so they must match the
  // stored bytes.
  m_rawThumbnailWidth = width;
  m_rawThumbnailHeight = height;
  return 0;
}

// --- Writing -----------------------------------------------------------------------------------------

bool RavZTiffExif::WritesThumbnailBlock() const {
  // PrepareWrite and Write both decide by this test, so the announced size and the written layout
  // agree on whether the block is there.
  return ListCount(RAVZ_IFDLIST_MAIN) >= 2 && m_readThumbnail && m_thumbnail.GetValidCount() > 0;
}

int16_t RavZTiffExif::StoreSideDataTags() {
  // Runs in PrepareWrite and again in Write. Replacing the tags rather than adding to them makes
  // the repetition harmless.
  RavZTiffExifIFD* ifd0 = ListAt(RAVZ_IFDLIST_MAIN, 0);
  if (ifd0 == nullptr) return 0;
  // The image resources are a block of bytes, whatever type the source's
  // writer gave the tag (a reader takes them so): written as UNDEFINED, so
  // that no reader meets a type it does not take here.  A tag without bytes
  // to take is left out.
  if (const RavZTiffExifTag* resources = ifd0->FindTagPointer(kWriteTagImageResources);
      resources != nullptr && resources->GetType() != RAVZ_TIFF_BYTE && resources->GetType() != RAVZ_TIFF_UNDEFINED) {
    RavZBufferINT8U bytes;
    RavZTiffExifTag tag;
    // The bytes are fetched before the deletion below, because resources points into ifd0 and must
    // not be used once its tag is gone.
    const bool taken = resources->GetFileBytes(bytes, m_bigEndian) == 0 && bytes.GetValidCount() > 0;
    if (taken && tag.SetUNDEFINED(kWriteTagImageResources, bytes) != 0) return -1;
    ifd0->DeleteEveryTag(kWriteTagImageResources);
    if (taken && ifd0->SetTag(tag) != 0) return -1;
  }
  if (m_iptcRecord != nullptr && m_iptcRecord->GetCount() > 0) {
    RavZTiffExifTag tag;
    // The record is stored as LONG or BYTE depending on this flag. If it serializes to nothing, a
    // tag already in IFD0 stays.
    if (m_iptcAsLong) {
      RavZBufferINT32U longs;
      const int16_t st = m_iptcRecord->SerializeToLongs(longs);
      if (st != 0) return st;
      if (longs.GetValidCount() > 0) {
        if (tag.SetLONG(RAVZ_TAG_IPTC_NAA, longs) != 0) return -1;
        ifd0->DeleteEveryTag(RAVZ_TAG_IPTC_NAA);
        if (ifd0->SetTag(tag) != 0) return -1;
      }
    } else {
      RavZBufferINT8U bytes;
      const int16_t st = m_iptcRecord->SerializeToBytes(bytes);
      if (st != 0) return st;
      if (bytes.GetValidCount() > 0) {
        if (tag.SetBYTE(RAVZ_TAG_IPTC_NAA, bytes) != 0) return -1;
        ifd0->DeleteEveryTag(RAVZ_TAG_IPTC_NAA);
        if (ifd0->SetTag(tag) != 0) return -1;
      }
    }
  }
  if (m_icc.GetValidCount() > 0) {
    RavZTiffExifTag tag;
    if (tag.SetUNDEFINED(kWriteTagICCProfile, m_icc) != 0) return -1;
    ifd0->DeleteEveryTag(kWriteTagICCProfile);
    return ifd0->SetTag(tag);
  }
  // m_icc alone decides about the profile: when it is empty, a profile tag in IFD0 is removed,
  // even one that was set there directly.
  ifd0->DeleteEveryTag(kWriteTagICCProfile);
  return 0;
}

int64_t RavZTiffExif::PrepareWrite() {
  // The count starts with the 8-byte TIFF header, which is also the whole size when there is no
  // IFD.
  int64_t total = 8;
  RavZTiffExifIFD* ifd0 = ListAt(RAVZ_IFDLIST_MAIN, 0);
  if (ifd0 == nullptr) return total;
  StoreSideDataTags();

  RavZTiffExifIFD* exif = ListAt(RAVZ_IFDLIST_EXIF, 0);
  if (exif != nullptr) {
    // Pointer tags are stored with 0 for now. They must be present before the sizes are taken,
    // since each adds an entry to its IFD.
    WriteStoreLong(ifd0, kWriteTagExifPointer, 0);
    if (RavZTiffExifIFD* interop = ListAt(RAVZ_IFDLIST_INTEROP, 0)) {
      // The Interoperability IFD is reached only through this tag of the Exif IFD, so without an
      // Exif IFD it is neither counted nor written.
      WriteStoreLong(exif, kWriteTagInteropPointer, 0);
      total += interop->GetWrittenSize();
    } else {
      exif->DeleteEveryTag(kWriteTagInteropPointer);
    }
    total += exif->GetWrittenSize();
  } else {
    ifd0->DeleteEveryTag(kWriteTagExifPointer);
  }

  if (RavZTiffExifIFD* gps = ListAt(RAVZ_IFDLIST_GPS, 0)) {
    WriteStoreLong(ifd0, kWriteTagGPSPointer, 0);
    total += gps->GetWrittenSize();
  } else {
    ifd0->DeleteEveryTag(kWriteTagGPSPointer);
  }

  if (RavZTiffExifIFD* sub0 = ListAt(RAVZ_IFDLIST_SUB, 0)) {
    RavZTiffExifIFD* sub1 = ListAt(RAVZ_IFDLIST_SUB, 1);
    // The second sub-IFD is included only when m_extraSubIFD is set; otherwise the first goes out
    // alone, whatever else the list holds.
    if (sub1 != nullptr && m_extraSubIFD) {
      // Two LONG values take 8 bytes and no longer fit into the 4-byte value field of the entry,
      // so the placeholder must already have both for the size to be right.
      const uint32_t zeros[2] = {0, 0};
      RavZTiffExifTag tag;
      if (tag.SetLONG(kWriteTagSubIFDs, zeros, 2) == 0) {
        ifd0->DeleteEveryTag(kWriteTagSubIFDs);
        ifd0->SetTag(tag);
      }
      total += sub0->GetWrittenSize() + sub1->GetWrittenSize() + m_extraSubIFDBytes.GetValidCount();
    } else {
      WriteStoreLong(ifd0, kWriteTagSubIFDs, 0);
      total += sub0->GetWrittenSize();
    }
  } else {
    ifd0->DeleteEveryTag(kWriteTagSubIFDs);
  }

  if (m_ifd0ImagePresent && m_ifd0Image.GetValidCount() > 0) {
    if (m_ifd0ImageIsJpeg) {
      WriteStoreLong(ifd0, kTagJpegFormat, 0);
    } else {
      // There is one offset per row, so the row count affects the size of IFD0 even while the
      // offsets are 0.
      StoreLongSeries(ifd0, kWriteTagStripOffsets, m_ifd0ImageRows, 0, 0);
    }
    total += m_ifd0Image.GetValidCount();
  }

  if (WritesThumbnailBlock()) {
    RavZTiffExifIFD* ifd1 = ListAt(RAVZ_IFDLIST_MAIN, 1);
    if (m_thumbnailIsJpeg) {
      WriteStoreLong(ifd1, kTagJpegFormat, 0);
    } else {
      // One strip per row, whatever RowsPerStrip the thumbnail was read with.
      StoreLongSeries(ifd1, kWriteTagStripOffsets, m_rawThumbnailHeight, 0, 0);
      WriteStoreLong(ifd1, kTagRowsPerStrip, 1);
      StoreLongSeries(ifd1, kWriteTagStripByteCounts, m_rawThumbnailHeight, RgbRowBytes(m_rawThumbnailWidth), 0);
    }
    total += m_thumbnail.GetValidCount();
  }

  // The main IFDs are added last, when the pointer and strip tags stored above are in place and
  // count towards their sizes.
  for (const auto& ifd : m_lists[RAVZ_IFDLIST_MAIN]) total += ifd->GetWrittenSize();
  return total;
}

int16_t RavZTiffExif::Write(RavZStorage* storage) {
  if (storage == nullptr) return -1;
  const LONG p = storage->GetPosition();
  if (p < 0) return -1;
  // Every offset in the structure counts from the position at which the writing starts, so it may
  // be embedded anywhere in a storage. WriteMakerNote passes rely on this field being set here.
  m_tiffBase = p;
  const uint32_t base = static_cast<uint32_t>(p);
  const int32_t mains = ListCount(RAVZ_IFDLIST_MAIN);

  uint8_t header[8];
  header[0] = header[1] = m_bigEndian ? 'M' : 'I';
  WriteUInt16(header + 2, m_tiffMagic, m_bigEndian);
  // The first IFD directly follows the 8-byte header; 0 says that there is none.
  WriteUInt32(header + 4, mains > 0 ? 8u : 0u, m_bigEndian);
  // Offsets are 32-bit: a structure that would not fit is not written.
  if (!FitsOffset(RavZTiffExif::PrepareWrite())) return -1;
  // The size check before this names the base PrepareWrite explicitly, so an override in a derived
  // class does not run again and replace tags it has already set.
  int16_t st = RavZStorage::WriteData(storage, header, 8);
  if (st != 0) return st;
  if (mains == 0) return 0;

  // c is the offset, from the TIFF header, of the next block to be laid out.
  int64_t c = 8;
  RavZTiffExifIFD* ifd0 = ListAt(RAVZ_IFDLIST_MAIN, 0);
  // PrepareWrite ignores the result of this step; here a failure ends the write.
  st = StoreSideDataTags();
  if (st != 0) return st;

  RavZTiffExifIFD* exif = ListAt(RAVZ_IFDLIST_EXIF, 0);
  RavZTiffExifIFD* interop = exif ? ListAt(RAVZ_IFDLIST_INTEROP, 0) : nullptr;
  RavZTiffExifIFD* gps = ListAt(RAVZ_IFDLIST_GPS, 0);
  RavZTiffExifIFD* sub0 = ListAt(RAVZ_IFDLIST_SUB, 0);
  RavZTiffExifIFD* sub1 = sub0 ? ListAt(RAVZ_IFDLIST_SUB, 1) : nullptr;
  const bool twoSubs = sub1 != nullptr && m_extraSubIFD;
  const bool image = m_ifd0ImagePresent && m_ifd0Image.GetValidCount() > 0;

  // The sizes are collected first and the offsets filled in afterwards. sg is the GPS IFD, ss the
  // sub-IFDs with their extra bytes, and stSize below the image block of IFD0.
  int64_t sg = 0;
  if (gps == nullptr) {
    ifd0->DeleteEveryTag(kWriteTagGPSPointer);
  } else {
    WriteStoreLong(ifd0, kWriteTagGPSPointer, 0);
    sg = gps->GetWrittenSize();
  }
  int64_t ss = 0;
  if (sub0 == nullptr) {
    ifd0->DeleteEveryTag(kWriteTagSubIFDs);
  } else if (twoSubs) {
    // Both offsets are reserved now, so that storing the real pair later does not change the size
    // of IFD0.
    const uint32_t zeros[2] = {0, 0};
    RavZTiffExifTag tag;
    if (tag.SetLONG(kWriteTagSubIFDs, zeros, 2) == 0) {
      ifd0->DeleteEveryTag(kWriteTagSubIFDs);
      ifd0->SetTag(tag);
    }
    ss = sub0->GetWrittenSize() + sub1->GetWrittenSize() + m_extraSubIFDBytes.GetValidCount();
  } else {
    WriteStoreLong(ifd0, kWriteTagSubIFDs, 0);
    ss = sub0->GetWrittenSize();
  }
  int64_t stSize = 0;
  if (image) {
    if (m_ifd0ImageIsJpeg) {
      WriteStoreLong(ifd0, kTagJpegFormat, 0);
    } else if (!StoreLongSeries(ifd0, kWriteTagStripOffsets, m_ifd0ImageRows, 0, 0)) {
      return -1;
    }
    stSize = m_ifd0Image.GetValidCount();
  }
  // s0, se and si are the sizes of IFD0, the Exif IFD and the Interoperability IFD; those that are
  // absent stay 0 and drop out of the sums below.
  int64_t s0 = 0;
  int64_t se = 0;
  int64_t si = 0;
  if (exif == nullptr) {
    ifd0->DeleteEveryTag(kWriteTagExifPointer);
    s0 = ifd0->GetWrittenSize();
  } else {
    WriteStoreLong(ifd0, kWriteTagExifPointer, 0);
    if (interop != nullptr) {
      WriteStoreLong(exif, kWriteTagInteropPointer, 0);
    } else {
      exif->DeleteEveryTag(kWriteTagInteropPointer);
    }
    // IFD0 is measured only now that its last placeholder is in. From here on its pointer and
    // strip tags may change in value but not in type or count, or the offsets derived from s0
    // would be wrong.
    s0 = ifd0->GetWrittenSize();
    if (!FitsOffset(c + s0)) return -1;
    // With c = 8 and s0 = 200 the Exif IFD starts at 208. If it takes 300 bytes, the
    // Interoperability IFD starts at 508, and if that takes 30, the GPS IFD at 538.
    WriteStoreLong(ifd0, kWriteTagExifPointer, static_cast<uint32_t>(c + s0));
    se = exif->GetWrittenSize();
    if (interop != nullptr) {
      if (!FitsOffset(c + s0 + se)) return -1;
      WriteStoreLong(exif, kWriteTagInteropPointer, static_cast<uint32_t>(c + s0 + se));
      si = interop->GetWrittenSize();
    }
  }
  if (gps != nullptr) {
    if (!FitsOffset(c + s0 + se + si)) return -1;
    WriteStoreLong(ifd0, kWriteTagGPSPointer, static_cast<uint32_t>(c + s0 + se + si));
  }
  if (sub0 != nullptr) {
    const int64_t o1 = c + s0 + se + si + sg;
    if (twoSubs) {
      const int64_t o2 = o1 + sub0->GetWrittenSize();
      // The extra bytes stand right behind the second sub-IFD, whose StripOffsets tag is pointed
      // at them below.
      const int64_t block = o2 + sub1->GetWrittenSize();
      if (!FitsOffset(block)) return -1;
      const uint32_t offsets[2] = {static_cast<uint32_t>(o1), static_cast<uint32_t>(o2)};
      RavZTiffExifTag tag;
      if (tag.SetLONG(kWriteTagSubIFDs, offsets, 2) == 0) {
        ifd0->DeleteEveryTag(kWriteTagSubIFDs);
        ifd0->SetTag(tag);
      }
      WriteStoreLong(sub1, kWriteTagStripOffsets, static_cast<uint32_t>(block));
    } else {
      if (!FitsOffset(o1)) return -1;
      WriteStoreLong(ifd0, kWriteTagSubIFDs, static_cast<uint32_t>(o1));
    }
  }
  if (image) {
    // The image block comes after all the IFDs that hang from IFD0. Raw rows get one offset each,
    // a row length apart.
    const int64_t t = c + s0 + se + si + sg + ss;
    if (m_ifd0ImageIsJpeg) {
      if (!FitsOffset(t)) return -1;
      WriteStoreLong(ifd0, kTagJpegFormat, static_cast<uint32_t>(t));
    } else if (!StoreLongSeries(ifd0, kWriteTagStripOffsets, m_ifd0ImageRows, t, RgbRowBytes(m_ifd0ImageWidth))) {
      return -1;
    }
  }
  const bool ifd0Last = mains == 1;
  // The last argument is the number of bytes between the end of IFD0 and the next main IFD, so
  // that the link to it can skip them. With 200 bytes of IFD0 and 330 in between, IFD1 starts at 8
  // + 200 + 330 = 538.
  st = ifd0->Write(storage, m_bigEndian, base, ifd0Last, static_cast<uint32_t>(se + si + stSize + ss + sg));
  if (st != 0) return st;
  if (exif != nullptr) {
    // From here the blocks must follow in the order the offsets were computed in: Exif,
    // Interoperability, GPS, sub-IFDs, extra bytes, image. These IFDs are not chained, so each is
    // written as the last of its chain.
    st = exif->Write(storage, m_bigEndian, base, true, 0);
    if (st == 0 && interop != nullptr) st = interop->Write(storage, m_bigEndian, base, true, 0);
    if (st != 0) return st;
  }
  if (gps != nullptr && (st = gps->Write(storage, m_bigEndian, base, true, 0)) != 0) return st;
  if (sub0 != nullptr && (st = sub0->Write(storage, m_bigEndian, base, true, 0)) != 0) return st;
  if (twoSubs) {
    st = sub1->Write(storage, m_bigEndian, base, true, 0);
    if (st == 0 && m_extraSubIFDBytes.GetValidCount() > 0)
      st = RavZStorage::WriteData(storage, m_extraSubIFDBytes.GetAt(0), m_extraSubIFDBytes.GetValidCount());
    if (st != 0) return st;
  }
  if (image && (st = RavZStorage::WriteData(storage, m_ifd0Image.GetAt(0), m_ifd0Image.GetValidCount())) != 0)
    return st;
  // c now stands at the start of IFD1.
  c += s0 + se + si + sg + ss + stSize;

  for (int32_t n = 1; n < mains; ++n) {
    RavZTiffExifIFD* ifd = ListAt(RAVZ_IFDLIST_MAIN, n);
    const bool last = n == mains - 1;
    // Only IFD1 can carry the thumbnail; later main IFDs go out with their tags alone.
    if (n == 1 && WritesThumbnailBlock()) {
      const int64_t size = ifd->GetWrittenSize();
      // The thumbnail directly follows its IFD. PrepareWrite has already given the offset tags
      // their final count, so replacing the values keeps this size valid.
      const int64_t t = c + size;
      if (m_thumbnailIsJpeg) {
        if (!FitsOffset(t)) return -1;
        WriteStoreLong(ifd, kTagJpegFormat, static_cast<uint32_t>(t));
      } else if (!StoreLongSeries(ifd, kWriteTagStripOffsets, m_rawThumbnailHeight, t, RgbRowBytes(m_rawThumbnailWidth))) {
        return -1;
      }
      // The thumbnail's length is passed as the gap, so that a link to a third main IFD leads past
      // it.
      st = ifd->Write(storage, m_bigEndian, base, last, static_cast<uint32_t>(m_thumbnail.GetValidCount()));
      if (st == 0) st = RavZStorage::WriteData(storage, m_thumbnail.GetAt(0), m_thumbnail.GetValidCount());
      if (st != 0) return st;
      c += size + m_thumbnail.GetValidCount();
    } else {
      st = ifd->Write(storage, m_bigEndian, base, last, 0);
      if (st != 0) return st;
      c += ifd->GetWrittenSize();
    }
  }
  return 0;
}

int16_t RavZTiffExif::WriteToBuffer(RavZBufferINT8U& out) {
  // The buffer is emptied first and freed again if reading back fails, so a failed call does not
  // leave the caller with old or partial bytes.
  out.Free();
  RavZStorageMemoryWrite memory;
  memory.SetInitialCapacity(0x10000);
  // Write is virtual, so a derived class's own steps, such as the second pass for a maker note,
  // take place in the memory storage too.
  int16_t st = Write(&memory);
  if (st != 0) return st;
  const LONG size = memory.GetSize();
  if (size <= 0) return -1;
  if (out.Alloc(size, true) == nullptr) return -1;
  // Writing leaves the position behind the data, so it is set back to the start before the bytes
  // are read out.
  st = RavZStorage::SeekTo(&memory, 0, RAVZ_SEEK_SET);
  if (st == 0) st = RavZStorage::ReadData(&memory, out.GetAt(0), size);
  if (st != 0) out.Free();
  return st;
}

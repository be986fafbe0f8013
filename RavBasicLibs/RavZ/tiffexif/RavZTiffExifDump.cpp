// Structure dumps of a TIFF/EXIF object: the dump list of what every header
// field, IFD entry, value and image block covers, the tag listing, and the
// byte map of the file built from the dump list.
//
// The byte map reads the storage, which is untrusted: positions are kept in
// 64 bits, gaps are read in fixed blocks (never whole), and the JPEG marker
// walk advances by at least two bytes on every step.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

namespace {

constexpr uint16_t kTagStripOffsets = 273;
constexpr uint16_t kTagStripByteCounts = 279;
constexpr uint16_t kTagJpegOffset = 513;
constexpr uint16_t kTagJpegLength = 514;
constexpr uint16_t kDumpTagXmp = 700;
// Gaps and skipped bytes are read in blocks of this size.
constexpr int64_t kScanBlock = 64 * 1024;

RavZString Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
RavZString Printf(const char* format, ...) {
  RavZString text;
  va_list args;
  va_start(args, format);
  text.FormatV(format, args);
  va_end(args);
  return text;
}

// A position or end printed as "0x%08x".
unsigned long long Hex(int64_t v) { return static_cast<unsigned long long>(v); }

// Seeks to an absolute position; positions a storage cannot hold fail.
bool SeekStorage(RavZStorage* storage, int64_t position) {
  if (position < 0 || position > RAVZ_STG_MAX) return false;
  return RavZStorage::SeekTo(storage, static_cast<LONG>(position), RAVZ_SEEK_SET) == 0;
}

// Reads up to count bytes at the current position; the number read, 0 at
// the end or on an error.
int64_t ReadSome(RavZStorage* storage, uint8_t* destination, int64_t count) {
  LONG n = static_cast<LONG>(std::min<int64_t>(count, kScanBlock));
  if (storage->Read(destination, n) != 0 || n < 0) return 0;
  return n;
}

// The objects that hand their dumps to an attached maker-note object: plain
// ones.  A maker-note object never hands them on, so the hand-over cannot loop.
bool HandsDumpsToMakerNote(RavZTiffExif* self) {
  return dynamic_cast<RavZTiffExifWithMakerNote*>(self) == nullptr;
}

}  // namespace

// --- Dump list ----------------------------------------------------------------------------------

int16_t RavZTiffExif::DumpIFD(RavZMapAnalizeList& list, const RavZTiffExifIFD& ifd, const char* name, int64_t base,
                              const RavZTiffExifTagName* table) {
  std::vector<RavZMapAnalizeElement> entries;
  const int64_t p = base + ifd.GetIFDOffset();
  const int32_t count = ifd.GetTagCount();
  entries.emplace_back(p, 2, Printf("%s EntryNum(TagCount=%d) OffsetOrg=0x%08llx\n", name, count, Hex(base)));
  int64_t c = p + 2;
  std::vector<RavZString> texts(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const RavZTiffExifTag* tag = ifd.GetTagPointer(i);
    RavZString& t = texts[static_cast<size_t>(i)];
    tag->Dump(t, table);
    const int32_t index = tag->GetFileEntryIndex();
    const int64_t at = index >= 0 ? p + 2 + 12 * static_cast<int64_t>(index) : c;
    // A tag made in memory has no place in the file.
    if (tag->GetValuePosition() != 0) {
      RavZString text(name);
      text += " ";
      text += t;
      entries.emplace_back(at, 12, text);
    }
    c += 12;
  }
  if (ifd.GetFileEntryCount() != -1) c = p + 2 + 12 * static_cast<int64_t>(ifd.GetFileEntryCount());
  entries.emplace_back(c, 4, "NextIFDPointer\n");
  for (int32_t i = 0; i < count; ++i) {
    const RavZTiffExifTag* tag = ifd.GetTagPointer(i);
    const uint64_t size = tag->GetValueByteSize();
    if (size <= 4 || tag->GetValuePosition() == 0) continue;
    RavZString text(name);
    text += " Value ";
    text += texts[static_cast<size_t>(i)];
    entries.emplace_back(base + tag->GetValuePosition(), static_cast<int64_t>(size), text);
  }
  list.AddSortedAll(entries);
  return 0;
}

int16_t RavZTiffExif::DumpIFDImage(RavZMapAnalizeList& list, const RavZTiffExifIFD& ifd, const char* label,
                                   int64_t base) {
  std::vector<RavZMapAnalizeElement> entries;
  const struct {
    uint16_t offsets;
    uint16_t counts;
    const char* format;
  } kBlocks[] = {{kTagStripOffsets, kTagStripByteCounts, "%s Strip=%d/%d\n"},
                 {kTagJpegOffset, kTagJpegLength, "%s Jpeg No=%d/%d\n"}};
  for (const auto& block : kBlocks) {
    const RavZTiffExifTag* offsetTag = ifd.FindTagPointer(block.offsets);
    const RavZTiffExifTag* countTag = ifd.FindTagPointer(block.counts);
    RavZBufferINT32U offsets;
    RavZBufferINT32U counts;
    if (offsetTag == nullptr || countTag == nullptr || offsetTag->GetLONG(offsets) != 0 ||
        countTag->GetLONG(counts) != 0)
      continue;
    const int32_t n = std::min(offsets.GetValidCount(), counts.GetValidCount());
    for (int32_t i = 0; i < n; ++i) {
      entries.emplace_back(base + *offsets.GetAt(i), static_cast<int64_t>(*counts.GetAt(i)),
                           Printf(block.format, label, i + 1, n));
    }
  }
  list.AddSortedAll(entries);
  return 0;
}

int16_t RavZTiffExif::Dump(RavZMapAnalizeList& list, RavZStorage* /*storage*/) {
  const int64_t h = m_tiffBase;
  std::vector<RavZMapAnalizeElement> header;
  header.emplace_back(h, 2, m_bigEndian ? "TIFF Header : Indean = Big\n" : "TIFF Header : Indean = Little\n");
  header.emplace_back(h + 2, 2, Printf("TIFF Header : MagicNo = 0x%04x\n", m_tiffMagic));
  header.emplace_back(h + 4, 4, "TIFF Header : 0th IFD Offset\n");
  list.AddSortedAll(header);

  const struct {
    int32_t kind;
    const char* name;
  } kLists[] = {{RAVZ_IFDLIST_MAIN, "IFD%d"},
                {RAVZ_IFDLIST_EXIF, "Exif-IFD%d"},
                {RAVZ_IFDLIST_INTEROP, "Interoperability-IFD%d"},
                {RAVZ_IFDLIST_SUB, "Sub-IFD%d"}};
  for (const auto& l : kLists) {
    for (int32_t n = 0; n < ListCount(l.kind); ++n)
      DumpIFD(list, *ListAt(l.kind, n), Printf(l.name, n), h, m_tagNameTable);
  }
  for (int32_t n = 0; n < ListCount(RAVZ_IFDLIST_MAIN); ++n)
    DumpIFDImage(list, *ListAt(RAVZ_IFDLIST_MAIN, n), Printf("IFD%d Image", n), h);
  for (int32_t n = 0; n < ListCount(RAVZ_IFDLIST_SUB); ++n)
    DumpIFDImage(list, *ListAt(RAVZ_IFDLIST_SUB, n), Printf("Sub-IFD%d Image", n), h);
  return 0;
}

// --- Tag listing ------------------------------------------------------------------------------

int16_t RavZTiffExif::DumpTags(RavZTiffExifTextCallback callback, void* context) {
  if (HandsDumpsToMakerNote(this)) {
    RavZObjContainerLock lock(&m_makerNote, false);
    RavZTiffExif* maker = lock.Get<RavZTiffExif>();
    if (maker != nullptr && maker != this) return maker->DumpTags(callback, context);
  }
  auto emit = [&](const char* text) { EmitDumpText(text, callback, context); };

  emit(Printf("ObjectType = %s\n", GetClassTypeName()));
  emit(m_bigEndian ? "Endean = Big\n" : "Endean = Little\n");
  emit(m_tiffSource ? "JPEGorTIFF = TIFF\n" : "JPEGorTIFF = JPEG\n");
  emit(Printf("MagicNumber = %04x\n", m_tiffMagic));
  emit(Printf("TIFF Header Offset = %08x\n", static_cast<unsigned>(m_tiffBase)));

  auto emitTags = [&](const RavZTiffExifIFD& ifd) {
    for (int32_t i = 0; i < ifd.GetTagCount(); ++i) {
      RavZString text;
      ifd.GetTagPointer(i)->Dump(text, m_tagNameTable);
      emit(text);
    }
  };
  auto emitList = [&](int32_t kind, const char* countLine, const char* ifdLine) {
    emit(Printf(countLine, ListCount(kind)));
    for (int32_t n = 0; n < ListCount(kind); ++n) {
      const RavZTiffExifIFD& ifd = *ListAt(kind, n);
      emit(Printf(ifdLine, n, static_cast<int>(ifd.GetTagCount())));
      emitTags(ifd);
    }
  };

  emitList(RAVZ_IFDLIST_MAIN, "IFD Count = %d\n", "%dth IFD (Tag Count = %d)\n");
  // The XMP packet of IFD0, printed as text up to its first zero byte.
  const RavZTiffExifTag* xmp = FindListTag(RAVZ_IFDLIST_MAIN, 0, kDumpTagXmp);
  if (xmp != nullptr && xmp->HasValueBytes()) {
    const RavZByteView bytes = xmp->GetValueBytes();
    RavZString packet;
    packet.SetLengthCopy(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    emit("\n<<<XML MetaData>>> --  Start of XML MetaData  ------------------------\n");
    emit(packet);
    emit("\n<<<XML MetaData>>> --\xE3\x80\x80" "End of XML MetaData  --------------------------\n\n");
  }
  emitList(RAVZ_IFDLIST_EXIF, "ExifIFD Count = %d\n", "%dth Exif IFD (Tag Count = %d)\n");
  emitList(RAVZ_IFDLIST_INTEROP, "InteroperabilityIFD Count = %d\n", "%dth Interoperability IFD (Tag Count = %d)\n");
  emitList(RAVZ_IFDLIST_SUB, "SubIFD Count = %d\n", "%dth Sub IFD (Tag Count = %d)\n");

  const int32_t size = m_thumbnail.GetValidCount();
  if (size <= 0) {
    emit(m_readThumbnail ? "IFD1 Image is not exist\n" : "IFD1 Image is not exist (may be not read)\n");
  } else if (m_thumbnailIsJpeg) {
    emit(Printf("IFD1 Image is JPEG (%d Bytes[Encoded Bytes])\n", size));
  } else {
    emit(Printf("IFD1 Image is UNCOMPRESSED (%d Bytes[%d x %d pixels])\n", size, m_rawThumbnailWidth,
                m_rawThumbnailHeight));
  }
  emit(m_iptcRecord != nullptr ? "IPTC info is exist\n" : "IPTC info is not exist\n");
  return 0;
}

namespace {

// The file of DumpTagsToFile and the first failure of writing to it: the
// listing itself goes on regardless of what its callback answers.
struct DumpFile {
  RavZStorage* storage;
  int16_t failure;
  int64_t written;
};

int16_t WriteDumpLine(const char* text, void* context) {
  auto* file = static_cast<DumpFile*>(context);
  const int16_t st = RavZTiffExif::WriteDumpTextToStorage(text, file->storage);
  if (st != 0 && file->failure == 0) file->failure = st;
  if (st == 0 && text != nullptr) file->written += static_cast<int64_t>(std::strlen(text));
  return st;
}

}  // namespace

int16_t RavZTiffExif::DumpTagsToFile(const char* path) {
  RavZStorageFile file(path);
  // Creates the file or empties the one there.
  int16_t st = file.OpenAlways(3);
  if (st != 0) return RavZStorageFile::TranslateStatus(st);
  DumpFile context{&file, 0, 0};
  st = DumpTags(WriteDumpLine, &context);
  if (st == 0) st = context.failure;
  // Buffered writes fail only when they reach the file: the size (taken
  // after a flush) must hold every byte written.
  if (st == 0 && file.GetSize() != context.written) st = RAVZ_STG_FAIL;
  const int16_t closed = file.Close();
  if (st == 0 && closed != 0) st = RavZStorageFile::TranslateStatus(closed);
  return st;
}

// --- Byte map ---------------------------------------------------------------------------------

int16_t RavZTiffExif::DumpJpegStructure(RavZTiffExifTextCallback callback, void* context, RavZStorage* storage) {
  if (HandsDumpsToMakerNote(this)) {
    RavZObjContainerLock lock(&m_makerNote, false);
    RavZTiffExif* maker = lock.Get<RavZTiffExif>();
    if (maker != nullptr && maker != this) return maker->DumpJpegStructure(callback, context, storage);
  }
  auto emit = [&](const char* text) { EmitDumpText(text, callback, context); };

  RavZMapAnalizeList list;
  const int16_t status = Dump(list, storage);
  if (status != 0) return status;

  const int64_t jpegStart = m_jpegStart;
  const int64_t exifAt = m_exifSegmentPosition;
  const int64_t exifEnd = exifAt + m_exifSegmentSize;
  const bool jpeg = !m_tiffSource && jpegStart >= 0 && exifAt >= jpegStart && m_exifSegmentSize > 0;
  if (jpeg) {
    list.AddSorted(jpegStart, exifAt - jpegStart, "SOI \xEF\xBD\x9E APP1\n");
    list.AddSorted(exifAt, 10, "APP1 Marker + Exif\\0\\0\n");
  }

  std::vector<uint8_t> block;
  if (storage != nullptr) block.resize(static_cast<size_t>(kScanBlock));

  // Lists the bytes from `from` up to `to` (exclusive) that no entry covers.
  auto gap = [&](int64_t from, int64_t to) {
    RavZString line = Printf("0x%08llx - 0x%08llx : UnReferenced Data (Bytes=%lld) ", Hex(from), Hex(to - 1),
                             static_cast<long long>(to - from));
    if (storage == nullptr || !SeekStorage(storage, from)) {
      line += "\n";
      emit(line);
      return;
    }
    const int64_t shown = ReadSome(storage, block.data(), std::min<int64_t>(16, to - from));
    for (int64_t i = 0; i < shown; ++i) line += Printf("%02x ", block[static_cast<size_t>(i)]);
    line += "\n";
    emit(line);
    // Embedded JPEG streams: FF D8 opens one, FF D9 inside it closes it.
    if (!SeekStorage(storage, from)) return;
    bool inStream = false;
    bool afterFF = false;
    RavZString soi;
    for (int64_t at = from; at < to;) {
      const int64_t got = ReadSome(storage, block.data(), to - at);
      if (got <= 0) break;
      for (int64_t i = 0; i < got; ++i) {
        if (!afterFF) {
          // Only the byte after an FF can open or close a stream: on to the
          // next FF (a long gap of other bytes is passed at memchr's pace).
          const void* ff = std::memchr(block.data() + i, 0xFF, static_cast<size_t>(got - i));
          if (ff == nullptr) break;
          i = static_cast<const uint8_t*>(ff) - block.data();
          afterFF = true;
          continue;
        }
        const uint8_t b = block[static_cast<size_t>(i)];
        if (b == 0xD8 && !inStream) {
          inStream = true;
          soi = Printf("\t\tSOI:0x%08llx ", Hex(at + i - 1));
        } else if (b == 0xD9 && inStream) {
          inStream = false;
          RavZString found(soi);
          found += Printf("EOI:0x%08llx\n", Hex(at + i - 1));
          emit(found);
        }
        afterFF = b == 0xFF;
      }
      at += got;
    }
  };

  // Entries in offset order, and after them the end of the data: the gaps
  // between them and the overlaps.
  int64_t reached = 0;
  const int32_t count = list.GetCount();
  int64_t dataEnd = -1;
  if (storage != nullptr) dataEnd = jpeg ? exifEnd : std::max<LONG>(storage->GetSize(), 0);
  for (int32_t i = 0; i <= count; ++i) {
    const bool last = i == count;
    if (last && dataEnd < 0) break;
    const RavZMapAnalizeElement* e = last ? nullptr : list.GetAt(i);
    const int64_t b = last ? dataEnd : e->m_offset;
    if (reached < b) gap(reached, b);
    // The end of the data is no entry of its own.
    if (last) break;
    const int64_t end = b + e->m_length;
    if (b < reached) {
      RavZString line = Printf("OVERWRAP 0x%08llx - 0x%08llx : ", Hex(b), Hex(end - 1));
      line += e->m_text;
      emit(line);
    } else {
      RavZString line = Printf("0x%08llx - 0x%08llx : ", Hex(b), Hex(end - 1));
      line += e->m_text;
      emit(line);
    }
    reached = std::max(reached, end);
  }
  if (storage == nullptr) return status;

  if (jpeg) {
    // The marker sequence after the EXIF segment.
    int64_t at = exifEnd;
    uint8_t marker[2] = {0, 0};
    for (;;) {
      if (!SeekStorage(storage, at)) {
        emit(Printf("0x%08llx -            : JPEG Marker (0x%02x 0x%02x) Unexpected EOF\n", Hex(at), marker[0],
                    marker[1]));
        break;
      }
      if (RavZStorage::ReadData(storage, marker, 2) != 0) {
        emit(Printf("0x%08llx -            : Unexpected EOF\n", Hex(at)));
        break;
      }
      if (marker[0] != 0xFF) {
        // Skip to the next FF; the byte after the first one may be it.  The
        // reads start small and grow, so that many short skips do not each
        // read a whole block.
        int64_t next = -1;
        int64_t want = 64;
        for (int64_t from = at + 1; next < 0 && SeekStorage(storage, from); want = std::min(2 * want, kScanBlock)) {
          const int64_t got = ReadSome(storage, block.data(), want);
          if (got <= 0) break;
          const uint8_t* hit = std::find(block.data(), block.data() + got, uint8_t{0xFF});
          if (hit != block.data() + got) next = from + (hit - block.data());
          from += got;
        }
        if (next < 0) break;
        at = next;
        continue;
      }
      if (marker[1] == 0xD9) {
        emit(Printf("0x%08llx - 0x%08llx : EOI\n", Hex(at), Hex(at + 1)));
        break;
      }
      if (marker[1] == 0x00 || marker[1] == 0xFF) {
        emit(Printf(marker[1] == 0x00 ? "0x%08llx - 0x%08llx : Zero(0x00)\n" : "0x%08llx - 0x%08llx : FF(0xff)\n",
                    Hex(at), Hex(at + 1)));
        at += 2;
        continue;
      }
      uint8_t lengthBytes[2];
      if (RavZStorage::ReadData(storage, lengthBytes, 2) != 0) {
        emit(Printf("0x%08llx -            : Unexpected EOF\n", Hex(at + 2)));
        break;
      }
      const int64_t n = (static_cast<int64_t>(lengthBytes[0]) << 8) | lengthBytes[1];
      emit(Printf("0x%08llx - 0x%08llx : JPEG Marker (0x%02x 0x%02x) Bytes=%lld\n", Hex(at), Hex(at + 3), 0xFF,
                  marker[1], static_cast<long long>(n + 2)));
      at += n + 2;
    }
    const int64_t position = storage->GetPosition();
    const int64_t size = storage->GetSize();
    if (position >= 0 && position < size) {
      emit(Printf("0x%08llx - 0x%08llx : UnReferenced Data (Bytes=%lld) ", Hex(position), Hex(size - 1),
                  static_cast<long long>(size - position)));
    }
  }
  emit("EOF\n");
  return status;
}

/*
 * Keeps a camera maker's private IFD next to the ordinary TIFF/EXIF lists and carries it through
 * reading, editing, dumping and writing. Read lets the base parse the structure, then
 * AttachMakerNote asks the derived class to check the note's header and parses the IFD behind it
 * into m_noteIFD. On the way out SerializeMakerNote turns m_noteIFD back into header plus IFD
 * bytes, which replace the MakerNote tag before the base writer runs. The note's offsets depend on
 * where it lands, so Write runs the base writer twice. m_offsetBase and m_noteBigEndian say how
 * the offsets and numbers in m_noteIFD are to be taken, so they must change together with it.
 */
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

#include <algorithm>
#include <memory>

namespace {

constexpr uint16_t kMakerNoteTag = 37500;
constexpr uint16_t kDngPrivateDataTag = 50740;

// The IFD index of the note accessors: only 0 exists.
bool IsNoteIndex(int32_t n) { return n == 0; }

}  // namespace

RavZTiffExifWithMakerNote::RavZTiffExifWithMakerNote() { SetAutoAttachMakerNote(false); }

RavZTiffExifWithMakerNote::RavZTiffExifWithMakerNote(const RavZTiffExif& plain) : RavZTiffExif(plain) {
  // Until a note is read, its order is taken to be that of the structure it was built from.
  m_noteBigEndian = plain.IsBigEndian();
  SetAutoAttachMakerNote(false);
}

RavZTiffExifWithMakerNote::RavZTiffExifWithMakerNote(const RavZTiffExifWithMakerNote& other) : RavZTiffExif(other) {
  CopyNoteFields(other);
}

void RavZTiffExifWithMakerNote::CopyNoteFields(const RavZTiffExifWithMakerNote& other) {
  m_offsetBase = other.m_offsetBase;
  m_noteIFD.Assign(other.m_noteIFD);
  m_noteBigEndian = other.m_noteBigEndian;
  m_parsed = other.m_parsed;
  // Only the pointer is copied, so both objects share one table. This class never frees it, and it
  // must outlive them.
  m_makerTagNames = other.m_makerTagNames;
}

int16_t RavZTiffExifWithMakerNote::Copy(const RavZTiffExifWithMakerNote& other) {
  if (this == &other) return 0;
  const int16_t st = RavZTiffExif::Copy(other);
  // A failed base copy returns here with the note fields still those of the old content.
  if (st != 0) return st;
  CopyNoteFields(other);
  return 0;
}

// Dump takes ownership of the result through a unique_ptr, so an override must return a new
// object.
RavZTiffExif* RavZTiffExifWithMakerNote::Dup() const {
  // The base has abstract slots; a plain maker-note object cannot be made,
  // so each maker class returns its own copy.
  return nullptr;
}

// --- Note accessors ---------------------------------------------------------------------------

int16_t RavZTiffExifWithMakerNote::GetMakerNoteTagAt(RavZTiffExifTag& out, int32_t i) const {
  return m_noteIFD.GetTagAt(out, i);
}

int16_t RavZTiffExifWithMakerNote::GetMakerNoteTag(RavZTiffExifTag* out, uint16_t number) const {
  // Every failure code of FindTag is folded into -1.
  return m_noteIFD.FindTag(out, number, nullptr) == 0 ? 0 : -1;
}

int16_t RavZTiffExifWithMakerNote::GetMakerNoteTagLong(int32_t& out, int32_t n, uint16_t number) const {
  if (!IsNoteIndex(n)) return -1;
  const RavZTiffExifTag* tag = m_noteIFD.FindTagPointer(number);
  // An entry that is present but whose value bytes are not held counts as a failure, as an absent
  // one does.
  if (tag == nullptr || !tag->HasValueBytes()) return -1;
  return tag->GetValue(out, 0);
}

int16_t RavZTiffExifWithMakerNote::SetMakerNoteTag(const RavZTiffExifTag& tag, int32_t n) {
  if (!IsNoteIndex(n)) return -1;
  return m_noteIFD.SetTag(tag);
}

int16_t RavZTiffExifWithMakerNote::DeleteMakerNoteTag(int32_t n, uint16_t number) {
  if (!IsNoteIndex(n)) return -1;
  return m_noteIFD.DeleteTag(number);
}

int16_t RavZTiffExifWithMakerNote::ClearMakerNoteTags() {
  m_noteIFD.RemoveAllTags();
  return 0;
}

int16_t RavZTiffExifWithMakerNote::SetTagNameTable(const RavZTiffExifTagName* table) {
  m_makerTagNames = table;
  return 0;
}

// --- Reading -----------------------------------------------------------------------------------

int16_t RavZTiffExifWithMakerNote::ReadMakerNoteIFD(RavZStorage* storage, bool bigEndian, int32_t offsetBase,
                                                    bool tolerant, uint32_t displacement, bool loadValues) {
  // The IFD is parsed into a local object, so a failed read leaves the previous note, its offset
  // base and its byte order as they were.
  RavZTiffExifIFD ifd;
  const int16_t st = ifd.Read(storage, bigEndian, static_cast<uint32_t>(offsetBase), tolerant, displacement,
                              loadValues, 2147483647);
  if (st != 0) return st;
  m_noteIFD.RemoveAllTags();
  m_noteIFD.Assign(ifd);
  // This keeps a later Read from calling AttachMakerNote and replacing the note set here.
  // AttachMakerNote itself does not set the flag.
  m_parsed = true;
  m_offsetBase = offsetBase;
  m_noteBigEndian = bigEndian;
  return 0;
}

int32_t RavZTiffExifWithMakerNote::GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t /*valuePosition*/) const {
  return tiffBase;
}

int16_t RavZTiffExifWithMakerNote::AttachMakerNote(RavZStorage* storage) {
  // The structure's order is the starting value for the header check, which may record another
  // one. GetMakerNoteByteOrder is asked only after that check.
  m_noteBigEndian = IsBigEndian();
  const int32_t count = GetExifIFDCount();
  for (int32_t i = 0; i < count; ++i) {
    RavZTiffExifTag tag;
    if (GetExifTag(&tag, i, kMakerNoteTag, nullptr) != 0) continue;
    if (!tag.HasValueBytes() || tag.GetType() != RAVZ_TIFF_UNDEFINED) continue;
    const RavZByteView bytes = tag.GetValueBytes();
    if (bytes.size() > 0x7FFFFFFFu) continue;
    const int32_t length = static_cast<int32_t>(bytes.size());
    const int32_t e = CheckMakerNoteHeader(bytes.data(), length);
    // This test has to come before the range test: the marker is 2147483647, which the range test
    // would take for a foreign header and pass over. A note known to hold no IFD ends the search.
    if (e == RAVZ_MAKERNOTE_NO_IFD) {
      m_noteIFD.RemoveAllTags();
      return -1;
    }
    // An IFD start whose entry count does not lie inside the value is no
    // header of this maker.
    if (e < 0 || static_cast<int64_t>(e) + 2 > length) continue;
    // The value position counts from the TIFF header, so the header's place in the storage is
    // added. With the TIFF header at 12, the value at 500 and the IFD 8 bytes into it, the read
    // starts at 520. The sum is kept in 64 bits so that it cannot wrap.
    const uint64_t position = static_cast<uint64_t>(static_cast<uint32_t>(GetTiffBaseOffset())) +
                              tag.GetValuePosition() + static_cast<uint64_t>(e);
    int16_t st = RavZTiffExifIFD::SeekAbsolute(storage, position);
    if (st != 0) {
      m_noteIFD.RemoveAllTags();
      return st;
    }
    m_offsetBase = GetMakerNoteOffsetBase(GetTiffBaseOffset(), tag.GetValuePosition());
    m_noteBigEndian = GetMakerNoteByteOrder();
    m_noteIFD.RemoveAllTags();
    // The skip list is rebuilt for this read, and must be filled before Read is called on the IFD.
    m_noteIFD.ClearSkipList();
    CollectSkippedTags(m_noteIFD, 0, RAVZ_IFDLIST_MAKERNOTE);
    st = m_noteIFD.Read(storage, m_noteBigEndian, static_cast<uint32_t>(m_offsetBase), true, 0, true, 2147483647);
    // A partly read note is not kept: the list is emptied before the error goes back.
    if (st != 0) {
      m_noteIFD.RemoveAllTags();
      return st;
    }
    return 0;
  }
  m_noteIFD.RemoveAllTags();
  return -1;
}

int16_t RavZTiffExifWithMakerNote::Read(RavZStorage* storage) {
  const int16_t st = RavZTiffExif::Read(storage);
  // The result is ignored on purpose of the return value below: a structure whose note is absent
  // or unreadable still counts as read.
  if (st == 0 && !m_parsed) AttachMakerNote(storage);
  return st;
}

// --- Writing -----------------------------------------------------------------------------------

void RavZTiffExifWithMakerNote::CopyWrittenNoteIFD(RavZTiffExifIFD& out) const {
  CopyWrittenIFD(m_noteIFD, out);
  // The tags go from the copy only, so m_noteIFD still shows them to the accessors and dumps.
  for (const uint16_t tag : GetFileOffsetTags()) out.DeleteEveryTag(tag);
}

void RavZTiffExifWithMakerNote::CopyWrittenIFD(const RavZTiffExifIFD& from, RavZTiffExifIFD& out) {
  out.Assign(from);
  // An entry without values (the makers write UNDEFINED[0] entries) has no
  // entry form: the note leaves it out as the export does for its own IFDs.
  for (int32_t i = out.GetTagCount() - 1; i >= 0; --i) {
    // Going from the last index down keeps the indexes still to be visited valid when an entry is
    // deleted.
    const RavZTiffExifTag* tag = out.GetTagPointer(i);
    if (tag != nullptr && tag->GetCount() == 0) out.DeleteTagAt(i);
  }
}

int16_t RavZTiffExifWithMakerNote::SerializeMakerNote(RavZBufferINT8U& out, int32_t delta) {
  const int32_t h = GetMakerNoteHeaderSize();
  if (h < 0) return -1;
  RavZTiffExifIFD written;
  CopyWrittenNoteIFD(written);
  RavZBufferINT8U ifdBytes;
  // The IFD is serialized as if it stood at 0, but it follows h header bytes, so h is taken off
  // delta. With h = 10 and delta = -500 the bias is -510: a value 30 bytes into the IFD stands at
  // 40 in the note and gets the offset 540. The unsigned subtraction wraps, which is how a
  // negative bias is carried.
  const uint32_t bias = static_cast<uint32_t>(delta) - static_cast<uint32_t>(h);
  int16_t st = written.Serialize(ifdBytes, m_noteBigEndian, bias, true, 0);
  if (st != 0) return st;
  const int64_t total = static_cast<int64_t>(ifdBytes.GetValidCount()) + h;
  if (total <= 0 || total > 0x7FFFFFFF) return -1;
  if (out.Alloc(static_cast<int32_t>(total), true) == nullptr) return -1;
  // The header goes into the first h bytes of the block, so the derived class must write no more
  // than GetMakerNoteHeaderSize() promises.
  st = MakeMakerNoteHeader(out.GetAt(0));
  if (st != 0) return st;
  std::copy_n(ifdBytes.GetAt(0), ifdBytes.GetValidCount(), out.GetAt(0) + h);
  return 0;
}

int16_t RavZTiffExifWithMakerNote::MakeMakerNoteTag(RavZTiffExifTag& out, int32_t delta) {
  RavZBufferINT8U bytes;
  const int16_t st = SerializeMakerNote(bytes, delta);
  if (st != 0) return st;
  if (bytes.GetValidCount() <= 0) return -1;
  return out.SetUNDEFINED(kMakerNoteTag, bytes);
}

bool RavZTiffExifWithMakerNote::PlausibleNoteIFD(RavZByteView value, uint64_t at, bool big) {
  const RavZByteOrder order = big ? RavZByteOrder::Big : RavZByteOrder::Little;
  uint16_t count = 0, type = 0;
  if (!value.readAt(at, order, count) || count == 0 || count > 1024) return false;
  // An entry takes 12 bytes after the 2-byte count, so 3 entries at offset 0 need 38 bytes. The
  // link to a next IFD is not demanded.
  if (at + 2 + 12 * static_cast<uint64_t>(count) > value.size()) return false;
  // The first entry starts at at + 2 with its 2-byte tag number, which puts its type at at + 4.
  return value.readAt(at + 4, order, type) && type >= 1 && type <= 13;
}

void RavZTiffExifWithMakerNote::DropUnwritableMakerNote() {
  // The structure goes out without the note: a MakerNote value that was
  // there is lost, and the copy says so.
  if (FindListTag(RAVZ_IFDLIST_EXIF, 0, kMakerNoteTag) != nullptr) m_makerNoteDropped = true;
  DeleteExifTag(0, kMakerNoteTag);
}

int64_t RavZTiffExifWithMakerNote::PrepareWrite() {
  RavZTiffExifTag tag;
  // Delta 0 is enough here, since this call is about the size. Write later works out the offsets
  // for the real place.
  if (MakeMakerNoteTag(tag, 0) != 0) {
    DropUnwritableMakerNote();
    return RavZTiffExif::PrepareWrite();
  }
  if (SetExifTag(tag, 0) != 0) return -1;
  return RavZTiffExif::PrepareWrite();
}

int16_t RavZTiffExifWithMakerNote::Write(RavZStorage* storage) {
  if (storage == nullptr) return -1;
  // The start is remembered because the second pass has to begin at the same position.
  const LONG p = storage->GetPosition();
  if (p < 0) return -1;
  // A note is written in the byte order of the structure around it, unless
  // its header carries an order of its own.
  if (!KeepsNoteByteOrder()) m_noteBigEndian = IsBigEndian();
  RavZTiffExifTag tag;
  if (MakeMakerNoteTag(tag, 0) != 0) {
    DropUnwritableMakerNote();
    return RavZTiffExif::Write(storage);
  }
  // The first pass writes the note with provisional offsets, only to learn where its value lands.
  int16_t st = SetExifTag(tag, 0);
  if (st == 0) st = RavZTiffExif::Write(storage);
  if (st != 0) return st;
  // The writer records where each value landed, as a storage position.
  RavZTiffExifTag placed;
  st = GetExifTag(&placed, 0, kMakerNoteTag, nullptr);
  if (st != 0) return st;
  const int64_t v = placed.GetValuePosition();
  // The base writer has just set the TIFF base to the start position, so this must follow the
  // first pass. GetMakerNoteOffsetBase expects a position counted from that base.
  const int64_t relative = v - GetTiffBaseOffset();
  if (relative < 0) return -1;
  m_offsetBase = GetMakerNoteOffsetBase(GetTiffBaseOffset(), static_cast<uint32_t>(relative));
  // If offsets count from 0 and the note landed at 600, delta is -600, and a value 40 bytes into
  // the note gets the offset 640. If they count from the note's own start, delta is 0.
  const int64_t delta = static_cast<int64_t>(m_offsetBase) - v;
  if (delta < INT32_MIN || delta > INT32_MAX) return -1;
  st = MakeMakerNoteTag(tag, static_cast<int32_t>(delta));
  // The second pass overwrites the first, so the storage must be able to seek. The seek comes
  // before the base Write, which takes its TIFF base from the current position.
  if (st == 0) st = RavZStorage::SeekTo(storage, p, RAVZ_SEEK_SET);
  if (st == 0) st = SetExifTag(tag, 0);
  if (st == 0) st = RavZTiffExif::Write(storage);
  return st;
}

int16_t RavZTiffExifWithMakerNote::StripForExport() {
  const int16_t st = RavZTiffExif::StripForExport();
  // Only a negative result counts as failure here and leaves the note in place.
  if (st >= 0) ClearMakerNoteTags();
  return st;
}

// --- Queries -----------------------------------------------------------------------------------

int32_t RavZTiffExifWithMakerNote::GetColorSpaceKind() {
  const int32_t kind = RavZTiffExif::GetColorSpaceKind();
  return kind == -1 ? 2 : kind;
}

int16_t RavZTiffExifWithMakerNote::GetDataEndOffset(int64_t& end) const {
  int64_t largest = 0;
  const int16_t st = RavZTiffExif::GetDataEndOffset(largest);
  if (st == -1) return st;
  // A base result other than -1 is not final: the note may still supply an end, so the search goes
  // on from 0.
  if (st != 0) largest = 0;
  int64_t noteEnd = 0;
  if (m_noteIFD.GetDataEnd(noteEnd) == 0) {
    // The note's ends count from the offset base, the base result from the
    // TIFF header: shift by the difference of the two.
    noteEnd += static_cast<int64_t>(m_offsetBase) - static_cast<int64_t>(GetTiffBaseOffset());
    // With the TIFF header at 100, an offset base of 600 and a note end of 50, noteEnd is 550 by
    // now.
    largest = std::max(largest, noteEnd);
  }
  // -2 means that neither part gave an end, and the caller's variable is left untouched.
  if (largest <= 0) return -2;
  end = largest;
  return 0;
}

// --- Dumps ---------------------------------------------------------------------------------------

int16_t RavZTiffExifWithMakerNote::Dump(RavZMapAnalizeList& list, RavZStorage* storage) {
  const int16_t st = RavZTiffExif::Dump(list, storage);
  if (st != 0 || m_noteIFD.GetTagCount() == 0) return st;
  // The tag that holds the note: a DNG file keeps it in its private data.
  RavZTiffExifTag tag;
  bool found = GetFileTypeCode() == 120 && GetTag(&tag, 0, kDngPrivateDataTag, nullptr) == 0;
  for (int32_t i = 0; !found && i < GetExifIFDCount(); ++i) found = GetExifTag(&tag, i, kMakerNoteTag, nullptr) == 0;
  if (!found) return st;
  const int64_t at = static_cast<int64_t>(GetTiffBaseOffset()) + tag.GetValuePosition();
  // The note replaces the value entry of the base dump.
  list.RemoveEntry(at, static_cast<int64_t>(tag.GetValueByteSize()));
  if (tag.HasValueBytes()) {
    const RavZByteView bytes = tag.GetValueBytes();
    int32_t h = -1;
    // The header is checked on a duplicate: the check may record what it read.
    std::unique_ptr<RavZTiffExif> dup(Dup());
    // Dup may answer null, as it does in this class. The cast then gives null too, and the header
    // length stays -1 in the dump.
    auto* maker = dynamic_cast<RavZTiffExifWithMakerNote*>(dup.get());
    if (maker != nullptr && bytes.size() <= 0x7FFFFFFFu)
      h = maker->CheckMakerNoteHeader(bytes.data(), static_cast<int32_t>(bytes.size()));
    RavZString text;
    text.Format("MakerNote Header [%s] (%dbyte)\n", GetClassTypeName(), h);
    list.AddSorted(at, h, text);
  }
  DumpIFD(list, m_noteIFD, "MakerNote IFD", GetMakerNoteOffsetBase(GetTiffBaseOffset(), tag.GetValuePosition()),
          m_makerTagNames);
  return st;
}

int16_t RavZTiffExifWithMakerNote::DumpTags(RavZTiffExifTextCallback callback, void* context) {
  const int16_t st = RavZTiffExif::DumpTags(callback, context);
  if (st != 0 || m_makerTagNames == nullptr) return st;
  RavZString text;
  text.Format("MakerNote IFD [%s] (Tag Count = %d)\n", GetClassTypeName(), static_cast<int>(m_noteIFD.GetTagCount()));
  EmitDumpText(text, callback, context);
  for (int32_t i = 0; i < m_noteIFD.GetTagCount(); ++i) {
    text = "";
    m_noteIFD.GetTagPointer(i)->Dump(text, m_makerTagNames);
    EmitDumpText(text, callback, context);
  }
  return st;
}

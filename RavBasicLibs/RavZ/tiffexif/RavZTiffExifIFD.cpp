/*
 * Keeps one TIFF or EXIF image file directory as a list of tags it owns, and can read it from a
 * storage, edit it, query it and write it back. Reading takes the count and the 12-byte entries
 * first, then optionally fetches the values stored outside the entries, recording the entries that
 * a lenient read gives up. Writing fixes the offsets of outside values while building the entry
 * table, then emits those values in the same order. The typed getters look a tag up by number and
 * take the first match, so list order matters when numbers repeat. Most status results are 0 for
 * success and negative for failure.
 */
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// First size in bytes of the buffer that Read and Write reuse for tag values; it grows only when a
// larger value comes along.
constexpr int32_t kScratchStart = 4096;

// Read passes negative storage results through here. A plain cast could turn a failure into
// success: -65536 has sixteen zero low bits and would become 0, so values too low for 16 bits
// become -1.
int16_t NarrowStatus(LONG value) { return value < -32768 ? int16_t{-1} : static_cast<int16_t>(value); }

}  // namespace

// The position may exceed what a LONG can hold, so it is clamped to RAVZ_STG_MAX first; a bare
// cast could give a negative or much smaller position.
int16_t RavZTiffExifIFD::SeekAbsolute(RavZStorage* storage, uint64_t position) {
  const LONG at = position > static_cast<uint64_t>(RAVZ_STG_MAX) ? RAVZ_STG_MAX : static_cast<LONG>(position);
  return RavZStorage::SeekTo(storage, at, RAVZ_SEEK_SET);
}

// --- Tag list ----------------------------------------------------------------------

void RavZTiffExifIFD::Assign(const RavZTiffExifIFD& other) {
  if (this == &other) return;
  // The tags are cloned into a local list before any member changes, so an exception while copying
  // them leaves the present list as it was. Each directory owns its own tag objects.
  std::vector<std::unique_ptr<RavZTiffExifTag>> tags;
  tags.reserve(other.m_tags.size());
  for (const auto& tag : other.m_tags) tags.push_back(std::make_unique<RavZTiffExifTag>(*tag));
  m_tags = std::move(tags);
  m_ifdOffset = other.m_ifdOffset;
  m_basePosition = other.m_basePosition;
  m_skipList = other.m_skipList;
  m_fileEntryCount = other.m_fileEntryCount;
  m_droppedValueTags = other.m_droppedValueTags;
  m_droppedEntries = other.m_droppedEntries;
}

// Covers entries dropped for any reason, while m_droppedValueTags holds only the numbers of tags
// whose values did not fit in the storage.
bool RavZTiffExifIFD::IsTagDropped(uint16_t number) const {
  return std::any_of(m_droppedEntries.begin(), m_droppedEntries.end(),
                     [number](const DroppedEntry& e) { return e.tag == number; });
}

int16_t RavZTiffExifIFD::GetTagAt(RavZTiffExifTag& out, int32_t index) const {
  // A bad index leaves out untouched.
  if (index < 0 || static_cast<size_t>(index) >= m_tags.size()) return -1;
  out.Assign(*m_tags[static_cast<size_t>(index)]);
  return 0;
}

// The tag stays owned by the list. Inserting or sorting moves only the owning pointers, so the
// result remains valid until that tag is deleted or the list is replaced.
RavZTiffExifTag* RavZTiffExifIFD::GetTagPointer(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_tags.size()) return nullptr;
  return m_tags[static_cast<size_t>(index)].get();
}

const RavZTiffExifTag* RavZTiffExifIFD::GetTagPointer(int32_t index) const {
  return const_cast<RavZTiffExifIFD*>(this)->GetTagPointer(index);
}

// Scans from the front without relying on sorted order; of several tags with the same number, the
// first one in the list is returned.
const RavZTiffExifTag* RavZTiffExifIFD::FindTagPointer(uint16_t number) const {
  for (const auto& tag : m_tags) {
    if (tag->GetTagNumber() == number) return tag.get();
  }
  return nullptr;
}

// The tag is overwritten where it stands and is not moved, so a new number can leave the list
// unsorted until SortTags is called.
int16_t RavZTiffExifIFD::SetTagAt(const RavZTiffExifTag& tag, int32_t index) {
  RavZTiffExifTag* target = GetTagPointer(index);
  if (target == nullptr) return -1;
  target->Assign(tag);
  return 0;
}

// Either output pointer may be null when the caller needs only the other one, or only wants to
// know whether the tag exists. Neither is written when nothing matches.
int16_t RavZTiffExifIFD::FindTag(RavZTiffExifTag* out, uint16_t number, int32_t* index) const {
  for (size_t i = 0; i < m_tags.size(); ++i) {
    if (m_tags[i]->GetTagNumber() != number) continue;
    if (out) out->Assign(*m_tags[i]);
    if (index) *index = static_cast<int32_t>(i);
    return 0;
  }
  return -1;
}

int16_t RavZTiffExifIFD::AddTag(const RavZTiffExifTag& tag, int32_t position, int32_t fileEntryIndex) {
  // The tag count is a 16-bit number.
  if (m_tags.size() >= 65535) return -1;
  // Position -2 inserts by number, -1 appends, and 0 up to the current size inserts at that index.
  // With 256, 257, 257, 259 in the list, a new 257 at -2 starts from index 4, steps back over 259
  // and lands at index 3, behind its equals. This gives a sorted result only if the list was
  // sorted before.
  size_t at = 0;
  if (position == -2) {
    // After every tag whose number is less than or equal to the new one.
    at = m_tags.size();
    while (at > 0 && m_tags[at - 1]->GetTagNumber() > tag.GetTagNumber()) --at;
  } else if (position == -1) {
    at = m_tags.size();
  } else if (position >= 0 && static_cast<size_t>(position) <= m_tags.size()) {
    at = static_cast<size_t>(position);
  } else {
    return -1;
  }
  std::unique_ptr<RavZTiffExifTag> copy(new (std::nothrow) RavZTiffExifTag(tag));
  if (!copy) return -1;
  // The index given here replaces whatever the copied tag carried; the other editing methods pass
  // -1 because their tags do not come from a file entry.
  copy->SetFileEntryIndex(fileEntryIndex);
  m_tags.insert(m_tags.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
  return 0;
}

// Overwrites only the first tag with this number and leaves later duplicates alone; SetSingleTag
// is the variant that removes them. A number not yet present is inserted in sorted position.
int16_t RavZTiffExifIFD::SetTag(const RavZTiffExifTag& tag) {
  for (auto& t : m_tags) {
    if (t->GetTagNumber() == tag.GetTagNumber()) {
      t->Assign(tag);
      return 0;
    }
  }
  return AddTag(tag, -2, -1);
}

// An existing tag with this number wins: its value is not compared or changed.
int16_t RavZTiffExifIFD::AddTagIfAbsent(const RavZTiffExifTag& tag) {
  if (FindTagPointer(tag.GetTagNumber()) != nullptr) return 0;
  AddTag(tag, -2, -1);
  return 0;
}

// Removes the first match only. Not finding the number gives 1 rather than a negative status, so
// callers can tell it from an error.
int16_t RavZTiffExifIFD::DeleteTag(uint16_t number) {
  for (size_t i = 0; i < m_tags.size(); ++i) {
    if (m_tags[i]->GetTagNumber() == number) {
      m_tags.erase(m_tags.begin() + static_cast<std::ptrdiff_t>(i));
      return 0;
    }
  }
  return 1;
}

int32_t RavZTiffExifIFD::DeleteEveryTag(uint16_t number) {
  const auto kept = std::remove_if(m_tags.begin(), m_tags.end(), [number](const std::unique_ptr<RavZTiffExifTag>& t) {
    return t->GetTagNumber() == number;
  });
  // The number removed must be taken before the erase, which invalidates the iterators it is
  // measured with.
  const auto removed = std::distance(kept, m_tags.end());
  m_tags.erase(kept, m_tags.end());
  return static_cast<int32_t>(removed);
}

// Leaves exactly one tag with this number when it is already present. With 256, 273, 273, 279 in
// the list, setting 273 overwrites the tag at index 1 and removes the one at index 2.
int16_t RavZTiffExifIFD::SetSingleTag(const RavZTiffExifTag& tag) {
  const uint16_t number = tag.GetTagNumber();
  auto same = [number](const std::unique_ptr<RavZTiffExifTag>& t) { return t->GetTagNumber() == number; };
  const auto first = std::find_if(m_tags.begin(), m_tags.end(), same);
  if (first == m_tags.end()) return AddTag(tag, -2, -1);
  (*first)->Assign(tag);
  // The search for duplicates begins behind the tag just overwritten, otherwise that tag would be
  // removed too.
  m_tags.erase(std::remove_if(first + 1, m_tags.end(), same), m_tags.end());
  return 0;
}

int16_t RavZTiffExifIFD::DeleteTagAt(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_tags.size()) return -1;
  m_tags.erase(m_tags.begin() + index);
  return 0;
}

// The sort has to be stable: lookups take the first match, so swapping tags with equal numbers
// would change which value the getters return.
void RavZTiffExifIFD::SortTags() {
  std::stable_sort(m_tags.begin(), m_tags.end(),
                   [](const std::unique_ptr<RavZTiffExifTag>& a, const std::unique_ptr<RavZTiffExifTag>& b) {
                     return a->GetTagNumber() < b->GetTagNumber();
                   });
}

void RavZTiffExifIFD::SortDroppedEntries() {
  std::stable_sort(m_droppedEntries.begin(), m_droppedEntries.end(),
                   [](const DroppedEntry& a, const DroppedEntry& b) { return a.tag < b.tag; });
}

// Tests the number against the skip list only. Read keeps a listed tag in the directory but does
// not fetch its outside value.
bool RavZTiffExifIFD::IsTagAcceptable(const RavZTiffExifTag& tag) const {
  return std::find(m_skipList.begin(), m_skipList.end(), tag.GetTagNumber()) == m_skipList.end();
}

// --- Reading -----------------------------------------------------------------------------

int16_t RavZTiffExifIFD::Read(RavZStorage* storage, bool bigEndian, uint32_t base, bool lenient,
                              uint32_t displacement, bool loadValues, int32_t maximumEntries) {
  if (storage == nullptr) return -1;
  m_basePosition = base;
  const LONG start = storage->GetPosition();
  if (start < 0) return NarrowStatus(start);
  // The directory offset is kept relative to base: with base 12 and the storage at 20 it is 8. The
  // storage must therefore already stand on the entry count when Read is called.
  m_ifdOffset = static_cast<int32_t>(static_cast<uint32_t>(start) - base);

  uint8_t countBytes[2];
  int16_t st = RavZStorage::ReadData(storage, countBytes, 2);
  if (st != 0) return st;
  const uint16_t n = ReadUInt16(countBytes, bigEndian);
  m_fileEntryCount = n;
  m_droppedValueTags.clear();
  m_droppedEntries.clear();
  // Checked before the table is allocated, so an excessive count costs no memory. A count equal to
  // the maximum is accepted, and m_fileEntryCount already holds the number from the file even when
  // the read is refused here.
  if (static_cast<int32_t>(n) > maximumEntries) return -1;
  if (n == 0) return 0;

  const LONG p = storage->GetPosition();
  if (p < 0) return NarrowStatus(p);
  // At most 12 * 65535 = 786420 bytes, which fits in 32 bits.
  const int32_t entryBytes = 12 * static_cast<int32_t>(n);
  RavZBufferINT8U entries;
  if (entries.Alloc(entryBytes, true) == nullptr) return -1;
  st = RavZStorage::ReadData(storage, entries.GetAt(0), entryBytes);
  if (st != 0) return st;
  const RavZByteView all(entries.GetAt(0), static_cast<uint64_t>(entryBytes));

  m_tags.clear();
  m_tags.reserve(n);
  const RavZByteOrder order = bigEndian ? RavZByteOrder::Big : RavZByteOrder::Little;
  // A dropped entry is remembered with its number, type and count.
  auto drop = [&](RavZByteView entry, DropReason reason) {
    DroppedEntry dropped;
    dropped.reason = reason;
    entry.readAt(0, order, dropped.tag);
    entry.readAt(2, order, dropped.type);
    entry.readAt(4, order, dropped.count);
    // A failed allocation becomes a false result, which the callers below turn into a -1 status
    // instead of letting the exception leave Read.
    try {
      m_droppedEntries.push_back(dropped);
    } catch (...) {
      return false;
    }
    return true;
  };
  for (uint32_t i = 0; i < n; ++i) {
    RavZByteView entry;
    uint16_t type = 0;
    // The type is looked at before the entry is parsed, because an unknown type must be sorted out
    // while the raw bytes can still be recorded by drop.
    if (!all.trySub(12ull * i, 12, entry) || !entry.readAt(2, order, type)) return -1;
    if (type > 13) {
      // A type this reader does not know (cameras write maker types in
      // their Exif IFDs): its size is unknown, so its value cannot be
      // taken.  Lenient reading passes over the entry; strict reading stops.
      if (lenient) {
        if (!drop(entry, DropReason::kUnknownType)) return -1;
        continue;
      }
      // The tags read so far stay in the list after a strict failure, so they are put in order
      // here as well.
      SortTags();
      return -1;
    }
    std::unique_ptr<RavZTiffExifTag> tag(new (std::nothrow) RavZTiffExifTag);
    if (!tag) return -1;
    // The second argument is the position of this entry relative to base. With p = 22, base 12 and
    // i = 2 it is 22 + 24 - 12 = 34.
    st = tag->ReadEntry(entry, static_cast<uint32_t>(p) + 12 * i - base, bigEndian);
    if (st != 0) {
      if (lenient) {
        // Type 0 has no size either; a known type fails only for a value
        // too large to be held.
        if (!drop(entry, GetTypeSize(type) < 0 ? DropReason::kUnknownType : DropReason::kTooLarge)) return -1;
        continue;
      }
      SortTags();
      return st;
    }
    tag->SetFileEntryIndex(static_cast<int32_t>(i));
    m_tags.push_back(std::move(tag));
  }
  // The same order as adding each entry in sorted mode: by number, entries
  // with equal numbers in file order.
  SortTags();
  SortDroppedEntries();
  // Nothing has moved the storage since the table was read, so it already stands at the next-IFD
  // offset for a caller that skips the values.
  if (!loadValues) return 0;

  // The values outside the entries, each with one read through one scratch
  // buffer; the storage is left at the next-IFD offset.
  const LONG resume = storage->GetPosition();
  if (resume < 0) return NarrowStatus(resume);
  // A negative size is raised to 0, since casting it to unsigned would make almost any range seem
  // to fit.
  const uint64_t storageSize = static_cast<uint64_t>(std::max<LONG>(storage->GetSize(), 0));
  RavZBufferINT8U scratch;
  // From here on failures are kept in result instead of returned at once, so that the dropped
  // entries are still recorded and the storage position is still restored below.
  int16_t result = scratch.Alloc(kScratchStart, true) ? int16_t{0} : int16_t{-1};
  std::vector<size_t> outside;  // tags whose values lie past the end (lenient reads drop them)
  // Every tag holds a copy of its value.  The values of one directory do not
  // overlap in a sound file, so together they fit in the storage; entries
  // that all point at one large region would otherwise multiply it in memory
  // (65,535 copies of a whole file).  Values beyond that budget are treated
  // like values past the end.
  uint64_t loaded = 0;
  for (size_t i = 0; result == 0 && i < m_tags.size(); ++i) {
    RavZTiffExifTag& tag = *m_tags[i];
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!IsTagAcceptable(tag) || !tag.GetValueLocation(offset, size)) continue;
    // The first operand is widened, so the whole sum is done in 64 bits and cannot wrap round to a
    // small position that would pass the range check.
    const uint64_t at = static_cast<uint64_t>(base) + offset + displacement;
    // A value must lie inside the storage and also fit the running total. In a storage of 1000
    // bytes, two tags pointing at the same 600 bytes each pass the range check, but the second
    // would bring the total to 1200 and is refused.
    const bool fits = RavZRangeFits(at, size, storageSize) && loaded + size <= storageSize;
    if (fits) loaded += size;
    if (!fits && lenient) {
      // The value runs past the end of the storage (a cut file): a lenient
      // read drops this one entry and keeps the others.
      outside.push_back(i);
      continue;
    }
    // In a strict read the seek comes before the refusal, so a seek error is reported with its own
    // status.
    result = SeekAbsolute(storage, at);
    if (result != 0) break;
    if (!fits) {
      // The read would run past the end: fail as it would, without allocating.
      result = -1;
      break;
    }
    // The size has passed the check against the storage size by now, so a damaged count cannot
    // demand a buffer larger than the storage itself.
    if (static_cast<int64_t>(size) > scratch.GetValidCount() && scratch.Alloc(static_cast<int32_t>(size), true) == nullptr) {
      result = -1;
      break;
    }
    result = RavZStorage::ReadData(storage, scratch.GetAt(0), static_cast<LONG>(size));
    if (result != 0) break;
    result = tag.SetValueFromBytes(RavZByteView(scratch.GetAt(0), size), bigEndian);
  }
  try {
    // The details are copied while the indices still match the list; the tags themselves are
    // erased only further down.
    for (size_t i : outside) {
      const RavZTiffExifTag& tag = *m_tags[i];
      DroppedEntry dropped;
      dropped.tag = tag.GetTagNumber();
      dropped.type = static_cast<uint16_t>(tag.GetType());
      dropped.count = static_cast<uint32_t>(tag.GetCount());
      dropped.reason = DropReason::kPastTheEnd;
      m_droppedEntries.push_back(dropped);
    }
  } catch (...) {
    // An earlier failure keeps its own status.
    if (result == 0) result = -1;
  }
  // Sorted a second time because the entries just added were appended behind those dropped while
  // the table was parsed.
  SortDroppedEntries();
  // Erasing from the back keeps the smaller indices valid: with 1 and 4 to remove, taking 1 first
  // would shift the other tag to 3. Inserting each number at the front puts the numbers back in
  // list order.
  for (auto it = outside.rbegin(); it != outside.rend(); ++it) {
    m_droppedValueTags.insert(m_droppedValueTags.begin(), m_tags[*it]->GetTagNumber());
    m_tags.erase(m_tags.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  // The position is restored even after a failure, and the status of this seek counts only if
  // nothing failed before.
  const int16_t back = RavZStorage::SeekTo(storage, resume, RAVZ_SEEK_SET);
  if (result == 0) result = back;
  return result;
}

// --- Writing -----------------------------------------------------------------------------

std::vector<RavZTiffExifTag*> RavZTiffExifIFD::WrittenTags() {
  std::vector<RavZTiffExifTag*> out;
  out.reserve(m_tags.size());
  for (auto& tag : m_tags) {
    // Values that were never loaded cannot be written: such a tag is left out.
    if (!tag->IsUnloaded()) out.push_back(tag.get());
  }
  return out;
}

// Applies the same test as WrittenTags, so the size computed from it agrees with the entries Write
// produces.
size_t RavZTiffExifIFD::WrittenTagCount() const {
  size_t n = 0;
  for (const auto& tag : m_tags) n += tag->IsUnloaded() ? 0 : 1;
  return n;
}

int64_t RavZTiffExifIFD::GetWrittenSize() const {
  // The 6 bytes are the 2-byte count and the 4-byte next-IFD offset. Three tags, one of them with
  // a 20-byte outside value, give 36 + 6 + 20 = 62.
  int64_t size = 12 * static_cast<int64_t>(WrittenTagCount()) + 6;
  for (const auto& tag : m_tags) {
    uint32_t s = 0;
    if (!tag->IsUnloaded() && tag->IsValueOutsideEntry(&s)) size += s;
  }
  return size;
}

int16_t RavZTiffExifIFD::Write(RavZStorage* storage, bool bigEndian, uint32_t base, bool last,
                               uint32_t nextDisplacement) {
  if (storage == nullptr) return -1;
  std::vector<RavZTiffExifTag*> tags = WrittenTags();
  const size_t n = tags.size();
  // A directory with nothing to write is refused before any byte reaches the storage.
  if (n == 0) return -1;
  uint8_t countBytes[2];
  WriteUInt16(countBytes, static_cast<uint16_t>(n), bigEndian);
  int16_t st = RavZStorage::WriteData(storage, countBytes, 2);
  if (st != 0) return st;
  const LONG p = storage->GetPosition();
  if (p < 0) return -1;
  // Offset, relative to base, of the first byte after the entry table, where the outside values
  // begin. With base 0, three tags and the storage at 10 behind the count, it is 10 + 36 + 4 = 50.
  uint32_t m = static_cast<uint32_t>(p) + 12 * static_cast<uint32_t>(n) + 4 - base;

  RavZBufferINT8U entries;
  if (entries.Alloc(static_cast<int32_t>(12 * n + 4), true) == nullptr) return -1;
  uint8_t* e = entries.GetAt(0);
  for (size_t i = 0; i < n; ++i) {
    st = tags[i]->WriteEntry(e + 12 * i, m, bigEndian);
    if (st != 0) return st;
    uint32_t size = 0;
    if (tags[i]->IsValueOutsideEntry(&size)) {
      // The tag remembers its place in the storage, base included, while the entry holds the
      // offset without base. Writing therefore changes the tags, and does so before the values
      // themselves are written.
      tags[i]->SetValuePosition(base + m);
      // Each outside value starts where the one before ended: from 50, sizes 20 and 8 give offsets
      // 50 and 70 and leave m at 78.
      m += size;
    }
  }
  // By now m is the end of the last value, so the next directory is expected right there, moved on
  // by nextDisplacement. An offset of 0 ends the chain of directories.
  WriteUInt32(e + 12 * n, last ? 0u : m + nextDisplacement, bigEndian);
  st = RavZStorage::WriteData(storage, e, static_cast<LONG>(12 * n + 4));
  if (st != 0) return st;

  RavZBufferINT8U scratch;
  if (scratch.Alloc(kScratchStart, true) == nullptr) return -1;
  // The values must follow in the same order as in the loop above, because the entries already
  // written contain their offsets.
  for (RavZTiffExifTag* tag : tags) {
    uint32_t size = 0;
    if (!tag->IsValueOutsideEntry(&size)) continue;
    if (static_cast<int64_t>(size) > scratch.GetValidCount() && scratch.Alloc(static_cast<int32_t>(size), true) == nullptr)
      return -1;
    st = tag->WriteValueBytes(scratch.GetAt(0), nullptr, bigEndian);
    if (st != 0) return st;
    st = RavZStorage::WriteData(storage, scratch.GetAt(0), static_cast<LONG>(size));
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavZTiffExifIFD::Serialize(RavZBufferINT8U& out, bool bigEndian, uint32_t base, bool last,
                                   uint32_t nextDisplacement) {
  // Goes through Write, so the value positions stored in the tags change here too and then refer
  // to this memory block.
  RavZStorageMemoryWrite memory;
  memory.SetInitialCapacity(65536);
  int16_t st = Write(&memory, bigEndian, base, last, nextDisplacement);
  if (st != 0) return st;
  const LONG size = memory.GetSize();
  if (size <= 0) return -1;
  if (out.Alloc(size, true) == nullptr) return -1;
  // Writing leaves the position at the end, so it must go back to the start before the bytes are
  // copied out.
  if (memory.Seek(0, RAVZ_SEEK_SET) != 0) return -1;
  if (RavZStorage::ReadData(&memory, out.GetAt(0), size) != 0) {
    // The buffer is released so that the caller does not receive partly filled data along with the
    // error.
    out.Free();
    return -1;
  }
  return 0;
}

int16_t RavZTiffExifIFD::GetDataEnd(int64_t& endOut) const {
  if (m_tags.empty()) {
    // An empty directory at offset 0 has no place to measure from and gets its own status, -2. At
    // any other offset it ends after its 2-byte count and 4-byte next-IFD offset.
    if (m_ifdOffset == 0) return -2;
    endOut = static_cast<int64_t>(m_ifdOffset) + 6;
    return 0;
  }
  // End of the directory itself, from which the later steps can only move forward: offset 8 with
  // three tags gives 8 + 2 + 36 + 4 = 50.
  int64_t end = static_cast<int64_t>(m_ifdOffset) + 2 + 12 * static_cast<int64_t>(m_tags.size()) + 4;
  for (const auto& tag : m_tags) {
    const uint64_t bytes = tag->GetValueByteSize();
    // Values of up to 4 bytes sit inside their entry and are already covered by the table.
    if (bytes > 4) end = std::max<int64_t>(end, static_cast<int64_t>(tag->GetValuePosition()) + static_cast<int64_t>(bytes));
  }
  // The last element of an offsets/counts pair, each read as SHORT when it
  // is SHORT, else as LONG.
  auto readArray = [](const RavZTiffExifTag& tag, std::vector<uint32_t>& out) -> bool {
    out.clear();
    if (tag.GetType() == RAVZ_TIFF_SHORT) {
      RavZBufferINT16U values;
      if (tag.GetSHORT(values) != 0) return false;
      for (int32_t i = 0; i < values.GetValidCount(); ++i) out.push_back(*values.GetAt(i));
    } else {
      RavZBufferINT32U values;
      if (tag.GetLONG(values) != 0) return false;
      for (int32_t i = 0; i < values.GetValidCount(); ++i) out.push_back(*values.GetAt(i));
    }
    return true;
  };
  if (const RavZTiffExifTag* offsets = FindTagPointer(273)) {
    const RavZTiffExifTag* counts = FindTagPointer(279);
    std::vector<uint32_t> o;
    std::vector<uint32_t> c;
    // Strip offsets without usable byte counts, or with a different number of them, make the end
    // unknowable, so the whole call fails.
    if (counts == nullptr || !readArray(*offsets, o) || !readArray(*counts, c) || o.size() != c.size()) return -1;
    // Only the last strip is considered, not the furthest one. Offsets 100 and 600 with counts 500
    // and 300 give an end of 900.
    if (!o.empty()) end = std::max<int64_t>(end, static_cast<int64_t>(o.back()) + c.back());
  }
  const int32_t jpeg = GetJPEGInterchangeFormat();
  const int32_t jpegLength = GetJPEGInterchangeFormatLength();
  // Both numbers must be positive, and the sum is made in 64 bits so that it cannot overflow.
  if (jpeg > 0 && jpegLength > 0) end = std::max<int64_t>(end, static_cast<int64_t>(jpeg) + jpegLength);
  RavZBufferINT32U tileOffsets;
  RavZBufferINT32U tileCounts;
  // Unlike strips, tiles with a missing or unreadable array are just passed over; only two
  // readable arrays of unequal length cause a failure.
  if (GetTileOffsets(tileOffsets) == 0 && GetTileByteCounts(tileCounts) == 0) {
    const int32_t n = tileOffsets.GetValidCount();
    if (n != tileCounts.GetValidCount()) return -1;
    if (n > 0) end = std::max<int64_t>(end, static_cast<int64_t>(*tileOffsets.GetAt(n - 1)) + *tileCounts.GetAt(n - 1));
  }
  // The result is stored only here, so a failed call leaves endOut unchanged.
  endOut = end;
  return 0;
}

// --- Getters -----------------------------------------------------------------------------

int16_t RavZTiffExifIFD::GetTagLong(int32_t& out, uint16_t number) const {
  const RavZTiffExifTag* tag = FindTagPointer(number);
  if (tag == nullptr) return -1;
  return tag->GetValue(out, 0);
}

// Gives the same fallback for an absent tag and for one whose first value cannot be read, so
// callers cannot tell these apart.
int32_t RavZTiffExifIFD::ValueOr(uint16_t number, int32_t missing) const {
  int32_t value = 0;
  return GetTagLong(value, number) == 0 ? value : missing;
}

// Three results: 1 or 0 for the lowest bit of the value, and -1 when there is none. A value of 5
// gives 1, since the other bits are masked off.
int32_t RavZTiffExifIFD::IsReducedResolution() const {
  int32_t value = 0;
  return GetTagLong(value, 254) == 0 ? (value & 1) : -1;
}
// The fallback differs between these getters: some return RAVZ_EXIF_MISSING and others -1, so a
// caller must test for the one its getter uses.
int32_t RavZTiffExifIFD::GetImageWidth() const { return ValueOr(256, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetImageLength() const { return ValueOr(257, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetBitsPerSample() const { return ValueOr(258, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetCompression() const { return ValueOr(259, -1); }
int32_t RavZTiffExifIFD::GetPhotometricInterpretation() const { return ValueOr(262, -1); }
int32_t RavZTiffExifIFD::GetSamplesPerPixel() const { return ValueOr(277, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetRowsPerStrip() const { return ValueOr(278, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetTileWidth() const { return ValueOr(322, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetTileLength() const { return ValueOr(323, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetJPEGInterchangeFormat() const { return ValueOr(513, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetJPEGInterchangeFormatLength() const { return ValueOr(514, RAVZ_EXIF_MISSING); }
int32_t RavZTiffExifIFD::GetCFALayout() const { return ValueOr(50711, -1); }
int32_t RavZTiffExifIFD::GetCalibrationIlluminant1() const { return ValueOr(50778, -1); }
int32_t RavZTiffExifIFD::GetCalibrationIlluminant2() const { return ValueOr(50779, -1); }

// Generates getters that return -1 when the tag is absent and otherwise pass on the status of the
// named tag method. Buffer has to be the type which that method fills.
#define RAVZ_IFD_TAG_GETTER(Name, Number, Buffer, Getter)     \
  int16_t RavZTiffExifIFD::Name(Buffer& out) const {          \
    const RavZTiffExifTag* tag = FindTagPointer(Number);      \
    return tag ? tag->Getter(out) : int16_t{-1};              \
  }
RAVZ_IFD_TAG_GETTER(GetStripOffsets, 273, RavZBufferINT32U, GetLONG)
RAVZ_IFD_TAG_GETTER(GetStripByteCounts, 279, RavZBufferINT32U, GetLONGArray)
RAVZ_IFD_TAG_GETTER(GetMinSampleValue, 280, RavZBufferINT16U, GetSHORT)
RAVZ_IFD_TAG_GETTER(GetMaxSampleValue, 281, RavZBufferINT16U, GetSHORT)
RAVZ_IFD_TAG_GETTER(GetTileOffsets, 324, RavZBufferINT32U, GetLONG)
RAVZ_IFD_TAG_GETTER(GetTileByteCounts, 325, RavZBufferINT32U, GetLONGArray)
RAVZ_IFD_TAG_GETTER(GetReferenceBlackWhite, 532, RavZBufferINT32U, GetLONG)
RAVZ_IFD_TAG_GETTER(GetCFAPattern, 33422, RavZBufferINT8U, GetBYTE)
RAVZ_IFD_TAG_GETTER(GetCFAPlaneColor, 50710, RavZBufferINT8U, GetBYTE)
RAVZ_IFD_TAG_GETTER(GetLinearizationTable, 50712, RavZBufferINT16U, GetSHORT)
RAVZ_IFD_TAG_GETTER(GetBlackLevel, 50714, RavZBufferFLT64, GetDoubleArray)
RAVZ_IFD_TAG_GETTER(GetBlackLevelDeltaH, 50715, RavZBufferFLT64, GetDoubleArray)
RAVZ_IFD_TAG_GETTER(GetBlackLevelDeltaV, 50716, RavZBufferFLT64, GetDoubleArray)
RAVZ_IFD_TAG_GETTER(GetWhiteLevel, 50717, RavZBufferINT32U, GetLONGArray)
RAVZ_IFD_TAG_GETTER(GetAnalogBalance, 50727, RavZBufferFLT64, GetDoubleArray)
RAVZ_IFD_TAG_GETTER(GetAsShotNeutral, 50728, RavZBufferFLT64, GetDoubleArray)
RAVZ_IFD_TAG_GETTER(GetAsShotWhiteXY, 50729, RavZBufferFLT64, GetDoubleArray)
#undef RAVZ_IFD_TAG_GETTER

int16_t RavZTiffExifIFD::GetPair(uint16_t number, int32_t& a, int32_t& b) const {
  const RavZTiffExifTag* tag = FindTagPointer(number);
  // Adds a type check to GetValuePair: the tag must be stored as SHORT, while GetValuePair itself
  // looks only at the count and at whether both values can be read.
  if (tag == nullptr || tag->GetType() != RAVZ_TIFF_SHORT) return -1;
  return GetValuePair(number, a, b);
}

int16_t RavZTiffExifIFD::GetCFARepeatPatternDim(int32_t& columns, int32_t& rows) const {
  // The file stores rows before columns, the reverse of this method's parameters, so they are
  // swapped in the call. Stored values 2, 3 give rows 2 and columns 3.
  return GetPair(33421, rows, columns);
}

int32_t RavZTiffExifIFD::GetCFAPatternCode() const {
  int32_t columns = 0;
  int32_t rows = 0;
  // Only a 2 by 2 pattern has a code here; other sizes give -1, and the pattern must supply the
  // four bytes that are handed on.
  if (GetCFARepeatPatternDim(columns, rows) != 0 || columns != 2 || rows != 2) return -1;
  RavZBufferINT8U pattern;
  if (GetCFAPattern(pattern) != 0 || pattern.GetValidCount() < 4) return -1;
  return CFACodeFromPattern(pattern.GetAt(0));
}

// Here rows come first, unlike in GetCFARepeatPatternDim, and either pointer may be null.
int16_t RavZTiffExifIFD::GetBlackLevelRepeatDim(int32_t* rows, int32_t* columns) const {
  int32_t a = 0;
  int32_t b = 0;
  if (GetPair(50713, a, b) != 0) return -1;
  if (rows) *rows = a;
  if (columns) *columns = b;
  return 0;
}

int16_t RavZTiffExifIFD::GetDefaultScale(double& x, double& y) const {
  const RavZTiffExifTag* tag = FindTagPointer(50718);
  if (tag == nullptr || tag->GetCount() != 2) return -1;
  // Both numbers are read into locals first, so x and y change together or not at all.
  // GetValuePair works the same way.
  double a = 0;
  double b = 0;
  if (tag->GetDoubleValue(a, 0) != 0 || tag->GetDoubleValue(b, 1) != 0) return -1;
  x = a;
  y = b;
  return 0;
}

int16_t RavZTiffExifIFD::GetValuePair(uint16_t number, int32_t& first, int32_t& second) const {
  const RavZTiffExifTag* tag = FindTagPointer(number);
  if (tag == nullptr || tag->GetCount() != 2) return -1;
  int32_t a = 0;
  int32_t b = 0;
  if (tag->GetValue(a, 0) != 0 || tag->GetValue(b, 1) != 0) return -1;
  first = a;
  second = b;
  return 0;
}

int16_t RavZTiffExifIFD::GetDefaultCropOrigin(int32_t& x, int32_t& y) const { return GetValuePair(50719, x, y); }

int16_t RavZTiffExifIFD::GetDefaultCropSize(int32_t& width, int32_t& height) const {
  return GetValuePair(50720, width, height);
}

int16_t RavZTiffExifIFD::GetActiveArea(RavZRect& out) const {
  const RavZTiffExifTag* tag = FindTagPointer(50829);
  if (tag == nullptr || tag->GetCount() != 4) return -1;
  int32_t v[4];
  RavZBufferINT16U shorts;
  RavZBufferINT32U longs;
  // The four values may be stored as SHORT or as LONG, so the second form is tried when the first
  // does not yield exactly four.
  if (tag->GetSHORT(shorts) == 0 && shorts.GetValidCount() == 4) {
    for (int i = 0; i < 4; ++i) v[i] = *shorts.GetAt(i);
  } else if (tag->GetLONG(longs) == 0 && longs.GetValidCount() == 4) {
    for (int i = 0; i < 4; ++i) v[i] = static_cast<int32_t>(*longs.GetAt(i));
  } else {
    return -1;
  }
  // The file gives top, left, bottom, right, so each pair is swapped: 10, 20, 3010, 4020 is passed
  // on as 20, 10, 4020, 3010.
  out.Set(v[1], v[0], v[3], v[2]);
  return 0;
}

int16_t RavZTiffExifIFD::GetMatrix(uint16_t number, double out[9]) const {
  const RavZTiffExifTag* tag = FindTagPointer(number);
  if (tag == nullptr) return -1;
  // Exactly nine values are required. If one of them cannot be read, the elements before it have
  // already been stored in out, so the caller must ignore the array on failure.
  if (tag->GetCount() != 9) return -1;
  for (uint32_t i = 0; i < 9; ++i) {
    double v = 0;
    const int16_t st = tag->GetDoubleValue(v, i);
    if (st != 0) return st;
    // File row-major (r, c) goes to 3c + r: the result is column by column.
    out[3 * (i % 3) + i / 3] = v;
  }
  return 0;
}

int16_t RavZTiffExifIFD::GetColorMatrix1(double out[9]) const { return GetMatrix(50721, out); }
int16_t RavZTiffExifIFD::GetColorMatrix2(double out[9]) const { return GetMatrix(50722, out); }
int16_t RavZTiffExifIFD::GetCameraCalibration1(double out[9]) const { return GetMatrix(50723, out); }
int16_t RavZTiffExifIFD::GetCameraCalibration2(double out[9]) const { return GetMatrix(50724, out); }

int16_t RavZTiffExifIFD::GetBaselineExposure(double& out) const {
  const RavZTiffExifTag* tag = FindTagPointer(50730);
  if (tag == nullptr) return -1;
  // Takes the first value whatever the tag's count is.
  return tag->GetDoubleValue(out, 0);
}

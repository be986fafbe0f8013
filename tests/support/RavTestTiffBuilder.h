// Builds TIFF files in memory for tests: IFDs with tags of every TIFF type in
// either byte order, values inline (up to 4 bytes) or out of line, sub-IFDs
// (a tag pointing to child IFDs, e.g. EXIF 34665 or SubIFDs 330), chained
// IFDs, strips with StripOffsets/StripByteCounts filled in, blobs whose
// offsets tags can carry, and bytes placed at chosen offsets.
//
// Hostile files: build() once to learn where things landed (ifdOffset,
// entryOffset, valueOffset, ...), then add putBytes/patchU16/patchU32 or cutAt
// and build() again; the layout does not depend on the patches.
//
// Layout: 8-byte header, then each IFD followed by its out-of-line values,
// its sub-IFDs (depth first), its strips and then the next IFD of its chain;
// blobs come after all IFDs.  Everything starts at an even offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"

enum class RavTestTiffType : uint16_t {
  Byte = 1,
  Ascii = 2,
  Short = 3,
  Long = 4,
  Rational = 5,
  SByte = 6,
  Undefined = 7,
  SShort = 8,
  SLong = 9,
  SRational = 10,
  Float = 11,
  Double = 12,
  Ifd = 13,
};

// Bytes per value of a TIFF type; 0 for an unknown type.
uint32_t RavTestTiffTypeSize(uint16_t type);

class RavTestTiffBuilder {
 public:
  using IfdId = size_t;
  using BlobId = size_t;
  static constexpr uint64_t kNone = ~uint64_t{0};

  explicit RavTestTiffBuilder(RavZByteOrder order = RavZByteOrder::Little);

  RavZByteOrder order() const { return m_order; }

  // --- Structure -------------------------------------------------------------
  // New IFD at the end of the main chain (the first one is IFD0).
  IfdId addIfd();
  // New IFD chained after `previous` (for chains below a sub-IFD).
  IfdId addChainedIfd(IfdId previous);
  // New child IFD whose offset `parent`'s tag carries; several children of the
  // same tag make an array (SubIFDs).  type is Long or Ifd.
  IfdId addSubIfd(IfdId parent, uint16_t tag, RavTestTiffType type = RavTestTiffType::Long);

  // --- Tag values (a tag set again is replaced) ------------------------------
  // Byte, SByte or Undefined.
  void setBytes(IfdId ifd, uint16_t tag, const std::vector<uint8_t>& values,
                RavTestTiffType type = RavTestTiffType::Byte);
  // Ascii; the terminating NUL is added.
  void setAscii(IfdId ifd, uint16_t tag, const std::string& text);
  void setShorts(IfdId ifd, uint16_t tag, const std::vector<uint16_t>& values);
  void setLongs(IfdId ifd, uint16_t tag, const std::vector<uint32_t>& values);
  void setSShorts(IfdId ifd, uint16_t tag, const std::vector<int16_t>& values);
  void setSLongs(IfdId ifd, uint16_t tag, const std::vector<int32_t>& values);
  void setRationals(IfdId ifd, uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values);
  void setSRationals(IfdId ifd, uint16_t tag, const std::vector<std::pair<int32_t, int32_t>>& values);
  void setFloats(IfdId ifd, uint16_t tag, const std::vector<float>& values);
  void setDoubles(IfdId ifd, uint16_t tag, const std::vector<double>& values);
  // Ifd-typed (13) or Long offsets given as numbers (not patched).
  void setIfdOffsets(IfdId ifd, uint16_t tag, const std::vector<uint32_t>& offsets);
  // Any type number and count with a payload already in the file's byte
  // order; the count need not match the payload.  The payload sits in the
  // value field when it has at most 4 bytes, else out of line.
  void setRaw(IfdId ifd, uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& payload);
  void removeTag(IfdId ifd, uint16_t tag);
  // Entries are written sorted by tag (the default) or in the order set.
  void setSortTags(bool sorted) { m_sortTags = sorted; }
  // Bytes written right after the 8-byte header, before the first IFD (the
  // CR2 header's "CR" marker, for example).
  void setHeaderExtra(const std::vector<uint8_t>& bytes) { m_headerExtra = bytes; }

  // --- Image data and blobs ---------------------------------------------------
  // Strips of `ifd`: StripOffsets (273) and StripByteCounts (279) of the given
  // type (Long or Short) are set from where the strips land.
  void setStrips(IfdId ifd, const std::vector<std::vector<uint8_t>>& strips,
                 RavTestTiffType type = RavTestTiffType::Long);
  // Bytes placed after the IFDs.
  BlobId addBlob(const std::vector<uint8_t>& bytes);
  // Replaces a blob's bytes (the same size keeps the layout of the last
  // build, for contents that hold their own offsets).
  void setBlob(BlobId blob, const std::vector<uint8_t>& bytes);
  // Tag (count 1, Long by default) carrying the offset of a blob, e.g.
  // JPEGInterchangeFormat (513).
  void setBlobOffsetTag(IfdId ifd, uint16_t tag, BlobId blob, RavTestTiffType type = RavTestTiffType::Long);

  // --- Bytes at chosen places, hostile variants ------------------------------
  // Written over the built file at `offset` (the file grows with zeros when
  // needed), in the order given, after the layout.
  void putBytes(uint64_t offset, const std::vector<uint8_t>& bytes);
  void patchU16(uint64_t offset, uint16_t value);  // in the file's byte order
  void patchU32(uint64_t offset, uint32_t value);
  // The output is cut to `size` bytes (applied last).
  void cutAt(uint64_t size) { m_cutAt = size; }

  // --- Output ----------------------------------------------------------------
  std::vector<uint8_t> build();
  // build() and write to `path`; false when the file cannot be written.
  bool writeFile(const std::string& path);

  // Layout of the last build(); kNone for what is not there.
  uint64_t ifdOffset(IfdId ifd) const;
  uint64_t nextLinkOffset(IfdId ifd) const;  // the IFD's 4-byte next-IFD field
  uint64_t entryOffset(IfdId ifd, uint16_t tag) const;  // the 12-byte entry
  uint64_t valueOffset(IfdId ifd, uint16_t tag) const;  // the value field or out-of-line values
  uint64_t blobOffset(BlobId blob) const;
  uint64_t stripOffset(IfdId ifd, size_t strip) const;

 private:
  enum class Target : uint8_t { None, Ifd, Strip, Blob };
  struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> payload;
    Target target = Target::None;
    std::vector<size_t> targets;  // child IFDs or the blob; strips are the IFD's own
    uint64_t entryAt = kNone;
    uint64_t valueAt = kNone;
  };
  struct Ifd {
    std::vector<Entry> entries;
    std::vector<std::vector<uint8_t>> strips;
    size_t next = SIZE_MAX;
    uint64_t at = kNone;
    uint64_t nextAt = kNone;
    std::vector<uint64_t> stripAt;
  };

  Entry& entry(IfdId ifd, uint16_t tag);
  const Entry* findEntry(IfdId ifd, uint16_t tag) const;
  void setValues(IfdId ifd, uint16_t tag, RavTestTiffType type, uint32_t count, std::vector<uint8_t> payload);
  void put16(std::vector<uint8_t>& out, uint16_t v) const;
  void put32(std::vector<uint8_t>& out, uint32_t v) const;
  void put64(std::vector<uint8_t>& out, uint64_t v) const;
  void set16(std::vector<uint8_t>& out, uint64_t at, uint16_t v) const;
  void set32(std::vector<uint8_t>& out, uint64_t at, uint32_t v) const;
  void setPointer(std::vector<uint8_t>& out, const Entry& e, size_t index, uint64_t value) const;
  uint64_t writeChain(std::vector<uint8_t>& out, IfdId first);
  uint64_t writeIfd(std::vector<uint8_t>& out, IfdId ifd);

  RavZByteOrder m_order;
  std::vector<Ifd> m_ifds;
  size_t m_firstMain = SIZE_MAX;
  size_t m_lastMain = SIZE_MAX;
  std::vector<std::vector<uint8_t>> m_blobs;
  std::vector<uint64_t> m_blobAt;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> m_puts;
  uint64_t m_cutAt = kNone;
  bool m_sortTags = true;
  std::vector<uint8_t> m_headerExtra;
};

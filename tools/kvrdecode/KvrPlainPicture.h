// Whether a TIFF file is plainly a picture, which kvrdecode may replace with
// its output: every IFD of the main chain and every SubIFD (with the chains
// below them) has a PhotometricInterpretation tag that is neither a colour
// filter array nor linear raw, and a compression that is not a raw coding;
// the first IFD is not the reduced image of a larger one; and no IFD carries
// a DNG version, a maker note or DNG private data.  Every IFD a pointer
// reaches is looked into: the Exif, GPS and interoperability pointers and
// every entry of type IFD (13), whatever its tag.  Such an IFD that holds
// image tags (size, photometric, compression, strips or tiles) is judged
// as a SubIFD is; one that holds none is metadata, searched for the same
// marks and pointers.  Raw files built on TIFF fail one of these: a DNG by
// its version, a CR2 by its IFDs without a photometric tag (and its maker
// note), an IIQ by the raw data in its maker note, a NEF or a ".kvr" by
// their CFA images.  Anything that cannot be read is no plain picture
// either.  The walk also gives IFD 0's Software text (tag 305), by which
// kvrdecode knows a temporary file of its own.
//
// Only the IFDs are read, never the image data, through a caller's
// positioned read (a file or memory).  The file's bytes are hostile: every
// IFD's extent is checked against the size in 64 bits before it is read,
// each IFD is visited once (a loop of offsets ends the walk with "no"), and
// the walk stops with "no" past kKvrMaxPictureIfds IFDs or a list of IFD
// offsets longer than kKvrMaxSubIfds.  The IFDs still to visit count
// towards that limit as soon as an entry names them (each is visited or
// ends the walk), so no IFD can queue more than the limit allows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"

// Reads length bytes at offset into dst: false when they cannot all be read.
using KvrPictureRead = std::function<bool(uint64_t offset, void* dst, uint64_t length)>;

inline constexpr size_t kKvrMaxPictureIfds = 1024;
inline constexpr uint32_t kKvrMaxSubIfds = 64;
// The longest Software text the walk gives (a longer one is given as none).
inline constexpr uint32_t kKvrMaxSoftwareBytes = 256;

// Compressions of raw sensor data: Sony's, packed raw, Samsung's two, Kodak's
// (DCR, KDC and 262), Nikon's, lossy DNG, lossless JPEG of some makers (99),
// Korvel's Huffman-coded rows and Pentax's.
inline bool KvrIsRawCompression(uint32_t compression) {
  static constexpr uint32_t kRaw[] = {99, 262, 32767, 32769, 32770, 32772, 32867, 34713, 34892, 65000, 65001, 65535};
  return std::find(std::begin(kRaw), std::end(kRaw), compression) != std::end(kRaw);
}

// software, when given, receives IFD 0's Software text (up to its first
// NUL), or "" when it has none that can be read.
inline bool KvrIsPlainTiffPicture(uint64_t size, const KvrPictureRead& read, std::string* software = nullptr) {
  if (software != nullptr) software->clear();
  // kPage: the main chain; kSub: a SubIFD and its chain; kPointed: an IFD
  // another pointer reaches, judged by what it holds.
  enum class Kind { kPage, kSub, kPointed };
  struct Pending {
    uint32_t offset;
    Kind kind;
  };
  uint8_t header[8];
  if (size < sizeof header || !read(0, header, sizeof header)) return false;
  RavZByteOrder order;
  if (header[0] == 'I' && header[1] == 'I') {
    order = RavZByteOrder::Little;
  } else if (header[0] == 'M' && header[1] == 'M') {
    order = RavZByteOrder::Big;
  } else {
    return false;
  }
  RavZByteReader head(header, sizeof header, order);
  head.skip(2);
  if (head.u16() != 42) return false;  // classic TIFF only
  const uint32_t first = head.u32();
  if (head.failed() || first == 0) return false;

  std::vector<Pending> pending{{first, Kind::kPage}};
  std::vector<uint32_t> seen;
  std::vector<uint8_t> bytes;
  bool firstPage = true;
  // Whether n more IFDs to visit stay within the limit.
  const auto room = [&](uint64_t n) { return seen.size() + pending.size() + n <= kKvrMaxPictureIfds; };
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), at.offset) != seen.end()) return false;
    if (seen.size() >= kKvrMaxPictureIfds) return false;
    seen.push_back(at.offset);

    // The entry count, then the entries and the next IFD's offset.
    uint8_t countBytes[2];
    if (!RavZRangeFits(at.offset, sizeof countBytes, size) || !read(at.offset, countBytes, sizeof countBytes))
      return false;
    const uint16_t count = RavZByteReader(countBytes, sizeof countBytes, order).u16();
    uint64_t length = 0;
    if (!RavZArrayFits(uint64_t{at.offset} + 2, count, 12, size - 4, length)) return false;
    bytes.resize(static_cast<size_t>(length) + 4);
    if (!read(uint64_t{at.offset} + 2, bytes.data(), bytes.size())) return false;
    RavZByteReader entries(bytes.data(), bytes.size(), order);

    bool hasPhotometric = false, imageTags = false;
    uint32_t photometric = 0, compression = 1, subfileType = 0;
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t tag = entries.u16();
      const uint16_t type = entries.u16();
      const uint32_t n = entries.u32();
      RavZByteView field;
      if (!entries.getBytes(4, field)) return false;
      RavZByteReader value(field, order);
      // The first value of a SHORT or LONG (IFD) tag held in the entry.
      const bool number = n >= 1 && (type == 3 || type == 4 || type == 13);
      const uint32_t value0 = !number ? 0 : type == 3 ? value.u16() : value.u32();
      // DNGVersion, MakerNote, DNGPrivateData: a camera's raw file.
      if (tag == 50706 || tag == 37500 || tag == 50740) return false;
      // The offsets of IFDs the entry points to: the SubIFDs, the Exif, GPS
      // and interoperability IFDs, and every entry of type IFD.
      const bool subIfds = tag == 330;
      const bool metadata = tag == 34665 || tag == 34853 || tag == 40965;
      if (subIfds || metadata || type == 13) {
        if (n == 0) return false;
        if (type == 3 && n == 1 && metadata) {
          if (!room(1)) return false;
          pending.push_back({value0, Kind::kPointed});
        } else {
          if (type != 4 && type != 13) return false;
          if (n > kKvrMaxSubIfds || !room(n)) return false;
          std::vector<uint8_t> list(n * 4);
          if (n == 1) {
            field.copyAt(0, list.data(), 4);
          } else if (!RavZRangeFits(value0, list.size(), size) || !read(value0, list.data(), list.size())) {
            return false;
          }
          RavZByteReader offsets(list.data(), list.size(), order);
          for (uint32_t k = 0; k < n; ++k) pending.push_back({offsets.u32(), subIfds ? Kind::kSub : Kind::kPointed});
        }
        continue;
      }
      if (tag == 305 && type == 2 && software != nullptr && seen.size() == 1 && n <= kKvrMaxSoftwareBytes) {
        std::vector<uint8_t> text(n);
        if (n <= 4) {
          field.copyAt(0, text.data(), n);
        } else {
          const uint32_t offset = RavZByteReader(field, order).u32();
          if (!RavZRangeFits(offset, n, size) || !read(offset, text.data(), n)) text.clear();
        }
        software->assign(text.begin(), std::find(text.begin(), text.end(), uint8_t{0}));
      }
      switch (tag) {
        case 254: subfileType = value0; break;
        case 259:
          if (!number) return false;
          compression = value0;
          imageTags = true;
          break;
        case 262:
          hasPhotometric = number;
          photometric = value0;
          imageTags = true;
          break;
        // The size, strips and tiles of an image.
        case 256:
        case 257:
        case 273:
        case 279:
        case 324:
        case 325: imageTags = true; break;
        default: break;
      }
    }
    if (entries.failed()) return false;
    // Metadata: no image of its own, its chain not followed.
    if (at.kind == Kind::kPointed && !imageTags) continue;
    if (!hasPhotometric || photometric == 32803 || photometric == 34892) return false;
    if (KvrIsRawCompression(compression)) return false;
    if (firstPage && (subfileType & 1) != 0) return false;  // the reduced image of a larger one
    firstPage = false;
    const uint32_t next = entries.u32();
    if (entries.failed()) return false;
    if (next != 0) {
      if (!room(1)) return false;
      pending.push_back({next, at.kind == Kind::kPage ? Kind::kPage : Kind::kSub});
    }
  }
  return true;
}

// The camera's private data of Sony raw files.
//
// IFD 0's DNGPrivateData (0xC634) holds the offset of a private IFD whose
// tags 0x7200, 0x7201 and 0x7221 give the offset, the length and the key of
// a second IFD, stored scrambled.  The scrambling (public tag documentation
// of the maker's files) is a keyed XOR stream over the block's 32-bit words:
// a pad of 127 words is seeded from the key by the generator
// key = key x 48828125 + 1, and each word of the block is XORed (as a
// big-endian number) with the next pad word, itself the XOR of two earlier
// ones.  XOR makes descrambling and scrambling the same operation.  The
// descrambled block is an IFD at its first byte whose value offsets count
// from the TIFF header, in the file's byte order.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"

// XORs the whole 32-bit words of bytes with the key's stream (bytes past the
// last whole word stay as they are).
void RavZSonyDescramble(uint8_t* bytes, uint64_t length, uint32_t key);

// The tags of a descrambled private IFD: number to type, count and the
// place of the value's bytes (file order) in the block, which is kept once.
// Entries may share or overlap their bytes; none is copied.
class RavZSonyPrivateTags {
 public:
  struct Entry {
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t at = 0;    // the value's first byte in the block
    uint64_t size = 0;  // its byte count
  };
  // Takes the block over and parses the IFD at its start; the block stands
  // at blockOffset of the TIFF structure, so a value at TIFF offset v lies
  // at v - blockOffset.  Entries of unknown type or whose values lie
  // outside the block are left out.  False when the entry table does not
  // fit the block (no tags then).
  bool Parse(std::vector<uint8_t> block, uint64_t blockOffset, RavZByteOrder order);
  void Clear();
  bool Empty() const { return m_tags.empty(); }
  const Entry* Find(uint16_t tag) const;
  // The values of a SHORT or SSHORT tag as signed 16-bit numbers.
  bool Shorts(uint16_t tag, std::vector<int16_t>& out) const;

 private:
  std::vector<uint8_t> m_block;
  std::map<uint16_t, Entry> m_tags;
  RavZByteOrder m_order = RavZByteOrder::Little;
};

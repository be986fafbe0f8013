/*
 * Checks the probes that read a TIFF header and look up single IFD entries straight from a
 * storage. Files are built in memory, in both byte orders where entry types are tested, and the
 * builder's own offsets serve as the expected answers. The later cases feed positions that wrap,
 * lie past the end or point at a truncated table, where a probe has to answer -1.
 */
#include "RavE/manager/RavETiffProbes.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "support/RavTestTiffBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A memory storage that counts its reads.
class CountingFile : public RavZStorageMemBrowse {
 public:
  explicit CountingFile(const Bytes& b) : RavZStorageMemBrowse(b.data(), static_cast<LONG>(b.size())) {}
  int16_t Read(void* dst, LONG& count) override {
    ++reads;
    return RavZStorageMemBrowse::Read(dst, count);
  }
  int32_t reads = 0;
};

// Writes the low bytes of the value in the given order: 0xABCD in two bytes gives CD AB for little
// endian and AB CD for big. At most four bytes may be asked for, since a shift by 32 or more is
// undefined for a 32-bit value.
Bytes Payload(RavZByteOrder order, uint32_t value, int bytes) {
  Bytes out;
  for (int i = 0; i < bytes; ++i) {
    const int shift = order == RavZByteOrder::Little ? 8 * i : 8 * (bytes - 1 - i);
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
  return out;
}

TEST(TiffProbes, Header) {
  const struct {
    Bytes bytes;
    uint32_t offset;
    int16_t status;
    int32_t order;
    uint32_t ifd;
  } cases[] = {
      {{'I', 'I', 42, 0, 8, 0, 0, 0}, 0, 0, 0, 8},
      {{'M', 'M', 0, 42, 0, 0, 1, 2}, 0, 0, 1, 0x102},
      {{'I', 'I', 0, 0, 0x10, 0, 0, 0}, 0, 0, 0, 0x10},  // bytes 2-3 are not tested
      {{'X', 'X', 42, 0, 8, 0, 0, 0}, 0, -1, -1, 0},
      {{'I', 'M', 42, 0, 8, 0, 0, 0}, 0, -1, -1, 0},
      {{0, 0, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8}, 4, 0, 1, 8},  // behind a wrapper
      {{'I', 'I', 42, 0, 8, 0, 0}, 0, -1, -1, 0},                // cut
      {{'I', 'I', 42, 0, 8, 0, 0, 0}, 1, -1, -1, 0},             // past the end
      {{'I', 'I', 42, 0, 8, 0, 0, 0}, 0xFFFFFFFF, -1, -1, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    RavZStorageMemBrowse storage(c.bytes.data(), static_cast<LONG>(c.bytes.size()));
    // The failing rows expect these same starting values, so a probe that fails must not leave a
    // partly read order or offset behind.
    int32_t order = -1;
    uint32_t ifd = 0;
    EXPECT_EQ(RavEReadTiffHeader(&storage, c.offset, &order, &ifd), c.status) << i;
    EXPECT_EQ(order, c.order) << i;
    EXPECT_EQ(ifd, c.ifd) << i;
  }
  EXPECT_EQ(RavEReadTiffHeader(nullptr, 0, nullptr, nullptr), -1);
}

TEST(TiffProbes, IFDEntries) {
  for (RavZByteOrder order : {RavZByteOrder::Little, RavZByteOrder::Big}) {
    const int32_t probeOrder = order == RavZByteOrder::Little ? kRavETiffLittleEndian : kRavETiffBigEndian;
    // One IFD per case, each with a single interesting entry and a filler.
    const struct {
      const char* what;
      uint16_t tag, type;
      uint32_t count;
      int payloadBytes;
      int16_t exif, note;  // the two probes' answers
    } cases[] = {
        {"Exif pointer LONG x1", 34665, 4, 1, 4, 0, -1},
        {"Exif pointer SHORT x1", 34665, 3, 1, 2, -1, -1},
        {"Exif pointer LONG x2", 34665, 4, 2, 8, -1, -1},
        {"MakerNote UNDEFINED x5", 37500, 7, 5, 5, -1, 0},
        {"MakerNote UNDEFINED x4", 37500, 7, 4, 4, -1, -1},
        {"MakerNote ASCII x5", 37500, 2, 5, 5, -1, -1},
    };
    for (const auto& c : cases) {
      RavTestTiffBuilder tiff(order);
      const auto ifd = tiff.addIfd();
      tiff.setShorts(ifd, 256, {7});
      // The number fills at most four bytes and zeros pad the rest, which keeps Payload within its
      // range for the 5 and 8 byte rows.
      Bytes payload = Payload(order, 0xABCD, c.payloadBytes > 4 ? 4 : c.payloadBytes);
      payload.resize(static_cast<size_t>(c.payloadBytes), 0);
      tiff.setRaw(ifd, c.tag, c.type, c.count, payload);
      const Bytes bytes = tiff.build();
      RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
      const uint32_t at = static_cast<uint32_t>(tiff.ifdOffset(ifd));
      uint32_t value = 0;
      // Both probes run on every row, so each is also shown to refuse the entry meant for the
      // other.
      EXPECT_EQ(RavEFindIFDLongTag(&storage, 0, at, probeOrder, &value, nullptr), c.exif) << c.what;
      if (c.exif == 0) {
        EXPECT_EQ(value, 0xABCDu) << c.what;
      }
      uint32_t offset = 0;
      EXPECT_EQ(RavEFindMakerNoteEntry(&storage, at, 0, probeOrder, &offset), c.note) << c.what;
      if (c.note == 0) {
        // Five bytes do not fit the entry's four-byte value field, so the field holds the data's
        // offset, and that is what the probe returns. Four bytes would sit in the field itself,
        // which is why the x4 row expects -1.
        EXPECT_EQ(offset, tiff.valueOffset(ifd, c.tag)) << c.what;
      }
    }
  }

  // Another tag than the Exif pointer.
  RavTestTiffBuilder tiff;
  const auto ifd = tiff.addIfd();
  tiff.setLongs(ifd, 330, {0x55});
  const Bytes bytes = tiff.build();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  // A tag passed by pointer replaces the Exif pointer tag, which is what a null pointer selects in
  // the calls above.
  const uint16_t subIfds = 330;
  uint32_t value = 0;
  EXPECT_EQ(RavEFindIFDLongTag(&storage, 0, 8, kRavETiffLittleEndian, &value, &subIfds), 0);
  EXPECT_EQ(value, 0x55u);

  // Any tag, whatever its type and count: the value field as it stands.
  tiff.setBytes(ifd, 50706, {1, 4, 0, 0});
  tiff.setShorts(ifd, 50714, {256, 256, 256});
  const Bytes more = tiff.build();
  RavZStorageMemBrowse moreStorage(more.data(), static_cast<LONG>(more.size()));
  EXPECT_EQ(RavEFindIFDTag(&moreStorage, 0, 8, kRavETiffLittleEndian, 50706, &value), 0);
  // The field bytes 1, 4, 0, 0 read as one little endian number.
  EXPECT_EQ(value, 0x00000401u);
  EXPECT_EQ(RavEFindIFDTag(&moreStorage, 0, 8, kRavETiffLittleEndian, 50714, &value), 0);
  // Three SHORTs take six bytes, too many for the field, so the value found is their offset.
  EXPECT_EQ(value, static_cast<uint32_t>(tiff.valueOffset(ifd, 50714)));
  EXPECT_EQ(RavEFindIFDTag(&moreStorage, 0, 8, kRavETiffLittleEndian, 50707, &value), -1);
}

TEST(TiffProbes, UntrustedPositions) {
  RavTestTiffBuilder tiff;
  const auto ifd = tiff.addIfd();
  // Each of these 300 entries holds its own tag number, 300 to 599, so reading the wrong one could
  // not give the expected 0x77.
  for (uint16_t tag = 300; tag < 600; ++tag) tiff.setLongs(ifd, tag, {tag});
  tiff.setLongs(ifd, 34665, {0x77});
  const Bytes bytes = tiff.build();
  const uint32_t at = static_cast<uint32_t>(tiff.ifdOffset(ifd));
  uint32_t value = 0;

  // 301 entries: the count and the entries in one read each.
  CountingFile counting(bytes);
  ASSERT_EQ(RavEFindIFDLongTag(&counting, 0, at, 0, &value, nullptr), 0);
  EXPECT_EQ(value, 0x77u);
  EXPECT_EQ(counting.reads, 2);

  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  // The base moves the IFD; a base that would wrap the position in 32 bits
  // onto the real IFD finds nothing.
  EXPECT_EQ(RavEFindIFDLongTag(&storage, 4, at - 4, 0, &value, nullptr), 0);
  // 0xFFFFFFF8 plus at + 8 is 2^32 + at, which 32-bit arithmetic would turn into at, the real IFD.
  // The position has to be summed in a wider type or checked for overflow.
  EXPECT_EQ(RavEFindIFDLongTag(&storage, 0xFFFFFFFFu - 7, at + 8, 0, &value, nullptr), -1);
  EXPECT_EQ(RavEFindMakerNoteEntry(&storage, 0x80000000u, 0x80000000u + at, 0, &value), -1);
  // Past the end, and an entry table that runs past it.
  EXPECT_EQ(RavEFindIFDLongTag(&storage, 0, static_cast<uint32_t>(bytes.size()), 0, &value, nullptr), -1);
  // Keeps the two-byte count, which still says 301, and the first 200 entries of 12 bytes each.
  const Bytes cut(bytes.begin(), bytes.begin() + at + 2 + 12 * 200);
  RavZStorageMemBrowse cutStorage(cut.data(), static_cast<LONG>(cut.size()));
  EXPECT_EQ(RavEFindIFDLongTag(&cutStorage, 0, at, 0, &value, nullptr), -1);
  // No entries.
  const Bytes empty = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  RavZStorageMemBrowse emptyStorage(empty.data(), static_cast<LONG>(empty.size()));
  EXPECT_EQ(RavEFindIFDLongTag(&emptyStorage, 0, 8, 0, &value, nullptr), -1);
  EXPECT_EQ(RavEFindMakerNoteEntry(&emptyStorage, 8, 0, 0, &value), -1);
}

}  // namespace

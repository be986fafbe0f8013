/*
 * Checks how IPTC datasets are written, parsed and copied, and how Photoshop image resources carry
 * them. Most tests build bytes with RavTestJpegBuilder, parse them, and compare the fields or the
 * bytes serialized again; the length test starts from an element instead. Malformed input is
 * derived from valid blocks by adding, cutting or overwriting bytes. Several tests reuse one
 * record or resource list across calls, so they also check that a parse drops what an earlier one
 * left.
 */
#include "RavZ/tiffexif/RavZIptcRecord.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavZ/tiffexif/RavZPSImageResource.h"
#include "support/RavTestJpegBuilder.h"

namespace {

RavZByteView View(const std::vector<uint8_t>& bytes) { return RavZByteView(bytes.data(), bytes.size()); }

std::vector<uint8_t> Serialized(const RavZIptcRecord& record) {
  RavZBufferINT8U out;
  // EXPECT is used because the fatal ASSERT macros only work in functions returning void.
  EXPECT_EQ(record.SerializeToBytes(out), 0);
  return std::vector<uint8_t>(out.GetAt(0), out.GetAt(0) + out.GetValidCount());
}

}  // namespace

TEST(RavZIptcRecord, LengthForms) {
  struct Case {
    int32_t length;
    std::vector<uint8_t> header;
  };
  // Up to 32767 the length fits a two-byte field. Beyond that the field has its top bit set and
  // its low bits count the length bytes that follow, high byte first: 40000 is 0x9C40 in two
  // bytes, 70000 is 0x011170 in three. No more bytes are used than the value needs.
  const Case cases[] = {
      {3, {0x1C, 2, 120, 0x00, 0x03}},
      {32767, {0x1C, 2, 120, 0x7F, 0xFF}},
      {32768, {0x1C, 2, 120, 0x80, 0x02, 0x80, 0x00}},
      {40000, {0x1C, 2, 120, 0x80, 0x02, 0x9C, 0x40}},
      {70000, {0x1C, 2, 120, 0x80, 0x03, 0x01, 0x11, 0x70}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(static_cast<size_t>(c.length));
    // Steps of 7 run through all 256 byte values before repeating, so data shifted by a few bytes
    // would not compare equal.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    RavZIptcRecord record;
    auto* elem = new RavZIptcElem;
    elem->m_record = 2;
    elem->m_dataset = 120;
    elem->SetData(data.data(), c.length);
    // The test does not delete elem itself once Add has accepted it.
    ASSERT_EQ(record.Add(elem), 0);
    EXPECT_EQ(record.GetWrittenSize(), static_cast<int64_t>(c.header.size()) + c.length) << c.length;
    const std::vector<uint8_t> bytes = Serialized(record);
    ASSERT_EQ(bytes.size(), c.header.size() + data.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.header.size())), c.header)
        << c.length;
    RavZIptcRecord back;
    ASSERT_EQ(back.Parse(View(bytes)), 0);
    ASSERT_EQ(back.GetCount(), 1);
    EXPECT_EQ(back.GetElem(0)->m_dataset, 120);
    ASSERT_EQ(back.GetElem(0)->GetLength(), c.length);
    EXPECT_EQ(std::vector<uint8_t>(back.GetElem(0)->GetData(), back.GetElem(0)->GetData() + c.length), data);
  }
}

TEST(RavZIptcRecord, ParseStopsAtMalformedData) {
  std::vector<uint8_t> block = RavTestJpegBuilder::iptcDataset(2, 5, {'a', 'b'});
  const std::vector<uint8_t> second = RavTestJpegBuilder::iptcDataset(2, 25, {'k'});
  block.insert(block.end(), second.begin(), second.end());
  std::vector<uint8_t> trailing = block;
  // Zero bytes after the last dataset count as padding and end the parse without an error.
  trailing.insert(trailing.end(), 6, 0);
  RavZIptcRecord record;
  EXPECT_EQ(record.Parse(View(trailing)), 0);
  EXPECT_EQ(record.GetCount(), 2);
  std::vector<uint8_t> leadingZero = block;
  // The same zero in front of the first dataset is an error, and the two datasets from the
  // previous parse are gone afterwards.
  leadingZero.insert(leadingZero.begin(), 0);
  EXPECT_EQ(record.Parse(View(leadingZero)), -1);
  EXPECT_EQ(record.GetCount(), 0);
  // Extended lengths: more than four length bytes, or data past the end.
  const std::vector<uint8_t> k5 = {0x1C, 2, 5, 0x80, 0x05, 0, 0, 0, 0, 1, 'x'};
  EXPECT_EQ(record.Parse(View(k5)), -1);
  // The length 0xFFFFFFFF would turn negative in a signed 32-bit value, so a bounds check made
  // after such a conversion could let it pass.
  const std::vector<uint8_t> huge = {0x1C, 2, 5, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};
  EXPECT_EQ(record.Parse(View(huge)), -1);
  // Nine bytes are announced but one is present.
  const std::vector<uint8_t> cut = {0x1C, 2, 5, 0x00, 0x09, 'x'};
  EXPECT_EQ(record.Parse(View(cut)), -1);
  // Two datasets, the second cut: the first stays.
  std::vector<uint8_t> partial = RavTestJpegBuilder::iptcDataset(2, 5, {'a'});
  partial.insert(partial.end(), cut.begin(), cut.end());
  EXPECT_EQ(record.Parse(View(partial)), 0);
  EXPECT_EQ(record.GetCount(), 1);
}

TEST(RavZIptcRecord, LongsAndCopies) {
  const std::vector<uint8_t> bytes = RavTestJpegBuilder::iptcDataset(2, 80, {'a', 'u', 't', 'h', 'o', 'r'});
  RavZIptcRecord record;
  ASSERT_EQ(record.Parse(View(bytes)), 0);
  RavZBufferINT32U longs;
  ASSERT_EQ(record.SerializeToLongs(longs), 0);
  // Five header bytes and six of data make 11, so three longs are needed and byte 11 is a zero
  // pad.
  ASSERT_EQ(longs.GetValidCount(), 3);
  // Looking at the longs as bytes shows that the stream is stored in memory order, whatever the
  // machine's byte order.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(longs.GetAt(0));
  EXPECT_EQ(raw[0], 0x1C);
  EXPECT_EQ(raw[11], 0);
  RavZIptcRecord back;
  // The pad byte must not come back as data: serializing again gives the original 11 bytes.
  ASSERT_EQ(back.ParseFromLongs(longs), 0);
  EXPECT_EQ(Serialized(back), bytes);
  RavZIptcRecord* clone = record.Clone();
  ASSERT_NE(clone, nullptr);
  // Emptying the source before reading the clone shows that the clone has its own copy of the
  // data.
  record.Clear();
  EXPECT_EQ(Serialized(*clone), bytes);
  delete clone;
  // Room checks.
  uint8_t small[4];
  // The record needs 11 bytes, so a room of 4 is refused.
  EXPECT_EQ(back.Serialize(small, 4), -1);
}

TEST(RavZPSImageResource, NameFieldsAndPadding) {
  // The name field is a length byte plus the name, padded to an even size: an empty name and "a"
  // both take 2 bytes, "ab" takes 3 and a pad, so 4.
  struct Case {
    std::string name;
    uint64_t expectedSize;
  };
  // 4 signature + 2 id + name field + 4 size + 3 data + 1 pad.
  const Case cases[] = {{"", 4 + 2 + 2 + 4 + 4}, {"a", 4 + 2 + 2 + 4 + 4}, {"ab", 4 + 2 + 4 + 4 + 4}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = RavTestJpegBuilder::psResource(1000, c.name, {1, 2, 3});
    ASSERT_EQ(bytes.size(), c.expectedSize) << c.name;
    RavZPSImageResourceElem elem;
    // Parse returns the bytes it consumed, pad included, which is how far the next resource lies.
    EXPECT_EQ(elem.Parse(View(bytes)), static_cast<int64_t>(c.expectedSize)) << c.name;
    EXPECT_EQ(elem.GetWrittenSize(), static_cast<int32_t>(c.expectedSize)) << c.name;
    EXPECT_STREQ(elem.m_name, c.name.c_str());
    EXPECT_EQ(elem.m_id, 1000);
  }
}

TEST(RavZPSImageResource, SectionWithIptc) {
  const std::vector<uint8_t> iptc = RavTestJpegBuilder::iptcDataset(2, 120, {'c', 'a', 'p', 't'});
  std::vector<uint8_t> section = RavTestJpegBuilder::psResource(1005, "x", {9, 9});
  const std::vector<uint8_t> res = RavTestJpegBuilder::psResource(1028, "", iptc);
  section.insert(section.end(), res.begin(), res.end());
  // The last resource has odd data and no pad byte.
  const std::vector<uint8_t> last = RavTestJpegBuilder::psResource(1061, "", {7, 7, 7}, false);
  section.insert(section.end(), last.begin(), last.end());
  RavZPSImageResource resources;
  ASSERT_EQ(resources.Parse(View(section)), 0);
  ASSERT_EQ(resources.GetCount(), 3);
  EXPECT_EQ(resources.GetElem(2)->GetLength(), 3);
  // The second argument is the index after which the search begins: -1 starts at the front, and
  // starting after the match at 1 finds nothing.
  EXPECT_EQ(resources.FindResource(1028, -1), 1);
  EXPECT_EQ(resources.FindResource(1028, 1), -1);
  RavZIptcRecord* record = resources.GetIptcRecord();
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->GetCount(), 1);
  // A string compare needs a zero behind the four data bytes, so this also checks that the
  // element's data is terminated.
  EXPECT_STREQ(reinterpret_cast<const char*>(record->GetElem(0)->GetData()), "capt");
  // GetIptcRecord builds a new record that the caller has to delete.
  delete record;

  RavZStorageMemBrowse storage(section.data(), static_cast<LONG>(section.size()));
  RavZPSImageResource fromStorage;
  EXPECT_EQ(fromStorage.ReadFromStorage(&storage, static_cast<int32_t>(section.size())), 0);
  EXPECT_EQ(fromStorage.GetCount(), 3);
  // The first read moved the position, so the storage is rewound; the request is then one byte
  // longer than the data.
  storage.Seek(0, RAVZ_SEEK_SET);
  EXPECT_EQ(fromStorage.ReadFromStorage(&storage, static_cast<int32_t>(section.size()) + 1), -1);

  // Bad signature, data past the end.
  std::vector<uint8_t> bad = RavTestJpegBuilder::psResource(1, "", {1});
  bad[0] = 'X';
  EXPECT_EQ(resources.Parse(View(bad)), -1);
  std::vector<uint8_t> past = RavTestJpegBuilder::psResource(1, "", {1, 2});
  // With an empty name the size field lies at bytes 8 to 11, so this announces 200 data bytes
  // where 2 exist.
  past[11] = 200;
  EXPECT_EQ(resources.Parse(View(past)), -1);
  // The failed parse leaves no IPTC resource from the section read earlier.
  EXPECT_EQ(resources.GetIptcRecord(), nullptr);
}

// The maker note's Huffman table (tag 544) drives the JPEG library's
// lossless decoder over the file's Huffman-coded strip: the two subsystems
// meet only in the maker's raw input, so the test of their agreement is here.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZMakerNoteFactory.h"
#include "support/kvr_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

class KorvelHuffmanNote : public ::testing::Test {
 protected:
  void SetUp() override {
    RavZMakerNoteFactoryClear();
    RavZTiffExifKorvelRegister();
  }
  void TearDown() override { RavZMakerNoteFactoryClear(); }
  // Reads a file through a plain TIFF object and returns the attached parser.
  static RavZTiffExifKorvel* ReadNote(const Bytes& file, RavZTiffExif& plain) {
    RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
    if (plain.Read(&storage) != 0) return nullptr;
    RavZTiffExif* note = plain.GetMakerNoteObject().Get();
    if (note == nullptr || note->GetClassType() != 30) return nullptr;
    return static_cast<RavZTiffExifKorvel*>(note);
  }
};

TEST_F(KorvelHuffmanNote, RowsDecodeToTheirSamples) {
  for (int bits : {12, 14}) {
    KvrBuilderOptions o;
    o.bits = bits;
    o.compression = 65001;
    o.width = 38;
    o.height = 6;
    KvrBuilder builder(o);
    const Bytes file = builder.Build();
    RavZTiffExif plain;
    RavZTiffExifKorvel* k = ReadNote(file, plain);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(plain.GetCompression(0), 65001);
    RavZTiffExifKorvel::_KVR_HUFFMAN_TABLE table;
    ASSERT_EQ(k->GetTag0220(table), 0);
    EXPECT_EQ(table.kind, bits == 14 ? 3 : 1);
    RavBHJMakerHuffmanRecord record;
    record.kind = table.kind;
    for (int i = 0; i < table.entries; ++i) record.lengths[i] = table.lengths[i];
    int32_t offset = 0, count = 0;
    ASSERT_EQ(plain.GetTagLong(offset, 0, 273), 0);
    ASSERT_EQ(plain.GetTagLong(count, 0, 279), 0);
    ASSERT_LE(static_cast<size_t>(offset) + static_cast<size_t>(count), file.size());
    RavBHJMemorySource source(file.data() + offset, static_cast<size_t>(count));
    RavBHJLossLessDecoder decoder;
    ASSERT_TRUE(decoder.BeginMakerHuffman(&source, o.width, o.height, record));
    std::vector<uint16_t> row(static_cast<size_t>(o.width));
    for (int y = 0; y < o.height; ++y) {
      ASSERT_TRUE(decoder.DecodeRows(row.data(), 0, -1)) << y;
      for (int x = 0; x < o.width; ++x) ASSERT_EQ(row[static_cast<size_t>(x)], builder.Sample(x, y)) << x << "," << y;
    }
    // The stored codes are the canonical codes of the lengths: no code is a
    // prefix of another.
    for (int i = 0; i < table.entries; ++i)
      for (int j = 0; j < table.entries; ++j) {
        if (i == j || table.lengths[i] > table.lengths[j]) continue;
        EXPECT_NE(table.codes[j] >> (table.lengths[j] - table.lengths[i]), table.codes[i]) << i << " " << j;
      }
  }
}

}  // namespace

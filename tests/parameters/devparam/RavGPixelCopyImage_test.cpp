// Retouch data as a lossless-coded image: written and read back, found as
// chunk 310 of a chunk file, streams of another encoder, hostile headers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RavGDevelopParamTestSupport.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"
#include "support/lossless_jpeg_encoder.h"

namespace {

// Writing leaves the position behind the last byte, so the stream is rewound before it is read. An
// empty stream gives an empty vector without a read.
std::vector<uint8_t> StoredBytes(RavZStorageMemoryWrite& s) {
  std::vector<uint8_t> v(static_cast<size_t>(s.GetSize()));
  s.Seek(0, RAVZ_SEEK_SET);
  LONG n = s.GetSize();
  if (n > 0) s.Read(v.data(), n);
  return v;
}

// A parameter without packed data, or whose data cannot be mapped, gives an empty vector, so
// callers can compare results without a null check.
std::vector<uint8_t> Packed(const RavZPixelCopyParam& p) {
  const int32_t n = p.GetPackedSize();
  const unsigned char* d = n > 0 ? p.MapIndex(int32_t{0}) : nullptr;
  return d ? std::vector<uint8_t>(d, d + n) : std::vector<uint8_t>();
}

int16_t ReadImage(const std::vector<uint8_t>& bytes, RavZPixelCopyParam* out) {
  RavZStorageMemBrowse s(bytes.data(), static_cast<LONG>(bytes.size()));
  return RavGReadPixelCopyImage(&s, static_cast<int64_t>(bytes.size()), out);
}

// The image samples of a parameter in the chunk layout, for another encoder.
std::vector<uint16_t> Samples(const RavZPixelCopyParam& p, int* rows) {
  std::vector<uint16_t> s;
  // Each 32-bit value becomes two samples, low half first: 0x00012345 is stored as 0x2345, 0x0001.
  auto put = [&s](uint32_t v) {
    s.push_back(static_cast<uint16_t>(v));
    s.push_back(static_cast<uint16_t>(v >> 16));
  };
  const auto packed = Packed(p);
  const int32_t entries = p.m_columns * p.m_rows;
  // These twelve values fill samples 0 to 23, so value n starts at sample 2n and the cell table at
  // sample 24. RefusesBadImages damages samples by these positions, so a change of order here has
  // to be followed there.
  for (const uint32_t v : {1u, uint32_t(p.m_columns), uint32_t(p.m_rows), uint32_t(p.m_firstColumn),
                           uint32_t(p.m_firstRow), uint32_t(p.m_cellCount), uint32_t(p.m_recordCount),
                           uint32_t(p.m_marked), uint32_t(packed.size()), uint32_t(entries),
                           p.GetKey().m_first.m_state, p.GetKey().m_second.m_state})
    put(v);
  for (int32_t i = 0; i < entries; ++i) put(static_cast<uint32_t>(p.GetCellEntry(i)));
  // Two bytes make one sample, the first in the low half: 0x12, 0x34 become 0x3412. An odd last
  // byte gets a zero high half.
  for (size_t i = 0; i < packed.size(); i += 2)
    s.push_back(static_cast<uint16_t>(packed[i] | (i + 1 < packed.size() ? packed[i + 1] << 8 : 0)));
  // Four samples make a pixel and 256 pixels a row, both rounded up. For example, 1030 samples
  // need 258 pixels and so 2 rows, and the resize below pads them with zeros to 2048 samples.
  const size_t pixels = (s.size() + 3) / 4;
  *rows = static_cast<int>((pixels + 255) / 256);
  s.resize(static_cast<size_t>(*rows) * 256 * 4, 0);
  return s;
}

TEST(RavGPixelCopyImage, RoundTripAndChunk) {
  std::unique_ptr<RavZPixelCopyParam> p(RavGDPTestPixelCopy(2));
  RavZStorageMemoryWrite image;
  ASSERT_EQ(RavGWritePixelCopyImage(*p, &image), 0);
  RavZPixelCopyParam back;
  ASSERT_EQ(ReadImage(StoredBytes(image), &back), 0);
  EXPECT_EQ(back.Compare(*p), 0);
  // The packed bytes are compared besides Compare, so a difference in the raw data shows up on its
  // own.
  EXPECT_EQ(Packed(back), Packed(*p));
  EXPECT_EQ(back.m_firstColumn, p->m_firstColumn);
  EXPECT_EQ(back.m_recordCount, p->m_recordCount);

  // As chunk 310 after a chunk file header: found and decoded.
  RavZStorageMemoryWrite file;
  unsigned char header[RavZFileFormat::kHeaderSize];
  RavZFileFormat::InitHeader(header);
  ASSERT_EQ(RavZStorage::WriteData(&file, header, sizeof header), 0);
  ASSERT_EQ(RavGWritePixelCopyChunk(*p, &file), 0);
  const auto bytes = StoredBytes(file);
  RavZStorageMemBrowse view(bytes.data(), static_cast<LONG>(bytes.size()));
  RavZObjContainer<RavZPixelCopyParam> dst;
  int32_t order = -1, sub = -1;
  ASSERT_EQ(RavGReadPixelCopyChunk(&dst, &view, 310, 0, &order, &sub, true), 0);
  ASSERT_TRUE(dst);
  EXPECT_EQ(dst->Compare(*p), 0);
  // The reader has to stop right behind its chunk, which here is the end of the file.
  EXPECT_EQ(view.GetPosition(), static_cast<LONG>(bytes.size()));

  // A marked parameter without cells is valid and travels too.
  RavZPixelCopyParam marked(1);
  ASSERT_EQ(RavGWritePixelCopyImage(marked, &image), 0);
  RavZPixelCopyParam none;
  // With neither cells nor a mark there is nothing to store, and the writer refuses.
  EXPECT_EQ(RavGWritePixelCopyImage(none, &image), -1);
}

TEST(RavGPixelCopyImage, StreamsOfAnotherEncoder) {
  std::unique_ptr<RavZPixelCopyParam> p(RavGDPTestPixelCopy(5));
  int rows = 0;
  const auto samples = Samples(*p, &rows);
  rav_test::LosslessJpegOptions o;
  o.components = 4;
  // The same samples are coded with separate tables off and on; both streams have to decode to the
  // same parameter.
  for (const bool separate : {false, true}) {
    o.separateTables = separate;
    const auto jpeg = rav_test::EncodeLosslessJpeg(samples.data(), 256, rows, o);
    RavZPixelCopyParam back;
    ASSERT_EQ(ReadImage(jpeg, &back), 0);
    EXPECT_EQ(back.Compare(*p), 0);
    EXPECT_EQ(Packed(back), Packed(*p));
  }
}

TEST(RavGPixelCopyImage, RefusesBadImages) {
  std::unique_ptr<RavZPixelCopyParam> p(RavGDPTestPixelCopy(1));
  int rows = 0;
  const auto good = Samples(*p, &rows);
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint16_t>&);
  };
  // Sample 0 is the low half of the version, 10 of the cell count and 18 of the entry count, which
  // must equal columns times rows. Sample 17 is the high half of the buffer size: 0x7fff there
  // asks for at least 0x7fff0000 bytes, far more than the image holds, and 0x8000 sets the sign
  // bit.
  const Case cases[] = {
      {"version", [](std::vector<uint16_t>& s) { s[0] = 2; }},
      {"entries off the grid", [](std::vector<uint16_t>& s) { s[18] += 1; }},
      {"buffer past the image", [](std::vector<uint16_t>& s) { s[17] = 0x7fff; }},
      {"negative buffer", [](std::vector<uint16_t>& s) { s[17] = 0x8000; }},
      {"table entry inside a block", [](std::vector<uint16_t>& s) {
         // The loop visits the low halves of the table entries and skips those of 0xffff, as an
         // entry of -1 has. The first other entry is moved by 2, so it no longer points to the
         // start of a block.
         for (size_t i = 24; i < 200; i += 2)
           if (s[i] != 0xffff) {
             s[i] += 2;
             return;
           }
       }},
      {"cell count", [](std::vector<uint16_t>& s) { s[10] += 1; }},
  };
  rav_test::LosslessJpegOptions o;
  o.components = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = good;
    c.damage(s);
    RavZPixelCopyParam back;
    // The 77 is there to be found again: a failed read must leave the caller's object untouched.
    back.m_marked = 77;
    EXPECT_EQ(ReadImage(rav_test::EncodeLosslessJpeg(s.data(), 256, rows, o), &back), -1);
    EXPECT_EQ(back.m_marked, 77);
  }
  // Shapes other than 256 x n x 4 x 16 bits.
  for (const int comps : {1, 3}) {
    o.components = comps;
    std::vector<uint16_t> s(256 * 2 * static_cast<size_t>(comps), 0);
    RavZPixelCopyParam back;
    EXPECT_EQ(ReadImage(rav_test::EncodeLosslessJpeg(s.data(), 256, 2, o), &back), -1);
  }
  RavZPixelCopyParam back;
  // These bytes are the JPEG start marker and the first byte of the next marker, so the stream
  // ends before any header.
  EXPECT_EQ(ReadImage({0xFF, 0xD8, 0xFF}, &back), -1);
}

}  // namespace

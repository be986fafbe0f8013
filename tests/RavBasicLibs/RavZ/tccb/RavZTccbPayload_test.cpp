/*
 * Writes tccbs as chunk payloads, reads them back and compares pixels, fill and valid rectangle.
 * Encodings 0, 1 and 3 carry their own data, and encoding 2 goes through codec callbacks, replaced
 * here by a simple fake. Pointer maps passed to the writer and the reader let tccbs share blocks
 * across chunks, and the same map has to serve the chunks that share. Other tests patch the file's
 * bytes to check byte order, damaged lengths and the release of blocks after a failure.
 */
#include "RavZ/tccb/RavZTccbPayload.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZDupPointerMap.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "TccbTestFixture.h"
#include "support/RavTestChunkFile.h"

namespace {

using Bytes = std::vector<uint8_t>;
using RavTestChunkFile::PutWord;

// A blob codec standing in for the host's JPEG one: the valid rectangle's
// pixels with their alpha cleared (so that alpha must come from the lines).
int16_t FakeEncode(RavZTccb* t, void** data, int32_t* size, void*) {
  const RavZRect v = t->GetValidRect();
  const int32_t w = v.Width(), h = v.Height();
  // The blob is two 4-byte sizes followed by rows of 4-byte pixels. It is allocated with new[] and
  // handed to the caller, so it is not freed here.
  auto* blob = new uint8_t[8 + size_t(w) * h * 4];
  std::memcpy(blob, &w, 4);
  std::memcpy(blob + 4, &h, 4);
  RavZTccbSequential* s = t->OpenSequential(v, false, 0, false, 17, nullptr, nullptr);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = blob + 8 + size_t(y) * w * 4;
    std::memcpy(row, s->GetLinePointer(), size_t(w) * 4);
    for (int32_t x = 0; x < w; ++x) row[x * 4 + 3] = 0;
  }
  t->CloseSequential(s);
  *data = blob;
  *size = 8 + w * h * 4;
  return 0;
}

int16_t FakeDecode(RavZTccb* t, const void* data, int32_t size, int32_t left, int32_t top, int32_t flag) {
  const auto* b = static_cast<const uint8_t*>(data);
  int32_t w = 0, h = 0;
  // The size is checked before the header is read, since a shorter blob would be read past its
  // end.
  if (size < 8 || flag != 1) return -1;
  std::memcpy(&w, b, 4);
  std::memcpy(&h, b + 4, 4);
  // The product is computed in 64 bits, so large sizes cannot overflow and match by accident. The
  // length must fit exactly.
  if (w <= 0 || h <= 0 || int64_t{size} != 8 + int64_t{w} * h * 4) return -1;
  RavZTccbSequential* s = t->OpenSequential(RavZRect(left, top, left + w, top + h), true, 0, false, 17, nullptr, nullptr);
  for (int32_t y = 0; y < h; ++y) s->PutLine(b + 8 + size_t(y) * w * 4);
  return t->CloseSequential(s);
}

class TccbPayloadTest : public TccbFixture {
 public:
  std::string path = dir.file("p.iif");

  // Writes one chunk per call of each writer.
  void WriteChunks(const std::vector<std::function<void(RavZFileFormat&)>>& writers) {
    RavZFileFormat f;
    // A test may write several files under the same path, so the previous one is removed first.
    std::remove(path.c_str());
    ASSERT_EQ(f.CreateChunkFile(path.c_str()), 0);
    for (const auto& w : writers) {
      ASSERT_EQ(f.BeginChunk(5, 6), 0);
      // The writer runs between BeginChunk and EndChunk, so what it writes becomes the payload of
      // this chunk.
      w(f);
      ASSERT_EQ(f.EndChunk(), 0);
    }
    ASSERT_EQ(f.CloseChunkFile(), 0);
  }
  Bytes ReadFile() {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void SaveFile(const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  // Reads the payload of every chunk in turn with one map.
  std::vector<RavZTccb*> ReadChunks(RavZDupPointerMap* map, size_t skip = 0) {
    std::vector<RavZTccb*> out;
    RavZFileFormat f;
    EXPECT_EQ(f.OpenChunkRead(path.c_str()), 0);
    for (size_t i = 0; f.NextChunk(nullptr, nullptr, nullptr) == 0; ++i) {
      if (i >= skip) out.push_back(section->ReadTccb(&f, 0, -1, 0, nullptr, nullptr, map));
    }
    f.CloseChunkFile();
    return out;
  }
  void Paint(RavZTccb* t, const RavZRect& r, uint32_t seed) {
    const int32_t bpp = t->GetBytesPerPixel();
    // A fixed seed gives the same noise on every run.
    std::mt19937 rng(seed);
    RavZTccbSequential* s = t->OpenSequential(r, true, 0, false, 17, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    Bytes line(size_t(r.Width()) * bpp);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (size_t i = 0; i < line.size(); ++i) {
        // Smooth on the left, noise on the right, a flat band in between.
        const int32_t x = r.left + int32_t(i) / bpp;
        // The bands give an encoder data that compresses well and data that does not. In the flat
        // band a 4-byte pixel is 0, 7, 14, 21.
        line[i] = x < 60 ? uint8_t(x + y + i % bpp) : x < 120 ? uint8_t(7 * (i % bpp)) : uint8_t(rng());
      }
      ASSERT_EQ(s->PutLine(line.data()), 0);
    }
    ASSERT_EQ(t->CloseSequential(s), 0);
  }
  void ExpectEqual(RavZTccb* a, RavZTccb* b) {
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->GetBytesPerPixel(), b->GetBytesPerPixel());
    const RavZRect v = a->GetValidRect();
    ASSERT_EQ(v, b->GetValidRect());
    // The margin of three pixels also compares what lies outside the valid rectangle, where the
    // fill shows.
    for (int32_t y = v.top - 3; y < v.bottom + 3; ++y) {
      for (int32_t x = v.left - 3; x < v.right + 3; ++x) ASSERT_EQ(Pixel(a, x, y), Pixel(b, x, y)) << x << "," << y;
    }
    // A point far away from the image checks the fill once more.
    EXPECT_EQ(Pixel(a, -100000, 5), Pixel(b, -100000, 5));
  }
};

TEST_F(TccbPayloadTest, ImagesRoundTripInEveryEncoding) {
  // The cases of type 2 need both callbacks; the fake drops alpha, so equal pixels show that alpha
  // travelled outside the blob.
  section->SetCodecCallbacks(FakeDecode, FakeEncode);
  struct Case {
    int32_t bpp;
    int32_t type;
  };
  for (const Case c : {Case{4, 0}, Case{4, 1}, Case{4, 2}, Case{4, 3}, Case{4, 99}, Case{6, 0}, Case{6, 3}, Case{8, 0},
                       Case{8, 3}, Case{3, 3}}) {
    const int32_t before = InUse();
    RavZTccb* t = New(c.bpp, {1, 2, 3, 4, 5, 6, 7, 8});
    // The rectangle starts at a negative column and crosses several tile borders, so partly filled
    // tiles are written too.
    Paint(t, RavZRect(-37, 11, 263, 211), uint32_t(c.bpp * 100 + c.type));
    WriteChunks({[&](RavZFileFormat& f) { ASSERT_EQ(t->WriteToFile(&f, c.type, nullptr, nullptr, nullptr), 0); }});
    RavZFileFormat f;
    ASSERT_EQ(f.OpenChunkRead(path.c_str()), 0);
    ASSERT_EQ(f.NextChunk(nullptr, nullptr, nullptr), 0);
    RavZTccb* back = t->LoadFromFile(&f, 0, -1, 0, nullptr, nullptr, nullptr);
    // The chunk is read by hand here so that this check can run before the file is closed: the
    // reader must use up the payload exactly.
    EXPECT_EQ(f.GetBytesLeft(), 0) << "type " << c.type;
    f.CloseChunkFile();
    SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " type " << c.type);
    ExpectEqual(t, back);
    if (back != nullptr) back->Free();
    t->Free();
    // Freeing both tccbs must bring the block count back, or the reader or writer has kept a
    // block.
    EXPECT_EQ(InUse(), before);
  }
}

TEST_F(TccbPayloadTest, EmptyTccbKeepsItsFill) {
  // With an empty valid rectangle there is no pixel data, so the fill has to survive through its
  // own record.
  for (int32_t type : {0, 1, 3}) {
    RavZTccb* t = New(4, {9, 8, 7, 6});
    WriteChunks({[&](RavZFileFormat& f) { ASSERT_EQ(t->WriteToFile(&f, type, nullptr, nullptr, nullptr), 0); }});
    RavZTccb* back = ReadChunks(nullptr).at(0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->GetValidRect().IsEmpty());
    EXPECT_EQ(Pixel(back, 12, -40), (std::vector<uint8_t>{9, 8, 7, 6}));
    back->Free();
    t->Free();
  }
}

TEST_F(TccbPayloadTest, SharedBlocksAreStoredOnceAndSharedAgain) {
  RavZTccb* a = New(4, {0, 0, 0, 255});
  Paint(a, RavZRect(0, 0, 300, 200), 5);
  // The clone shares its blocks with the original, which lets the writer store references in place
  // of pixels.
  RavZTccb* b = a->Clone(-1, 0, nullptr);
  // Valid rectangle 3 x 2 tiles, none of them written.
  RavZTccb* absent = New(4, {1, 2, 3, 4});
  absent->ExpandValidRect(RavZRect(0, 0, 300, 200));
  // The first two writers share this map, so the second finds the blocks already stored. The third
  // has none, yet its repeated fill is still stored once.
  RavZDupPointerMap writeMap;
  WriteChunks({[&](RavZFileFormat& f) { ASSERT_EQ(a->WriteToFile(&f, 3, nullptr, nullptr, &writeMap), 0); },
               [&](RavZFileFormat& f) { ASSERT_EQ(b->WriteToFile(&f, 3, nullptr, nullptr, &writeMap), 0); },
               [&](RavZFileFormat& f) { ASSERT_EQ(absent->WriteToFile(&f, 3, nullptr, nullptr, nullptr), 0); }});
  // The clone's payload is the descriptor and back references only; the
  // absent one's is the descriptor, its fill once and a reference per tile.
  const Bytes file = ReadFile();
  RavZByteReader r(file.data(), file.size(), RavZByteOrder::Little);
  // The first chunk starts at byte 76, and its first word is the chunk's full length, so adding it
  // leads to the next chunk.
  r.seek(76);
  const uint32_t first = r.u32();
  r.seek(76 + first);
  const uint32_t second = r.u32();
  // A 20-byte chunk header, twelve descriptor words and one reference word for the fill are
  // followed by a word for each of the 3 x 2 tiles, 96 bytes in all.
  EXPECT_EQ(second, 20u + 48u + 4u + 6u * 4u);
  r.seek(76 + first + second);
  const uint32_t third = r.u32();
  // Behind header and descriptor stands the fill record, which begins with its length because this
  // fill is stored in full.
  r.seek(76 + first + second + 20 + 48);
  const uint32_t fillLength = r.u32();
  EXPECT_EQ(third, 20u + 48u + 4u + fillLength + 6u * 4u);

  const int32_t before = InUse();
  RavZDupPointerMap readMap;
  std::vector<RavZTccb*> back = ReadChunks(&readMap);
  ASSERT_EQ(back.size(), 3u);
  ExpectEqual(a, back[0]);
  ExpectEqual(b, back[1]);
  ExpectEqual(absent, back[2]);
  // Equal handles show that the two tccbs share one block after reading, not merely equal pixels.
  EXPECT_EQ(back[0]->GetFillHandle(), back[1]->GetFillHandle());
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(back[0]->GetBlockHandle(x, y), back[1]->GetBlockHandle(x, y));
      EXPECT_EQ(back[2]->GetBlockHandle(x, y), back[2]->GetFillHandle());
    }
  }
  // Six tiles and a fill for the pair, one fill for the absent one.
  EXPECT_EQ(InUse(), before + 8);
  for (RavZTccb* t : back) t->Free();
  for (RavZTccb* t : {a, b, absent}) t->Free();
}

// The payload words of a little-endian file rewritten big-endian (pixel and
// code bytes stay as they are), for payloads of encodings 0, 1 and 3.
Bytes ToBigEndian(const Bytes& in) {
  RavZByteReader r(in.data(), in.size(), RavZByteOrder::Little);
  Bytes out(in.begin(), in.begin() + 64);
  // The word at byte 64 is replaced by a big-endian 1, which is why reading resumes at byte 68.
  PutWord(out, 1, true);
  r.seek(68);
  PutWord(out, r.u32(), true);
  PutWord(out, r.u32(), true);
  auto word = [&]() {
    const uint32_t v = r.u32();
    PutWord(out, v, true);
    return v;
  };
  // Bytes are copied from the reader's position in the input, and the reader then skips them to
  // stay in step with the output.
  auto bytes = [&](uint64_t n) {
    const size_t at = size_t(r.position());
    out.insert(out.end(), in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + n));
    r.skip(n);
  };
  auto record = [&]() {
    const uint32_t v = word();
    // A word with its top bit set is a back reference and has no data behind it. Otherwise it is
    // the length of the bytes that follow.
    if ((v & 0x80000000u) == 0) bytes(v);
  };
  while (r.remaining() > 0) {
    // Each chunk is five header words, twelve descriptor words and the fill record, followed by
    // pixel data that depends on the encoding in d[10].
    for (int i = 0; i < 5; ++i) word();
    uint32_t d[12];
    for (uint32_t& v : d) v = word();
    record();
    const int64_t width = int32_t(d[8]), height = int32_t(d[9]);
    // An empty image ends after its fill record, so the next word already belongs to another
    // chunk.
    if (width <= 0 || height <= 0) continue;
    if (d[10] == 0) bytes(uint64_t(width * height * d[1]));
    if (d[10] == 1) {
      for (int64_t y = 0; y < height; ++y) record();
    }
    if (d[10] == 3) {
      // The test images start at (0, 0).
      const int64_t tiles = ((width + d[2] - 1) / d[2]) * ((height + d[3] - 1) / d[3]);
      for (int64_t k = 0; k < tiles; ++k) record();
    }
  }
  return out;
}

TEST_F(TccbPayloadTest, ByteSwappedFileReadsEqual) {
  RavZTccb* t = New(4, {4, 3, 2, 1});
  Paint(t, RavZRect(0, 0, 300, 200), 9);
  RavZTccb* clone = t->Clone(-1, 0, nullptr);
  RavZDupPointerMap map;
  WriteChunks({[&](RavZFileFormat& f) { ASSERT_EQ(t->WriteToFile(&f, 0, nullptr, nullptr, nullptr), 0); },
               [&](RavZFileFormat& f) { ASSERT_EQ(t->WriteToFile(&f, 1, nullptr, nullptr, nullptr), 0); },
               [&](RavZFileFormat& f) { ASSERT_EQ(t->WriteToFile(&f, 3, nullptr, nullptr, &map), 0); },
               [&](RavZFileFormat& f) { ASSERT_EQ(clone->WriteToFile(&f, 3, nullptr, nullptr, &map), 0); }});
  SaveFile(ToBigEndian(ReadFile()));
  RavZDupPointerMap readMap;
  for (RavZTccb* back : ReadChunks(&readMap)) {
    ExpectEqual(t, back);
    if (back != nullptr) back->Free();
  }
  t->Free();
  clone->Free();
}

TEST_F(TccbPayloadTest, PeekKeepsThePosition) {
  RavZTccb* t = New(4);
  Paint(t, RavZRect(-5, 7, 20, 30), 1);
  WriteChunks({[&](RavZFileFormat& f) { ASSERT_EQ(t->WriteToFile(&f, 1, nullptr, nullptr, nullptr), 0); }});
  RavZFileFormat f;
  ASSERT_EQ(f.OpenChunkRead(path.c_str()), 0);
  ASSERT_EQ(f.NextChunk(nullptr, nullptr, nullptr), 0);
  int64_t before = 0, after = 0;
  ASSERT_EQ(f.Tell(&before), 0);
  // The start value matches no encoding used here, so the check below fails unless the call really
  // sets it.
  uint32_t encoding = 9;
  RavZRect r;
  ASSERT_EQ(RavZTccbPeekIif(&f, &encoding, &r), 0);
  ASSERT_EQ(f.Tell(&after), 0);
  // The position must not move, so that a full read can follow a peek.
  EXPECT_EQ(after, before);
  EXPECT_EQ(encoding, 1u);
  EXPECT_EQ(r, RavZRect(-5, 7, 20, 30));
  f.CloseChunkFile();
  t->Free();
}

TEST_F(TccbPayloadTest, BlobOnlyPayloadReadsThroughTheCallback) {
  section->SetCodecCallbacks(FakeDecode, FakeEncode);
  Bytes blob(8 + 5 * 3 * 4, 77);
  const int32_t w = 5, h = 3;
  std::memcpy(blob.data(), &w, 4);
  std::memcpy(blob.data() + 4, &h, 4);
  // This payload holds the blob and no alpha lines, so the decoded alpha of 77 has to stay as it
  // is.
  WriteChunks({[&](RavZFileFormat& f) { ASSERT_EQ(RavZTccbWriteIif(&f, 2, blob.data(), int32_t(blob.size()), 5, 3), 0); }});
  RavZTccb* back = ReadChunks(nullptr).at(0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Pixel(back, 4, 2), (std::vector<uint8_t>{77, 77, 77, 77}));
  EXPECT_EQ(Pixel(back, 5, 2), (std::vector<uint8_t>{0, 0, 0, 0}));
  back->Free();

  // Without callbacks blob payloads are neither written nor read.
  section->SetCodecCallbacks(nullptr, nullptr);
  // The file is the one read successfully above; just the missing callback makes the read fail.
  EXPECT_EQ(ReadChunks(nullptr).at(0), nullptr);
  RavZTccb* t = New(4);
  Paint(t, RavZRect(0, 0, 4, 4), 2);
  WriteChunks({[&](RavZFileFormat& f) {
    int64_t p0 = 0, p1 = 0;
    f.Tell(&p0);
    EXPECT_EQ(t->WriteToFile(&f, 2, nullptr, nullptr, nullptr), -1);
    f.Tell(&p1);
    // An unchanged position shows that the refusal came before the first byte was written.
    EXPECT_EQ(p1, p0);
  }});
  t->Free();
}

TEST_F(TccbPayloadTest, RefusedWritesWriteNothing) {
  RavZTccb* t = New(3);
  Paint(t, RavZRect(0, 0, 10, 10), 3);
  WriteChunks({[&](RavZFileFormat& f) {
    int64_t p0 = 0, p1 = 0;
    f.Tell(&p0);
    // With 3 bytes per pixel, encodings 1 and 2 are refused with the code for a pixel size that
    // does not fit.
    EXPECT_EQ(t->WriteToFile(&f, 1, nullptr, nullptr, nullptr), -10402);
    EXPECT_EQ(t->WriteToFile(&f, 2, nullptr, nullptr, nullptr), -10402);
    f.Tell(&p1);
    EXPECT_EQ(p1, p0);
  }});
  t->Free();
}

TEST_F(TccbPayloadTest, BadLengthsAndCancelLeakNothing) {
  RavZTccb* a = New(4);
  // At 130 pixels wide the image reaches two pixels into a second tile.
  Paint(a, RavZRect(0, 0, 130, 10), 4);
  RavZTccb* b = a->Clone(-1, 0, nullptr);
  RavZDupPointerMap map;
  WriteChunks({[&](RavZFileFormat& f) { ASSERT_EQ(a->WriteToFile(&f, 3, nullptr, nullptr, &map), 0); },
               [&](RavZFileFormat& f) { ASSERT_EQ(b->WriteToFile(&f, 3, nullptr, nullptr, &map), 0); }});
  const Bytes good = ReadFile();
  // The first tile record of the first payload: after its descriptor and
  // fill record.
  RavZByteReader r(good.data(), good.size(), RavZByteOrder::Little);
  r.seek(76 + 20 + 48);
  // The first tile record follows the fill record, whose size is its 4-byte length word plus the
  // length just read.
  const size_t tile = size_t(76 + 20 + 48 + 4 + r.u32());
  const int32_t before = InUse();
  // One length exceeds a block by two bytes and the other is zero; both have to be rejected.
  for (uint32_t bad : {uint32_t(kBlock + 2), 0u}) {
    Bytes f = good;
    for (int i = 0; i < 4; ++i) f[tile + size_t(i)] = uint8_t(bad >> (8 * i));
    SaveFile(f);
    // The second payload reaches the bad record through a back reference.
    EXPECT_EQ(ReadChunks(nullptr, 1).at(0), nullptr) << bad;
    EXPECT_EQ(InUse(), before);
  }

  // The intact file is put back, so the null result below comes from the cancelled progress alone.
  SaveFile(good);
  RavZProgress cancelled;
  cancelled.SetCanceled();
  RavZFileFormat f;
  ASSERT_EQ(f.OpenChunkRead(path.c_str()), 0);
  ASSERT_EQ(f.NextChunk(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(section->ReadTccb(&f, 0, -1, 0, nullptr, &cancelled, nullptr), nullptr);
  f.CloseChunkFile();
  EXPECT_EQ(InUse(), before);
  a->Free();
  b->Free();
}

}  // namespace

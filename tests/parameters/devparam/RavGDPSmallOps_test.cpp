// Preset-category bits, copy options, the develop layer and the pixel-copy
// chunk walk.
#include <gtest/gtest.h>

#include <vector>

#include "support/RavTestChunkFile.h"
#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "parameters/devparam/RavGDPSmallOps.h"
#include "parameters/devparam/RavGLayer.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"

namespace {

TEST(RavGDPSmallOps, PresetCategoryBitsAndCopyOptions) {
  int32_t a = 0;
  int32_t b = 0;
  ASSERT_EQ(RavGPresetCategoryBits(14, &a), 0);
  ASSERT_EQ(RavGPresetCategoryBits(0, &b), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, 0x1800000);
  int32_t untouched = 77;
  EXPECT_EQ(RavGPresetCategoryBits(35, &untouched), -1);
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(RavGPresetCategoryBits(1, nullptr), -1);
  ASSERT_EQ(RavGPresetCategoryBits(-1, &a), 0);
  EXPECT_EQ(a, -1);
  ASSERT_EQ(RavGPresetCategoryBits(999998, &a), 0);
  EXPECT_EQ(a, 0x1883ffe);

  RavGDevelopParamCopyOptions options;
  options.SetAll(false);
  for (int32_t i = 0; i < RavGDevelopParamCopyOptions::kCount; ++i) EXPECT_EQ(options.Get(i), i != 36) << i;
  options.SetAll(true);
  EXPECT_TRUE(options.Get(36));
  options.ClearAll();
  for (int32_t i = 0; i < RavGDevelopParamCopyOptions::kCount; ++i) EXPECT_FALSE(options.Get(i)) << i;
}

TEST(RavGDPSmallOps, KeyFeedsAndIntPairs) {
  RavZCacheManKey a;
  const int32_t rect[4] = {1, 2, 300, 400};
  a.AddInt4(rect);
  RavZCacheManKey b;
  for (int32_t v : rect) b.AddInt32(static_cast<uint32_t>(v));
  EXPECT_TRUE(a.IsEqual(b));

  RavZMatrix3 m;
  m.SetIdentity();
  RavZCacheManKey g1;
  RavZCacheManKey g2;
  RavGDPCacheKeyAddMatrixGroup(&g1, 3, m, 2.2, 1, 0);
  RavGDPCacheKeyAddMatrixGroup2(&g2, 3, 0, m, 2.2, 1, 0);
  EXPECT_FALSE(g1.IsEqual(g2));

  const _RAVZPOINT src{5, -6};
  _RAVZPOINT dst{0, 0};
  EXPECT_EQ(RavZCopyIntPair(&src, &dst), &dst);
  EXPECT_EQ(dst.y, -6);
}

// A surface that answers a chosen class id and counts its deletion.
class ClassSurface : public RavZBSBase {
 public:
  ClassSurface(int32_t id, int* deleted) : m_id(id), m_deleted(deleted) {}
  ~ClassSurface() override { ++*m_deleted; }
  int32_t GetClassID() override { return m_id; }

 private:
  int32_t m_id;
  int* m_deleted;
};

TEST(RavGLayer, DefaultsCopiesAndBitmaps) {
  int deleted = 0;  // outlives the layer, which deletes its surfaces
  RavGLayer layer;
  EXPECT_EQ(layer.m_Level1, 265);
  EXPECT_EQ(layer.m_Level2, -10);
  EXPECT_FALSE(layer.m_Flag1);
  EXPECT_TRUE(layer.m_Flag2);
  EXPECT_EQ(layer.m_Color[0], 128);
  EXPECT_EQ(layer.m_Color[2], 128);
  EXPECT_EQ(layer.m_Alpha, 255);
  EXPECT_EQ(layer.GetClassID(), RAVG_LAYER_KIND);

  ASSERT_EQ(layer.InsertSurface(new ClassSurface(5, &deleted), 0, nullptr, nullptr, false, nullptr), 0);
  ASSERT_EQ(layer.InsertSurface(new ClassSurface(RAVG_LAYER_BITMAP_CLASS, &deleted), 1, nullptr, nullptr, false,
                                nullptr),
            0);
  EXPECT_EQ(layer.RemoveBitmapByClass(7), -1);
  EXPECT_EQ(layer.RemoveBitmapByClass(5), 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(layer.GetCount(), 1);

  // The container's bitmap replaces the class-110 one at the bottom; the
  // layer owns it afterwards.
  RavZObjContainer<RavZBSBase> source(new ClassSurface(RAVG_LAYER_BITMAP_CLASS, &deleted));
  ASSERT_EQ(layer.ReplaceBitmap(source), 0);
  EXPECT_EQ(deleted, 2);
  EXPECT_FALSE(source);
  EXPECT_EQ(layer.GetCount(), 1);
  RavZObjContainer<RavZBSBase> empty;
  EXPECT_EQ(layer.ReplaceBitmap(empty), -1);

  layer.m_Level1 = 100;
  layer.m_Color[1] = 7;
  RavGLayer* copy = layer.Dup();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_Level1, 100);
  EXPECT_EQ(copy->m_Color[1], 7);
  delete copy;
  RavGLayer other;
  other.CopyFrom(layer);
  EXPECT_EQ(other.m_Level1, 100);
  EXPECT_EQ(other.GetCount(), 0);  // the values only, not the surfaces
}

using RavTestChunkFile::AddChunk;
using RavTestChunkFile::Bytes;
using RavTestChunkFile::Header;
using RavTestChunkFile::PutWord;

// A chunk with a chosen data offset.
void AddRawChunk(Bytes& b, uint32_t size, uint32_t key, uint32_t dataOffset, bool bigEndian) {
  PutWord(b, size, bigEndian);
  PutWord(b, 1, bigEndian);
  PutWord(b, key, bigEndian);
  PutWord(b, 0, bigEndian);
  PutWord(b, dataOffset, bigEndian);
  b.resize(b.size() + (size > 20 ? size - 20 : 0), 0xAB);
}

int16_t Walk(const Bytes& bytes, bool header, int32_t order, LONG start, LONG* endPosition) {
  RavZStorageMemBrowse view(bytes.data(), static_cast<LONG>(bytes.size()));
  view.Seek(start, RAVZ_SEEK_SET);
  RavZObjContainer<RavZPixelCopyParam> dst;
  int32_t byteOrder = order;
  int32_t subKey = -7;
  const int16_t st = RavGReadPixelCopyChunk(&dst, &view, 310, 0, &byteOrder, &subKey, header);
  *endPosition = view.GetPosition();
  return st;
}

TEST(RavGPixelCopyChunk, ChunkWalk) {
  for (bool big : {false, true}) {
    // Chunks of other keys only: not found, position restored.
    Bytes file = Header(big ? 1 : 0, 1, big);
    AddChunk(file, 28, 300, 2, Bytes(8, 1), big);
    AddChunk(file, 20, 302, 0, {}, big);
    LONG end = 0;
    EXPECT_EQ(Walk(file, true, 0, 0, &end), 1) << big;
    EXPECT_EQ(end, 0);

    // The fourth magic byte differs: refused.
    Bytes bad = file;
    bad[3] = 'x';
    EXPECT_EQ(Walk(bad, true, 0, 0, &end), -1);
    EXPECT_EQ(end, 0);
    Bytes version = Header(big ? 1 : 0, 2, big);
    EXPECT_EQ(Walk(version, true, 0, 0, &end), -1);

    // A matching chunk whose size equals its data offset has no image.
    Bytes noImage = file;
    AddRawChunk(noImage, 20, 310, 20, big);
    EXPECT_EQ(Walk(noImage, true, 0, 0, &end), -1);
    Bytes outside = file;
    AddRawChunk(outside, 24, 310, 4096, big);
    EXPECT_EQ(Walk(outside, true, 0, 0, &end), -1);

    // A chunk smaller than its header ends the walk.
    Bytes small = file;
    AddRawChunk(small, 8, 999, 20, big);
    AddRawChunk(small, 40, 310, 20, big);
    EXPECT_EQ(Walk(small, true, 0, 0, &end), 1);

    // Headerless, from the caller's position, in the caller's byte order.
    Bytes chunks(12, 0);
    AddChunk(chunks, 24, 300, 0, Bytes(4, 2), big);
    AddRawChunk(chunks, 64, 310, 20, big);
    EXPECT_EQ(Walk(chunks, false, big ? 1 : 0, 12, &end), -1);  // found; its payload is no image
    EXPECT_EQ(end, 12);
    EXPECT_EQ(Walk(chunks, false, big ? 0 : 1, 12, &end), 1);  // the wrong order finds nothing
  }
  RavZStorageMemBrowse view(nullptr, 0);
  EXPECT_EQ(RavGReadPixelCopyChunk(nullptr, &view, 310, 0, nullptr, nullptr, false), -1);
}

}  // namespace

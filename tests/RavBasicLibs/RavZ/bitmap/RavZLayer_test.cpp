/*
 * Tests the surfaces of a layer and the ordered list that holds them. The first group works on a
 * bare surface: its setters, its rendering and the binary record it writes to and reads from a
 * document file. The second group puts surfaces into a layer, where a higher index lies above a
 * lower one, and follows insertion, removal, redraw areas, rendering and cloning. Both use a
 * fixture for files, test images and a count of what is in use. Surfaces are made with new and
 * handed to the layer, so ownership matters in nearly every layer test.
 */
#include "RavZ/bitmap/RavZLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LayerTestFixture.h"
#include "RavZ/bitmap/RavZBSBitmap.h"
#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"
#include "RavZ/foundation/RavZRectList.h"

namespace {

class SurfaceBaseTest : public LayerFixture {};

TEST_F(SurfaceBaseTest, SettersKeepTheirRanges) {
  RavZBSBase s;
  EXPECT_EQ(s.SetFactorA(0.1), 0);
  EXPECT_EQ(s.SetFactorA(16), 0);
  // A refused value must leave the old one in place, which is why the getter still reads 16
  // afterwards. The limits themselves, 0.1 and 16, are accepted.
  EXPECT_EQ(s.SetFactorA(16.01), RAVZ_BS_ERR_RANGE);
  EXPECT_EQ(s.GetFactorA(), 16);
  EXPECT_EQ(s.SetFactorB(0.09), RAVZ_BS_ERR_RANGE);
  EXPECT_EQ(s.SetSizeA(127, 500), RAVZ_BS_ERR_RANGE);
  RavZSize a;
  ASSERT_EQ(s.GetSizeA(&a), 0);
  // The refused 127 x 500 changed neither side: a new surface still reports its initial 30000 x
  // 30000.
  EXPECT_EQ(a, RavZSize(30000, 30000));
  EXPECT_EQ(s.GetSizeB(nullptr), RAVZ_BS_ERR_NULL);
  EXPECT_EQ(s.SetScale(0), RAVZ_BS_ERR_RANGE);
  EXPECT_EQ(s.SetName(""), 0);
  EXPECT_EQ(s.GetName(), nullptr);
}

TEST_F(SurfaceBaseTest, InteractionAndSerials) {
  RavZBSBase s;
  EXPECT_EQ(s.BeginInteraction(1), 0);
  // Interactions do not nest. A second begin fails until the first is ended, and after that a new
  // one may start.
  EXPECT_EQ(s.BeginInteraction(1), -1);
  EXPECT_EQ(s.EndInteraction(), 0);
  EXPECT_EQ(s.BeginInteraction(1), 0);

  RavZBSBase* copy = s.Clone();
  ASSERT_NE(copy, nullptr);
  // A clone keeps the serial of its source but not a running interaction. Only NewSerial gives it
  // an identity of its own, and the caller deletes it.
  EXPECT_EQ(copy->GetSerial(), s.GetSerial());
  EXPECT_FALSE(copy->IsInteractionBegun());
  EXPECT_NE(copy->NewSerial(), s.GetSerial());
  delete copy;
}

TEST_F(SurfaceBaseTest, AloneRendersOneEmptyElementWithItsOwnInterpolation) {
  RavZBSBase s;
  s.SetInterpolation(3);
  s.SetDraftInterpolation(5);
  s.BeginInteraction(2);
  RavZBSRenderingResult r;
  ASSERT_EQ(s.Render(&r, RavZRect(1, 2, 30, 40), nullptr, RAVZ_BS_INTERPOLATION_OWN), 0);
  ASSERT_EQ(r.GetCount(), 1);
  const RavZBSRenderingResultElement* e = r.GetElement(0);
  EXPECT_EQ(e->m_rect, RavZRect(1, 2, 30, 40));
  EXPECT_EQ(e->m_count, 1);
  EXPECT_EQ(e->m_images[0], nullptr);
  // With RAVZ_BS_INTERPOLATION_OWN the surface picks between its two settings: 5 for drafts while
  // an interaction runs, 3 otherwise.
  EXPECT_EQ(e->m_interpolations[0], 5);  // draft during an interaction
  // Final quality wins although the interaction begun above was never ended.
  s.SetFinalQuality();
  RavZBSRenderingResult r2;
  ASSERT_EQ(s.Render(&r2, RavZRect(0, 0, 1, 1), nullptr, RAVZ_BS_INTERPOLATION_OWN), 0);
  EXPECT_EQ(r2.GetElement(0)->m_interpolations[0], 3);
}

// The stored record: fields at their offsets, the name cut to 511
// characters with a zero after it, and the record read back.
TEST_F(SurfaceBaseTest, RecordLayoutAndRoundTrip) {
  RavZBSBase s;
  // 600 characters are more than the name field holds, so this one name tests both the cut and the
  // zero that follows it.
  const std::string longName(600, 'n');
  s.SetName(longName.c_str());
  s.SetZoom(RavZZoomMapping(0.5, RavZVector2(3.25, -7.5)), nullptr);
  s.SetInterpolation(2);
  s.SetTransparent(1);
  s.SetTag(9);
  s.SetFactorA(2.0);
  s.SetSizeA(300, 400);
  s.SetSizeC(100, 100);
  s.SetStorageKind(2, nullptr);
  RavZLayerInfoSetQuality(s.GetLayerInfo(), 90);
  const std::string path = Path("rec.iif");
  WriteDoc(path, [&](RavZFileFormat& f) { ASSERT_EQ(s.Save(&f, -1, nullptr, nullptr, nullptr, 1), 0); });

  const Bytes b = ReadFile(path);
  ASSERT_GE(b.size(), kPayload + RAVZ_BS_RECORD_SIZE);
  // The reader starts at the record, so the offsets below count from the record's first byte and
  // not from the start of the file. Both helpers seek before reading, so the checks can come in
  // any order.
  RavZByteReader r(b.data() + kPayload, RAVZ_BS_RECORD_SIZE);
  auto at32 = [&](uint64_t o) {
    r.seek(o);
    return r.i32();
  };
  auto atD = [&](uint64_t o) {
    r.seek(o);
    return r.f64();
  };
  EXPECT_EQ(at32(0), 2);
  // The record stores its own size right after the version. The loader depends on it: a smaller
  // size is refused in the next test.
  EXPECT_EQ(at32(4), 816);
  // The name field starts at 8 and takes 512 bytes. Index 510 holds the last of 511 characters,
  // index 511 the zero, and the next field checked starts at 8 + 512 = 520.
  EXPECT_EQ(b[kPayload + 8 + 510], 'n');
  EXPECT_EQ(b[kPayload + 8 + 511], 0);
  // The zoom is stored with its offset first, x then y, and its scale last.
  EXPECT_EQ(atD(520), 3.25);
  EXPECT_EQ(atD(528), -7.5);
  EXPECT_EQ(atD(536), 0.5);
  EXPECT_EQ(at32(544), 2);
  EXPECT_EQ(b[kPayload + 549], 1);
  EXPECT_EQ(at32(552), 9);
  EXPECT_EQ(at32(556), 0);
  EXPECT_EQ(atD(560), 2.0);
  EXPECT_EQ(at32(580), 300);
  EXPECT_EQ(at32(584), 400);
  EXPECT_EQ(at32(596), 2);
  EXPECT_EQ(at32(600), 90);
  EXPECT_EQ(b[kPayload + 604], 1);
  EXPECT_EQ(at32(608), s.GetSerial());
  EXPECT_EQ(at32(612), 100);

  RavZBSBase back;
  RavZFileFormat f;
  OpenDoc(f, path);
  ASSERT_EQ(back.Load(&f, nullptr, nullptr, 1), 0);
  f.CloseChunkFile();
  // The name comes back with 511 of its 600 characters, while the other values checked here
  // survive unchanged.
  EXPECT_EQ(std::string(back.GetName()), longName.substr(0, 511));
  EXPECT_EQ(back.GetScale(), 0.5);
  EXPECT_EQ(back.GetTag(), 9);
  EXPECT_EQ(back.IsTransparent(), 1);
  EXPECT_EQ(back.GetFactorA(), 2.0);
  EXPECT_EQ(back.GetStorageKind(nullptr), 2);
  EXPECT_EQ(back.GetLayerInfoQuality(), 90);
  EXPECT_EQ(back.GetSerial(), s.GetSerial());
}

// Hostile records: an unterminated name, another version, a version-1
// record that leaves the newer fields alone, a scale that is not finite.
TEST_F(SurfaceBaseTest, LoadRefusesOrBoundsBadRecords) {
  RavZBSBase s;
  const std::string path = Path("bad.iif");
  WriteDoc(path, [&](RavZFileFormat& f) { ASSERT_EQ(s.Save(&f, -1, nullptr, nullptr, nullptr, 0), 0); });
  const Bytes good = ReadFile(path);
  // One damaged record: an edit applied to a fresh copy of the good file, and the status that Load
  // must return for it.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> edit;
    int16_t status;
  };
  // The edits reach fields by their record offsets. 512 bytes of x fill the whole name field and
  // leave no zero in it. Eight 0xFF bytes make the scale a NaN. Writing 100 and 0 to bytes 4 and 5
  // turns the stored size 816 into 100.
  const Case cases[] = {
      {"unterminated name", [](Bytes& b) { std::memset(&b[kPayload + 8], 'x', 512); }, 0},
      {"version 3", [](Bytes& b) { b[kPayload] = 3; }, -10708},
      {"version 1", [](Bytes& b) {
         b[kPayload] = 1;
         b[kPayload + 560 + 7] = 0x40;  // factor A would read as 2.0
       }, 0},
      {"scale not finite", [](Bytes& b) { std::memset(&b[kPayload + 536], 0xFF, 8); }, -1},
      {"short record size", [](Bytes& b) { b[kPayload + 4] = 100, b[kPayload + 5] = 0; }, -1},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.edit(b);
    SaveFile(path, b);
    RavZBSBase back;
    // The value 3.0 differs from the 1.0 in the good file, so it shows whether Load wrote the
    // field: 3.0 remains after a version 1 record, 1.0 replaces it after version 2.
    back.SetFactorA(3.0);
    RavZFileFormat f;
    OpenDoc(f, path);
    EXPECT_EQ(back.Load(&f, nullptr, nullptr, 0), c.status) << c.what;
    f.CloseChunkFile();
    if (c.status == 0) {
      const char* name = back.GetName();
      EXPECT_TRUE(name == nullptr || std::strlen(name) <= 511) << c.what;
      // Version 1 leaves the newer fields alone; version 2 reads them.
      EXPECT_EQ(back.GetFactorA(), b[kPayload] == 1 ? 3.0 : 1.0) << c.what;
    }
  }
}

// The appendix lies behind the blend-setting record: the next record is read
// after it.
TEST_F(SurfaceBaseTest, RecordsWithAppendicesFollowEachOther) {
  RavZBSBase a, b;
  auto* app = new RavZBSAppendix;
  // The 10 bytes make the first record longer than its fixed part. If Load did not move past them,
  // the second surface would be read from the middle of the appendix.
  app->SetData(1, "0123456789", 10);
  a.SetAppendix(app);
  b.SetName("second");
  const std::string path = Path("two.iif");
  WriteDoc(path, [&](RavZFileFormat& f) {
    ASSERT_EQ(a.Save(&f, -1, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(b.Save(&f, -1, nullptr, nullptr, nullptr, 0), 0);
  });
  RavZFileFormat f;
  OpenDoc(f, path);
  RavZBSBase ra, rb;
  ASSERT_EQ(ra.Load(&f, nullptr, nullptr, 0), 0);
  ASSERT_NE(ra.GetAppendix(), nullptr);
  EXPECT_EQ(ra.GetAppendix()->GetSize(), 10);
  ASSERT_EQ(rb.Load(&f, nullptr, nullptr, 0), 0);
  EXPECT_STREQ(rb.GetName(), "second");
}

class LayerTest : public LayerFixture {
 public:
  // An opaque tiled surface showing r.
  RavZBSBitmap* Opaque(const RavZRect& r) { return new RavZBSBitmap(Image(r)); }
};

TEST_F(LayerTest, InsertionCodesAndRemovalIndex) {
  RavZLayer layer;
  EXPECT_EQ(layer.InsertSurface(new RavZBSBase, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
  EXPECT_EQ(layer.GetCount(), 1);
  EXPECT_EQ(layer.GetSurface(0)->GetIndex(), 0);
  auto* bad = new RavZBSBase;
  EXPECT_EQ(layer.InsertSurface(bad, 5, nullptr, nullptr, false, nullptr), RAVZ_LAYER_ERR_INDEX);
  // A refused surface still belongs to the caller, so it is deleted here. One that was accepted is
  // left to the layer.
  delete bad;
  EXPECT_EQ(layer.GetSurfaceTag(3), RAVZ_LAYER_ERR_INDEX);
  // The current index is still -1, so there is no current surface to return, although the layer
  // already holds one.
  EXPECT_EQ(layer.GetBSAt(RAVZ_LAYER_CURRENT), nullptr);
  EXPECT_EQ(layer.GetBSAt(RAVZ_LAYER_LAST), layer.GetSurface(0));

  ASSERT_EQ(layer.GetCurrentIndex(), -1);
  EXPECT_EQ(layer.RemoveSurface(0, nullptr, nullptr), 0);
  EXPECT_EQ(layer.GetCount(), 0);
  EXPECT_EQ(layer.GetCurrentIndex(), 0);
  EXPECT_EQ(layer.RemoveSurface(0, nullptr, nullptr), RAVZ_LAYER_ERR_INDEX);
}

TEST_F(LayerTest, UnpairingClearsOneTagOfThreeButBothOfTwo) {
  for (int n : {2, 3}) {
    RavZLayer layer;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(layer.InsertSurface(new RavZBSBase, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
      layer.SetSurfaceTag(5, i);
    }
    ASSERT_EQ(layer.UnpairSurface(0), 0);
    EXPECT_EQ(layer.GetSurfaceTag(0), -1) << n;
    // With three surfaces two still share tag 5 and stay paired. With two, the one left would be
    // paired with nothing, so its tag goes to -1 as well.
    for (int i = 1; i < n; ++i) EXPECT_EQ(layer.GetSurfaceTag(i), n == 3 ? 5 : -1) << n;
  }
}

// Inserting below an opaque surface reports only the part it leaves
// uncovered; removing reports likewise.
TEST_F(LayerTest, RedrawListGainsOnlyWhatNoOpaqueSurfaceAboveCovers) {
  RavZLayer layer;
  ASSERT_EQ(layer.InsertSurface(Opaque(RavZRect(0, 0, 50, 100)), RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr),
            0);
  RavZRectList redraw;
  // Index 0 puts the new surface below the first one, which hides columns 0 to 49. Only columns 50
  // to 99 need redrawing.
  ASSERT_EQ(layer.InsertSurface(Opaque(RavZRect(0, 0, 100, 100)), 0, &redraw, nullptr, false, nullptr), 0);
  EXPECT_EQ(RavZRectListGetBounds(redraw), RavZRect(50, 0, 100, 100));
  // The bounds alone would also fit a list with gaps, so coverage is checked separately.
  EXPECT_TRUE(RavZRectIsCovered(redraw, RavZRect(50, 0, 100, 100)));

  // A transparent surface above covers nothing.
  layer.GetSurface(1)->SetTransparent(1);
  RavZRectList again;
  ASSERT_EQ(layer.RemoveSurface(0, &again, nullptr), 0);
  EXPECT_EQ(RavZRectListGetBounds(again), RavZRect(0, 0, 100, 100));
}

TEST_F(LayerTest, EmptyListRendersOneIdentityElement) {
  RavZLayer layer;
  RavZBSRenderingResult r;
  RavZZoomMapping half(0.5, RavZVector2(4, 4));
  // The zoom of 0.5 and the interpolation 2 passed in must not reach the result. An empty layer
  // answers with scale 0x10000, which is 1.0 in 16.16 fixed point, no offset and no image.
  ASSERT_EQ(layer.Render(&r, RavZRect(0, 0, 8, 8), &half, 2), 0);
  ASSERT_EQ(r.GetCount(), 1);
  const RavZBSRenderingResultElement* e = r.GetElement(0);
  EXPECT_EQ(e->m_interpolations[0], 0);
  EXPECT_EQ(e->m_zooms[0].GetFixedScale(), 0x10000);
  EXPECT_EQ(e->m_zooms[0].GetRoundedOffsetX(), 0);
  EXPECT_EQ(e->m_images[0], nullptr);
  EXPECT_EQ(e->m_blends[0], nullptr);
}

TEST_F(LayerTest, CloneSharesEqualImagesAndKeepsOrder) {
  RavZLayer layer;
  RavZTccb* img = Image(RavZRect(0, 0, 64, 64));
  auto* a = new RavZBSBitmap(img);
  a->SetTag(1);
  ASSERT_EQ(layer.InsertSurface(a, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
  ASSERT_EQ(layer.InsertSurface(new RavZBSBase, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
  layer.SetName("layer");
  RavZLayer* copy = layer.Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetCount(), 2);
  EXPECT_EQ(copy->GetSurface(0)->GetTag(), 1);
  EXPECT_STREQ(copy->GetName(), "layer");
  // The copied surface shares the holder, not the pixels' copy.
  EXPECT_EQ(RavZBSCastBitmap(copy->GetSurface(0))->GetPlaneHolder(0), a->GetPlaneHolder(0));
  EXPECT_EQ(RavZBSCastBitmap(copy->GetSurface(1)), nullptr);
  delete copy;
}

TEST_F(LayerTest, SharedImageSetIsCountedByLayerAndSurfaces) {
  RavZBSSharedImageSet* set = RavZBSSharedImageSet::Create();
  ASSERT_NE(set, nullptr);
  {
    RavZLayer layer;
    ASSERT_EQ(layer.InsertSurface(new RavZBSBase, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
    ASSERT_EQ(layer.SetSharedImageSet(set), 0);
    ASSERT_EQ(layer.InsertSurface(new RavZBSBase, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
    EXPECT_EQ(layer.GetSurface(1)->GetSharedImageSet(), set);
    // Four references: the test's own, the layer's and one for each surface. The first surface
    // gets the set from SetSharedImageSet, the second when it is inserted.
    EXPECT_EQ(set->m_count, 4);
  }
  // Destroying the layer gives back its reference and those of both surfaces, so only the test's
  // own remains.
  EXPECT_EQ(set->m_count, 1);
  set->m_images[0] = New(4);
  set->m_entries = new int32_t[3];
  set->m_entryCount = 3;
  // Taken after the image was attached, so the drop below shows that the last Release also frees
  // what the set holds.
  const int32_t before = InUse();
  EXPECT_EQ(set->Release(), 0);
  EXPECT_LT(InUse(), before);
}

}  // namespace

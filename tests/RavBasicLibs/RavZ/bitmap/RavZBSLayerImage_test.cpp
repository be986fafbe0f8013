/*
 * Tests the reference-counted holder of a surface's image and the forms in which it reaches a
 * chunk file: its own data, a copied JPEG blob, or a short reference to an earlier record.
 * HolderTest works on holders and their helpers; DocumentTest adds whole surfaces, which are saved
 * and then loaded into blank ones. Documents are written by WriteDoc and reopened by OpenDoc,
 * which stops at the first chunk's payload, and some tests patch the bytes in between to imitate
 * damage. Holders made with new are given up through Release, not delete.
 */
#include "RavZ/bitmap/RavZBSLayerImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "LayerTestFixture.h"
#include "RavZ/bitmap/RavZBSBitmap.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"
#include "RavZ/foundation/RavZTime.h"
#include "RavZ/tccb/RavZTccbPayload.h"
#include "RavZ/tccb/RavZDupPointerMap.h"
#include "RavZ/tccb/RavZTccbConvert.h"

namespace {

using Px = std::vector<uint8_t>;

// Writes a 4-byte blob for the blob-and-alpha encoding.
int16_t TinyEncode(RavZTccb*, void** data, int32_t* size, void*) {
  // The encoder does not free this array; it passes to the caller through data.
  auto* b = new uint8_t[4]{1, 2, 3, 4};
  *data = b;
  *size = 4;
  return 0;
}

// Inverts the colour bytes of the converted rectangle and counts calls.
class InvertConverter : public RavZTccbConvertBase {
 public:
  explicit InvertConverter(int* calls) : m_calls(calls) {}
  RavZTccb* NewTarget(RavZTccb* source) override { return source->CreateLike(-1, 0, nullptr); }
  // Handles one pixel at a time: reads it from the source, finds its tile and the offset inside
  // it, and writes it through a locked block. Slow, but right for a rectangle that spans several
  // tiles.
  int16_t Convert(RavZTccb* source, RavZTccb* target, const RavZRect& rect, RavZRect* out) override {
    ++*m_calls;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
      for (int32_t x = rect.left; x < rect.right; ++x) {
        uint8_t p[4];
        source->GetPixel(x, y, p);
        // The fourth byte, alpha, is copied as it is, so 10, 20, 30, 255 becomes 245, 235, 225,
        // 255.
        for (int i = 0; i < 3; ++i) p[i] = uint8_t(255 - p[i]);
        int32_t tx, ty, ox, oy;
        target->PointToTile(x, y, &tx, &ty, &ox, &oy);
        RavZTccbPixelBlock b;
        if (target->LockBlockWrite(&b, tx, ty, false) != 0) return -1;
        // The offset is row times tile width plus column, times 4 bytes. With a width of 128,
        // pixel (5, 5) lies at (5 * 128 + 5) * 4 = 2580.
        std::memcpy(b.m_address + (size_t(oy) * target->GetTileWidth() + ox) * 4, p, 4);
        target->UnlockBlock(&b, true);
      }
    }
    // The pixels went in through locked blocks, so the converter itself has to mark the rectangle
    // as valid in the target.
    target->ExpandValidRect(rect);
    if (out) *out = rect;
    return 0;
  }
  RavZTccbConvertBase* Clone() const override { return new InvertConverter(m_calls); }

 private:
  // Owned by the test and shared with the clones, so a conversion done by a clone is counted too.
  int* m_calls;
};

class HolderTest : public LayerFixture {};

// A failed clone of a shared holder leaves the caller's slot and every count
// as they were, so a later release frees nothing another owner uses.
TEST_F(HolderTest, DetachOfASharedHolder) {
  auto* h = new RavZBSLayerImage(Image(RavZRect(0, 0, 16, 16)));
  RavZBSLayerImage* other = h->Retain();
  RavZBSLayerImage* slot = h;
  // Detach gives the caller a private image: slot is pointed at a new holder with a copy, and h
  // loses the reference that slot stood for. Its count falls from 2 to 1, and other keeps it
  // alive.
  RavZTccb* mine = h->Detach(&slot);
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(slot, h);
  EXPECT_EQ(h->GetCount(), 1);
  EXPECT_EQ(slot->GetCount(), 1);
  EXPECT_EQ(Pixel(mine, 3, 3), (Px{10, 20, 30, 255}));
  EXPECT_EQ(slot->Release(), 0);
  EXPECT_EQ(other->Release(), 0);

  // A buffer outside any section cannot be cloned.
  auto* orphanHolder = new RavZBSLayerImage(new RavZTccb(nullptr, 0, nullptr));
  RavZBSLayerImage* second = orphanHolder->Retain();
  RavZBSLayerImage* mySlot = orphanHolder;
  EXPECT_EQ(orphanHolder->Detach(&mySlot), nullptr);
  EXPECT_EQ(mySlot, orphanHolder);
  EXPECT_EQ(orphanHolder->GetCount(), 2);
  // The result is a status and not the number of owners left: it is 0 here too, while second still
  // holds the object.
  EXPECT_EQ(mySlot->Release(), 0);
  EXPECT_EQ(second->GetCount(), 1);
  EXPECT_EQ(second->Release(), 0);
}

TEST_F(HolderTest, TileCursorUsesFloorDivision) {
  RavZTccb* t = Image(RavZRect(-200, -200, 10, 10), {7, 7, 7, 7});
  ASSERT_EQ(t->GetTileWidth(), 128);
  {
    RavZTccbTileCursor c(t);
    ASSERT_EQ(c.MoveTo(-1, -1), 0);
    EXPECT_EQ(c.GetTileRect(), RavZRect(-128, -128, 0, 0));
    uint8_t p[4] = {};
    ASSERT_EQ(c.GetPixel(-150, 5, p), 0);
    EXPECT_EQ(p[0], 7);
    // -150 / 128 rounds down to tile -2, which spans -256 to -128. Truncating toward zero would
    // pick tile -1 and read the wrong pixels. Row 5 is in tile 0.
    EXPECT_EQ(c.GetTileRect(), RavZRect(-256, 0, -128, 128));
  }
  // The cursor unlocked its tile: the buffer can go.
  EXPECT_EQ(section->ReleaseTccb(t), 0);
}

TEST_F(HolderTest, StripTmpExtension) {
  // The ending is cut whatever its case, but it needs its dot and must be the very end of the
  // name.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"x.TMP", "x"}, {".tmp", ""}, {"tmp", "tmp"}, {"a/b.doc.tmp", "a/b.doc"}, {"a.tmpx", "a.tmpx"}};
  for (const auto& c : cases) EXPECT_EQ(RavZStripTmpExtension(c.in), c.out) << c.in;
  const char* exts[] = {".jpeg", ".jpg"};
  EXPECT_TRUE(RavZPathHasExtension("/p/x.JPG", exts, 2));
  // Only the last path component counts; a directory with the ending does not make its files
  // match.
  EXPECT_FALSE(RavZPathHasExtension("/p.jpg/x", exts, 2));
}

TEST_F(HolderTest, ConverterConvertsOnlyWhatIsMissing) {
  int calls = 0;
  InvertConverter conv(&calls);
  auto* h = new RavZBSLayerImage(Image(RavZRect(0, 0, 64, 64)));
  // With no converter set the holder hands out the image itself.
  EXPECT_EQ(h->GetConverted(nullptr), h->GetImage());
  ASSERT_EQ(h->SetConverter(&conv), 0);
  const RavZRect left(0, 0, 32, 64);
  RavZTccb* c = h->GetConverted(&left);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Pixel(c, 5, 5), (Px{245, 235, 225, 255}));
  EXPECT_EQ(calls, 1);
  // The left half is converted already, so the same buffer comes back and the count stays at 1.
  EXPECT_EQ(h->GetConverted(&left), c);
  EXPECT_EQ(calls, 1);
  // A null rectangle means the whole image. The right half was still missing, which costs one more
  // call.
  EXPECT_EQ(h->GetConverted(nullptr), c);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(h->InvalidateConverted(&left), 1);
  // The null rectangle drops the converted copy as a whole and returns 0; the repeat finds none
  // and returns 1.
  EXPECT_EQ(h->InvalidateConverted(nullptr), 0);
  EXPECT_EQ(h->InvalidateConverted(nullptr), 1);
  h->Release();
}

TEST_F(HolderTest, AppendixRoundTripAndOversizedClaim) {
  RavZBSAppendix a;
  ASSERT_EQ(a.SetData(4, "abcdef", 6), 0);
  const std::string path = Path("app.lay");
  WriteDoc(path, [&](RavZFileFormat& f) { ASSERT_EQ(a.Save(&f), 0); });
  {
    RavZBSAppendix back;
    RavZFileFormat f;
    OpenDoc(f, path);
    ASSERT_EQ(back.Load(&f), 0);
    EXPECT_EQ(back.GetKind(), 4);
    ASSERT_EQ(back.GetSize(), 6);
    EXPECT_EQ(std::memcmp(back.GetBytes(), "abcdef", 6), 0);
  }
  Bytes b = ReadFile(path);
  // These four bytes are the size field of the record. They now claim 0x7FFFFFFF bytes in a file
  // that has only a few, so Load has to check the claim before it relies on it.
  b[kPayload + 8] = 0xFF;
  b[kPayload + 9] = 0xFF;
  b[kPayload + 10] = 0xFF;
  b[kPayload + 11] = 0x7F;
  SaveFile(path, b);
  RavZBSAppendix back;
  RavZFileFormat f;
  OpenDoc(f, path);
  EXPECT_EQ(back.Load(&f), -1);
  // The size stays 0 after the failure, so nobody reads bytes that were never loaded.
  EXPECT_EQ(back.GetSize(), 0);
}

// A holder whose stored form is a whole JPEG file: kept in memory by
// Reload, or wrapped from the file, the saved record is the same blob; a
// file changed since its time was recorded is not used.
TEST_F(HolderTest, JpegStoredFormIsCopiedNotEncoded) {
  const std::string jpg = Path("photo.JPG");
  // The pattern is no real JPEG. That is enough because the stored form is copied and not decoded,
  // and it makes a wrong copy easy to notice.
  Bytes blob(1000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7);
  SaveFile(jpg, blob);
  auto* h = new RavZBSLayerImage(Image(RavZRect(0, 0, 30, 20)));
  // The last argument is the recorded file time. With -1 the file is accepted as it is, while the
  // end of the test passes a real time that does not match.
  h->SetStoredForm(jpg.c_str(), 0, 0, 2, -1);
  ASSERT_EQ(h->Reload(), 0);
  EXPECT_EQ(h->GetDataSize(), 1000);
  // The bytes are in memory already, so a second Reload has nothing to do and answers 1.
  EXPECT_EQ(h->Reload(), 1);
  int64_t second = 0, end = 0;
  const std::string doc = Path("jpg.lay");
  WriteDoc(doc, [&](RavZFileFormat& f) {
    ASSERT_EQ(h->Save(&f, 1, nullptr, nullptr, false, nullptr, 0, false), 0);
    EXPECT_FALSE(h->WasReencoded());
    // Without the retained bytes the next Save has to fetch the blob from the JPEG file, so the
    // two records come from different sources.
    h->FreeRetainedBytes();
    f.Tell(&second);
    ASSERT_EQ(h->Save(&f, 1, nullptr, nullptr, false, nullptr, 0, false), 0);
    f.Tell(&end);
  });
  const Bytes b = ReadFile(doc);
  const size_t len = size_t(end - second);
  // The first record starts at kPayload, so this holds only if both records have the same length.
  ASSERT_EQ(size_t(second), kPayload + len);
  EXPECT_TRUE(std::equal(b.begin() + kPayload, b.begin() + kPayload + len, b.begin() + second));
  RavZFileFormat f;
  OpenDoc(f, doc);
  // Steps over the 16-byte header of the image record to the image data.
  f.Seek(kPayload + 16);
  uint32_t form = 0;
  RavZRect r;
  ASSERT_EQ(RavZTccbPeekIif(&f, &form, &r), 0);
  EXPECT_EQ(form, 2u);
  EXPECT_EQ(r, RavZRect(0, 0, 30, 20));
  f.CloseChunkFile();

  RavZTime t;
  ASSERT_EQ(RavZGetFileModifiedTime(t, jpg.c_str()), 0);
  // One less than the real time is enough to make the file count as changed.
  h->SetStoredForm(jpg.c_str(), 0, 0, 2, t.GetValue() - 1);
  EXPECT_EQ(h->Reload(), -1);
  EXPECT_FALSE(h->IsStoredFormValid());
  h->Release();
}

class DocumentTest : public LayerFixture {
 public:
  // A surface with an overlay, a third image, an appendix and a blend.
  RavZBSBitmap* Rich(uint8_t shade) {
    // The shade differs from surface to surface, so surfaces loaded in the wrong order show up in
    // the pixel comparison.
    auto* s = new RavZBSBitmap(Image(RavZRect(0, 0, 100, 80), {shade, 1, 2, 255}));
    Fill(s->GetPlaneImage(1), RavZRect(10, 10, 20, 20), {9, 9, 9, 128});
    s->SetThirdImage(Image(RavZRect(0, 0, 8, 8), {5, 5, 5, 5}));
    auto* app = new RavZBSAppendix;
    app->SetData(2, "xyz", 3);
    // The surface keeps the appendix; it is not deleted here.
    s->SetAppendix(app);
    s->GetBlendSetting()->SetOpacity(77);
    s->SetTransparent(1);
    s->SetName("surface");
    return s;
  }
  // An empty surface to load into: its buffers give the section.
  RavZBSBitmap* Blank() { return new RavZBSBitmap(New(4)); }

  // The first words of the image record that starts at offset.
  static int32_t Word(const Bytes& b, size_t offset) {
    RavZByteReader r(b.data() + offset, 4);
    return r.i32();
  }
};

TEST_F(DocumentTest, LayerOfThreeSurfacesRoundTripsAndRendersTheSame) {
  RavZLayer layer;
  for (uint8_t shade : {40, 80, 120}) {
    ASSERT_EQ(layer.InsertSurface(Rich(shade), RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
  }
  // Moves the middle surface by (30, 5), so the rendered elements match only if the mapping
  // survives the file as well.
  layer.GetSurface(1)->SetZoom(RavZZoomMapping(1.0, RavZVector2(30, 5)), nullptr);
  const std::string path = Path("doc.lay");
  WriteDoc(path, [&](RavZFileFormat& f) {
    // The three surfaces follow each other in one chunk, so a Load has to stop exactly where the
    // next surface begins.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(layer.GetSurface(i)->Save(&f, -1, nullptr, nullptr, nullptr, 1), 0);
  });

  RavZLayer back;
  RavZFileFormat f;
  OpenDoc(f, path);
  for (int i = 0; i < 3; ++i) {
    RavZBSBitmap* s = Blank();
    ASSERT_EQ(s->Load(&f, nullptr, nullptr, 1), 0) << i;
    ASSERT_EQ(back.InsertSurface(s, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
  }
  f.CloseChunkFile();

  RavZBSRenderingResult a, b;
  ASSERT_EQ(layer.Render(&a, RavZRect(0, 0, 160, 100), nullptr, 1), 0);
  ASSERT_EQ(back.Render(&b, RavZRect(0, 0, 160, 100), nullptr, 1), 0);
  ASSERT_EQ(a.GetCount(), b.GetCount());
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    const RavZBSRenderingResultElement* ea = a.GetElement(i);
    const RavZBSRenderingResultElement* eb = b.GetElement(i);
    EXPECT_EQ(ea->m_rect, eb->m_rect) << i;
    ASSERT_EQ(ea->m_count, eb->m_count) << i;
    for (int32_t k = 0; k < ea->m_count; ++k) {
      // A null image marks the background slot; it must be in the same place on both sides, and it
      // has no pixels to compare.
      ASSERT_EQ(ea->m_images[k] == nullptr, eb->m_images[k] == nullptr);
      if (ea->m_images[k]) {
        EXPECT_EQ(ea->m_images[k]->GetValidRect(), eb->m_images[k]->GetValidRect());
        EXPECT_EQ(Pixel(ea->m_images[k], 15, 15), Pixel(eb->m_images[k], 15, 15));
      }
      EXPECT_EQ(ea->m_zooms[k], eb->m_zooms[k]);
    }
  }
  auto* s1 = RavZBSCastBitmap(back.GetSurface(1));
  EXPECT_STREQ(s1->GetName(), "surface");
  EXPECT_EQ(s1->GetBlendSetting()->GetOpacity(), 77);
  ASSERT_NE(s1->GetAppendix(), nullptr);
  EXPECT_EQ(s1->GetAppendix()->GetSize(), 3);
  EXPECT_EQ(Pixel(s1->GetThirdImage(), 2, 2), (Px{5, 5, 5, 5}));
  EXPECT_EQ(Pixel(s1->GetPlaneImage(1), 12, 12), (Px{9, 9, 9, 128}));
  EXPECT_TRUE(s1->HasOverlay());
}

// The same unchanged holder written twice: the second record only refers
// back; read with a map it shares (surface) or clones (holder) the first.
TEST_F(DocumentTest, SecondSaveOfAHolderIsAReference) {
  RavZBSBitmap a(Image(RavZRect(0, 0, 50, 50), {3, 4, 5, 255}));
  RavZBSBase* b = a.Clone();
  RavZBSLayerImage* h = a.GetPlaneHolder(0);
  int64_t first = 0, second = 0;
  const std::string path = Path("ref.lay");
  WriteDoc(path, [&](RavZFileFormat& f) {
    f.Tell(&first);
    // The fifth argument is true here, and the second Save then writes a reference. The JPEG test
    // passes false and gets the full record twice.
    ASSERT_EQ(h->Save(&f, 1, nullptr, nullptr, true, nullptr, 0, false), 0);
    f.Tell(&second);
    ASSERT_EQ(h->Save(&f, 1, nullptr, nullptr, true, nullptr, 0, false), 0);
  });
  const Bytes bytes = ReadFile(path);
  // A reference is the 16-byte record header with no image data behind it.
  ASSERT_EQ(bytes.size(), size_t(second) + 16);
  // The word at 4 is the distance from the start of this record to the image data. That data lies
  // 16 bytes into the first record, so the distance is negative.
  EXPECT_EQ(Word(bytes, size_t(second) + 4), int32_t(first + 16 - second));
  EXPECT_EQ(Word(bytes, size_t(second) + 8), 16);

  RavZDupPointerMap map;
  RavZFileFormat f;
  OpenDoc(f, path);
  auto* one = new RavZBSLayerImage(New(4));
  auto* two = new RavZBSLayerImage(New(4));
  ASSERT_EQ(one->Load(&f, 1, -1, 0, nullptr, nullptr, &map, nullptr, false), 0);
  // The same map has to be passed to both loads, since the second one finds the image of the first
  // through it.
  ASSERT_EQ(two->Load(&f, 1, -1, 0, nullptr, nullptr, &map, nullptr, false), 0);
  // Two separate holders do not share one image, so the second gets a copy with equal pixels.
  EXPECT_NE(two->GetImage(), one->GetImage());
  EXPECT_EQ(Pixel(two->GetImage(), 10, 10), (Px{3, 4, 5, 255}));
  f.CloseChunkFile();
  // Through a surface the first holder itself is shared.
  const std::string doc = Path("pair.lay");
  WriteDoc(doc, [&](RavZFileFormat& g) {
    a.SetSaveOption(0);
    ASSERT_EQ(a.Save(&g, -1, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(b->Save(&g, -1, nullptr, nullptr, nullptr, 0), 0);
  });
  RavZDupPointerMap map2;
  RavZFileFormat g;
  OpenDoc(g, doc);
  RavZBSBitmap* ra = Blank();
  RavZBSBitmap* rb = Blank();
  ASSERT_EQ(ra->Load(&g, nullptr, &map2, 0), 0);
  ASSERT_EQ(rb->Load(&g, nullptr, &map2, 0), 0);
  EXPECT_EQ(ra->GetPlaneHolder(0), rb->GetPlaneHolder(0));
  g.CloseChunkFile();
  delete ra;
  delete rb;
  one->Release();
  two->Release();
  delete b;
}

TEST_F(DocumentTest, HigherQualityReencodes) {
  // No decoder is needed, because this test never reads an image back. The encoder's output is
  // tiny and fixed, so only the record lengths matter.
  section->SetCodecCallbacks(nullptr, TinyEncode);
  auto* h = new RavZBSLayerImage(Image(RavZRect(0, 0, 20, 20)));
  RavZImageFileIOLayerInfo info;
  RavZLayerInfoSetQuality(&info, 75);
  int64_t second = 0;
  const std::string path = Path("q.lay");
  WriteDoc(path, [&](RavZFileFormat& f) {
    ASSERT_EQ(h->Save(&f, 2, nullptr, &info, true, nullptr, 0, false), 0);
    // The holder has no stored form yet, so the first save has to encode.
    EXPECT_TRUE(h->WasReencoded());
    f.Tell(&second);
    ASSERT_EQ(h->Save(&f, 2, nullptr, &info, true, nullptr, 0, false), 0);
    int64_t end = 0;
    f.Tell(&end);
    EXPECT_EQ(end - second, 16);  // same quality: a reference
    // A record of quality 75 cannot stand in for 90, so the next save may not refer back to it.
    RavZLayerInfoSetQuality(&info, 90);
    f.Tell(&second);
    ASSERT_EQ(h->Save(&f, 2, nullptr, &info, true, nullptr, 0, false), 0);
    f.Tell(&end);
    EXPECT_GT(end - second, 16);  // more quality: encoded again
  });
  h->Release();
}

// A lazy holder copied into its own document's ".tmp" gives up its stored
// form only after reading its tiles, so the picture survives.
TEST_F(DocumentTest, LazyHolderSavedIntoItsOwnTmpKeepsItsPixels) {
  const std::string path = Path("own.lay");
  {
    // This surface is gone before the file is read, so the pixels checked later can only come from
    // the document.
    RavZBSBitmap s(Image(RavZRect(0, 0, 40, 40), {11, 22, 33, 255}));
    WriteDoc(path, [&](RavZFileFormat& f) { ASSERT_EQ(s.Save(&f, -1, nullptr, nullptr, nullptr, 0), 0); });
  }
  RavZBSBitmap* s = Blank();
  // Has to be set before Load, which then notes where the tiles are and leaves them unread.
  s->SetLazyLoad(true);
  {
    RavZFileFormat f;
    OpenDoc(f, path);
    ASSERT_EQ(s->Load(&f, nullptr, nullptr, 0), 0);
    f.CloseChunkFile();
  }
  RavZBSLayerImage* h = s->GetPlaneHolder(0);
  ASSERT_TRUE(h->IsLazy());
  RavZRect r;
  h->GetRect(&r);
  // The rectangle is known although no tiles have been read yet.
  EXPECT_EQ(r, RavZRect(0, 0, 40, 40));
  // A save to the document's own name plus .tmp is taken as one that will replace the document.
  // The noted tile positions would then point into a different file, so the holder must read its
  // tiles and drop the stored form.
  const std::string tmp = path + ".tmp";
  WriteDoc(tmp, [&](RavZFileFormat& f) { ASSERT_EQ(s->Save(&f, -1, nullptr, nullptr, nullptr, 0), 0); });
  EXPECT_FALSE(h->IsStoredFormValid());
  EXPECT_FALSE(h->IsLazy());
  EXPECT_EQ(Pixel(h->PeekImage(), 20, 20), (Px{11, 22, 33, 255}));
  // The copy in the ".tmp" reads back as the picture.
  std::rename(tmp.c_str(), path.c_str());
  RavZBSBitmap* again = Blank();
  RavZFileFormat f;
  OpenDoc(f, path);
  ASSERT_EQ(again->Load(&f, nullptr, nullptr, 0), 0);
  f.CloseChunkFile();
  EXPECT_EQ(Pixel(again->GetPlaneImage(0), 20, 20), (Px{11, 22, 33, 255}));
  delete again;
  delete s;
}

// A failed load keeps the holder describing the image it still has, so a
// later save does not copy another document's bytes for it.
TEST_F(DocumentTest, FailedLoadKeepsTheStoredForm) {
  auto* src = new RavZBSLayerImage(Image(RavZRect(0, 0, 16, 16)));
  const std::string a = Path("a.lay"), b = Path("b.lay");
  WriteDoc(a, [&](RavZFileFormat& f) { ASSERT_EQ(src->Save(&f, 1, nullptr, nullptr, false, nullptr, 0, false), 0); });
  WriteDoc(b, [&](RavZFileFormat& f) { ASSERT_EQ(src->Save(&f, 1, nullptr, nullptr, false, nullptr, 0, false), 0); });
  Bytes broken = ReadFile(b);
  // The 16-byte record header in front is left intact, so the load gets past it and fails in the
  // image data.
  std::memset(&broken[kPayload + 16], 0xEE, 48);  // the tiled-buffer descriptor
  SaveFile(b, broken);
  auto* h = new RavZBSLayerImage(New(4));
  RavZFileFormat f;
  OpenDoc(f, a);
  ASSERT_EQ(h->Load(&f, 1, -1, 0, nullptr, nullptr, nullptr, nullptr, false), 0);
  f.CloseChunkFile();
  RavZFileFormat g;
  OpenDoc(g, b);
  EXPECT_NE(h->Load(&g, 1, -1, 0, nullptr, nullptr, nullptr, nullptr, false), 0);
  g.CloseChunkFile();
  // Had the failed load switched the path to b, a later save would copy the broken bytes of b
  // while the image in memory is still that of a.
  EXPECT_EQ(h->GetPath(), a);
  EXPECT_TRUE(h->IsStoredFormValid());
  h->Release();
  src->Release();
}

// Hostile headers of a tiled surface and of an image record.
TEST_F(DocumentTest, BadHeadersFailCleanly) {
  RavZBSBitmap s(Image(RavZRect(0, 0, 16, 16)));
  s.SetThirdImage(Image(RavZRect(0, 0, 4, 4)));
  const std::string path = Path("bad.lay");
  WriteDoc(path, [&](RavZFileFormat& f) { ASSERT_EQ(s.Save(&f, -1, nullptr, nullptr, nullptr, 0), 0); });
  const Bytes good = ReadFile(path);
  // The word at 8 in the surface header is the offset of the first image record, counted from the
  // start of that header.
  const size_t imageRecord = kPayload + size_t(Word(good, kPayload + 8));
  struct Case {
    const char* what;
    // Position in the file of the 4 bytes that value overwrites.
    size_t at;
    int32_t value;
    bool blank;  // load into a surface without buffers
    int16_t status;
  };
  const Case cases[] = {
      {"three planes", kPayload + 16, 3, false, -1},
      {"header below 24", kPayload + 4, 20, false, -1},
      {"version 3", kPayload, 3, false, -10708},
      {"image offset past the end", kPayload + 8, 0x7FFFFFF0, false, -1},
      {"no buffer for the third image", kPayload + 16, 0, true, -10707},
      {"image record below 16", imageRecord + 8, 8, false, -1},
      {"image data past the end", imageRecord + 12, 0x7FFFFFF0, false, -1},
      {"image record version", imageRecord, 2, false, -10708},
  };
  for (const Case& c : cases) {
    // Starts from the good bytes for each case, so damage from an earlier case cannot cause the
    // failure.
    Bytes b = good;
    std::memcpy(&b[c.at], &c.value, 4);
    // With no planes and no image offset the load gets as far as the third image, and a surface
    // without buffers has nothing to create it from.
    if (c.blank) std::memset(&b[kPayload + 8], 0, 4);
    SaveFile(path, b);
    RavZBSBitmap* t = c.blank ? new RavZBSBitmap() : Blank();
    RavZFileFormat f;
    OpenDoc(f, path);
    // The status tells the cases apart: -10708 for a wrong version, -10707 for the missing buffer
    // and -1 for sizes, counts or offsets that do not fit.
    EXPECT_EQ(t->Load(&f, nullptr, nullptr, 0), c.status) << c.what;
    f.CloseChunkFile();
    // Deleting after the failure also shows that a half-loaded surface can still be taken down.
    delete t;
  }
}

}  // namespace

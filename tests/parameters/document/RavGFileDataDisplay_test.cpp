// The display bitmap of a document: every kind on a Korvel file, kept
// objects, the developed thumbnail, cancellation and the development slots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RavZ/foundation/RavZProgress.h"
#include "document_test_support.h"

namespace {

class DocDisplay : public DocumentTest {};

// A progress whose cancel answer another thread sets.
class DocCancel : public RavZProgress {
 public:
  bool IsCanceled() override { return m_cancel.load(); }
  std::atomic<bool> m_cancel{false};
};

TEST_F(DocDisplay, EveryKindIsMadeOnceAndKept) {
  auto doc = Document({Kvr("IMG.kvr")});
  for (uint32_t type : {1u, 2u, 3u, 0u}) {
    RavZObjContainer<RavGLayer> layer;
    uint32_t handed = 99;
    ASSERT_EQ(doc->GetDisplayBS(&layer, type, nullptr, false, 100, 0, nullptr, &handed, true, 0), 0) << type;
    ASSERT_TRUE(layer) << type;
    ASSERT_GT(layer->GetCount(), 0) << type;
    RavZBSBase* kept = type == 1   ? static_cast<RavZBSBase*>(doc->m_Preview.Get())
                       : type == 2 ? static_cast<RavZBSBase*>(doc->m_FullPreview.Get())
                                   : static_cast<RavZBSBase*>(doc->m_ThumbnailBitmap.Get());
    ASSERT_NE(kept, nullptr) << type;
    // Type 0 hands out the developed thumbnail made for type 3.
    EXPECT_EQ(handed, type == 0 ? 3u : type) << type;
    RavZObjContainer<RavGLayer> again;
    ASSERT_EQ(doc->GetDisplayBS(&again, type, nullptr, false, 100, 0, nullptr, &handed, true, 0), 0) << type;
    const RavZBSBase* keptAgain = type == 1   ? static_cast<RavZBSBase*>(doc->m_Preview.Get())
                                  : type == 2 ? static_cast<RavZBSBase*>(doc->m_FullPreview.Get())
                                              : static_cast<RavZBSBase*>(doc->m_ThumbnailBitmap.Get());
    EXPECT_EQ(keptAgain, kept) << type;  // not developed again
  }
  // The full-size preview has the three levels, the layer the two levels.
  ASSERT_EQ(doc->m_FullPreview->GetLevelCount(), 3);
  EXPECT_NE(doc->m_FullPreview->GetLevel(2), nullptr);
  EXPECT_EQ(doc->m_FullPreviewLayer->m_Level1, 0);
  EXPECT_EQ(doc->m_FullPreviewLayer->m_Level2, 255);
  // The developed thumbnail was written (the parameter is unchanged).
  EXPECT_TRUE(DocFileExists(Path("TELMORAN_QV/IMG.kvr.4.kxi")));
  EXPECT_FALSE(doc->m_DevelopedImage);

  // A fresh document finds the thumbnail file: type 0 hands it out as 3.
  auto other = Document({Path("IMG.kvr")});
  RavZObjContainer<RavGLayer> layer;
  uint32_t handed = 99;
  ASSERT_EQ(other->GetDisplayBS(&layer, 0, nullptr, false, 100, 0, nullptr, &handed, true, 0), 0);
  EXPECT_EQ(handed, 3u);
  EXPECT_FALSE(other->m_DcfBitmap);
  EXPECT_FALSE(other->HoldsAnyManager());  // read, not developed
}

TEST_F(DocDisplay, DcfThumbnailAndTheDevelopedOne) {
  auto doc = Document({Kvr("IMG.kvr")});
  RavZObjContainer<RavGLayer> layer;
  uint32_t handed = 99;
  ASSERT_EQ(doc->GetDisplayBS(&layer, 0, nullptr, false, 100, 0, nullptr, &handed, true, 0), 0);
  EXPECT_EQ(handed, 0u);
  ASSERT_TRUE(doc->m_DcfBitmap);
  RavZRect dcf;
  doc->m_DcfBitmap->GetRect(&dcf, nullptr);
  EXPECT_FALSE(dcf.IsEmpty());
  // The developed thumbnail: the 64 x 48 image at reduction 2, 2 pixels
  // inside its edges, placed on the target.
  const RavZRect target(0, 0, 140, 100);
  ASSERT_EQ(doc->GetDisplayBS(&layer, 3, &target, false, 100, 0, nullptr, &handed, true, 0), 0);
  ASSERT_TRUE(doc->m_ThumbnailBitmap);
  RavZRect image;
  doc->m_ThumbnailBitmap->GetImageRect(&image);
  EXPECT_EQ(image.Width(), 28);
  EXPECT_EQ(image.Height(), 20);
  RavZRect placed;
  doc->m_ThumbnailBitmap->GetRect(&placed, nullptr);
  EXPECT_EQ(placed, target);

  // Writing with the develop flag develops first (and the development
  // writes the file itself).
  auto fresh = Document({Path("IMG.kvr")});
  std::filesystem::remove(Path("TELMORAN_QV/IMG.kvr.4.kxi"));
  EXPECT_EQ(fresh->WriteDevelopedThumbnail(true, false, nullptr), 0);
  EXPECT_TRUE(DocFileExists(Path("TELMORAN_QV/IMG.kvr.4.kxi")));
}

TEST_F(DocDisplay, ThumbnailTooSmallForItsInsetIsRefused) {
  KvrBuilderOptions tiny = DefaultKvr();
  tiny.width = 8;
  tiny.height = 8;
  auto doc = Document({Kvr("IMG.kvr", tiny)});
  RavZObjContainer<RavGLayer> layer;
  // At reduction 2 the image is 4 x 4: nothing is left 2 pixels inside.
  EXPECT_EQ(doc->GetDisplayBS(&layer, 3, nullptr, false, 100, 0, nullptr, nullptr, true, 0), -1);
  EXPECT_FALSE(doc->m_ThumbnailBitmap);
  EXPECT_FALSE(layer);
}

TEST_F(DocDisplay, InvalidPathAndCancellation) {
  auto none = Document({Path("nothing.xyz")});
  RavZObjContainer<RavGLayer> layer;
  EXPECT_EQ(none->GetDisplayBS(&layer, 3, nullptr, false, 100, 0, nullptr, nullptr, true, 0), -1);
  auto doc = Document({Kvr("IMG.kvr")});
  DocCancel cancelled;
  cancelled.m_cancel = true;
  for (uint32_t type : {0u, 1u, 2u, 3u})
    EXPECT_EQ(doc->GetDisplayBS(&layer, type, nullptr, false, 100, 0, &cancelled, nullptr, true, 0), 1) << type;
}

TEST_F(DocDisplay, HeavyTypeWaitsForASlotUntilCancelled) {
  uint8_t enables[kRavEDevelopTypeEnableCount] = {};
  enables[RavEGetDevelopTypeEnableArgument(RAVE_DEVELOP_KVR) - 1] = 1;
  enables[RavEGetDevelopTypeEnableArgument(332) - 1] = 1;
  RavESetDevelopTypeEnables(enables);
  const DocBytes junk = {1, 2, 3};
  auto doc = Document({m_dir.writeFile("shot.arw", junk.data(), junk.size())});
  ASSERT_EQ(doc->GetMainDevelopType(), 332);
  RavZThreadServiceSlots& slots = RavGFileDataThumbnailSlots();
  RavZThreadServiceSlotHolder a, b;
  slots.SetLimit(4);
  ASSERT_FALSE(a.Acquire(&slots, nullptr, nullptr, 1));
  ASSERT_FALSE(b.Acquire(&slots, nullptr, nullptr, 1));
  DocCancel progress;
  std::atomic<bool> returned{false};
  int16_t status = 0;
  std::thread caller([&] {
    RavZObjContainer<RavGLayer> layer;
    status = doc->GetDisplayBS(&layer, 3, nullptr, false, 100, 0, &progress, nullptr, true, 0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned);  // waiting: two slots for this type, both taken
  progress.m_cancel = true;
  caller.join();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(slots.GetCount(), 2);
}

TEST_F(DocDisplay, FullPreviewOfOneDevelopmentWithoutTheManagerRoute) {
  UseVersion(40, false);
  auto doc = Document({Kvr("IMG.kvr")});
  RavZObjContainer<RavGLayer> layer;
  const int16_t st = doc->GetDisplayBS(&layer, 2, nullptr, false, 100, 0, nullptr, nullptr, true, 0);
  ASSERT_EQ(st, 0);
  ASSERT_TRUE(doc->m_FullPreview);
  // The variants at reductions 1, 2 and 4, each with the warning stage.
  EXPECT_EQ(doc->m_FullPreview->GetLevelCount(), 3);
  EXPECT_FALSE(doc->HoldsAnyManager());
}

}  // namespace

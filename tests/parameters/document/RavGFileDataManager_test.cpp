// The document's managers: one main manager, the re-use of a built scan
// chain, the try-only re-use lock, an unopenable file, the release of
// caches.
#include <gtest/gtest.h>

#include <thread>

#include "RavE/manager/RavEProcessServices.h"
#include "document_test_support.h"
#include "support/RavTestImageFiles.h"

namespace {

// Supplies a scan manager that is ready to be taken over, and a way to see whether its result
// reached another manager.
class DocManager : public DocumentTest {
 protected:
  // A scan manager with a built chain over the file and a cached exposure.
  DocFakeManager* BuiltScanManager(const std::string& file, double stops) {
    // The source is opened first and the last server asked for next, which leaves the manager with
    // a built chain. The cached exposure then serves as a marker that can be recognised after a
    // takeover.
    auto* scan = new DocFakeManager;
    RavYPathSpecA path;
    EXPECT_EQ(path.SetFileName(file.c_str()), 0);
    EXPECT_EQ(scan->OpenDevelopSource(&path, nullptr, 0), 0);
    EXPECT_EQ(scan->GetLastServer(nullptr, 0, 0), 0);
    EXPECT_TRUE(scan->HasBuiltChain());
    scan->SetCachedExposure(stops);
    return scan;
  }
  // The exposure is the first of the six automatic results. A manager that has taken nothing over
  // answers 100.0, as the test with the held lock shows.
  static double Exposure(RavEDevelopISManager* m) {
    double r[6];
    m->GetAutoResults(r);
    return r[0];
  }
};

// Plain requests share one main manager. A request with the second argument true makes a new one,
// which starts from the scan manager's results.
TEST_F(DocManager, OneMainManagerAndAReopenAdoptsTheScanChain) {
  const std::string file = Kvr("IMG.kvr");
  auto doc = Document({file});
  RavGFileData::ManagerHolder a, b;
  ASSERT_EQ(doc->GetISMan(&a, false, false, false), 0);
  ASSERT_EQ(doc->GetISMan(&b, false, false, false), 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.Get(), b.Get());

  doc->m_ScanManager.SetObject(BuiltScanManager(file, 1.25));
  // An empty display manager is put in place just to see it dropped by the reopening.
  doc->m_DisplayManager.CreateObject();
  ASSERT_EQ(doc->GetISMan(&b, true, false, false), 0);
  // Holder a still refers to the earlier manager, so the two addresses can be compared.
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(Exposure(b.Get()), 1.25);
  // The display manager goes, the scan manager stays.
  EXPECT_FALSE(doc->m_DisplayManager);
  EXPECT_TRUE(doc->m_ScanManager);
}

TEST_F(DocManager, HeldReuseLockSkipsTheCatchUpWithoutWaiting) {
  const std::string file = Kvr("IMG.kvr");
  auto doc = Document({file});
  RavGFileData::ManagerHolder main;
  ASSERT_EQ(doc->GetISMan(&main, false, false, false), 0);
  // The main manager has no chain of its own yet, so it has something to take over once the scan
  // manager appears.
  ASSERT_FALSE(main->HasBuiltChain());
  doc->m_ScanManager.SetObject(BuiltScanManager(file, 2.5));

  // State 1 says that the other thread holds the lock, and 2 lets it go again.
  std::atomic<int> state{0};
  std::thread holder([&] {
    RavGFileDataReuseLock().Lock(__LINE__, "test");
    state = 1;
    while (state != 2) std::this_thread::yield();
    RavGFileDataReuseLock().Unlock();
  });
  while (state != 1) std::this_thread::yield();
  RavGFileData::ManagerHolder again;
  // The lock is released only after state becomes 2 further down, so a request that waited for it
  // would hang here. It returns 0 with the same manager and leaves the takeover for later.
  EXPECT_EQ(doc->GetISMan(&again, false, false, false), 0);
  EXPECT_EQ(again.Get(), main.Get());
  EXPECT_EQ(Exposure(main.Get()), 100.0);  // nothing taken over
  state = 2;
  holder.join();
  // With the lock free, the next plain request catches up on the same manager, and the exposure
  // changes from 100.0 to 2.5.
  EXPECT_EQ(doc->GetISMan(&again, false, false, false), 0);
  EXPECT_EQ(Exposure(main.Get()), 2.5);
}

// Runs the same checks with and without the manager route, because both must remember the failure.
TEST_F(DocManager, UnopenableFileAnswersEmptyOnceAndIsNotRetried) {
  const DocBytes junk = {1, 2, 3, 4, 5};
  const std::string file = m_dir.writeFile("IMG.kvr", junk.data(), junk.size());
  for (bool throughManager : {false, true}) {
    UseVersion(40, throughManager);
    auto doc = Document({file});
    EXPECT_TRUE(doc->GetMainImageRect(false).IsEmpty());
    // This flag is the document's memory of the failed opening; later questions get the empty
    // answer even though the file has become readable.
    EXPECT_TRUE(doc->m_bImageInfoFailed);
    EXPECT_EQ(doc->GetMainImageInfo(false), nullptr);
    // The file becomes readable: the document does not look again.
    Kvr("IMG.kvr");
    EXPECT_TRUE(doc->GetMainImageRect(true).IsEmpty());
    EXPECT_TRUE(doc->GetDefaultDevelopedImageRect(true).IsEmpty());
    EXPECT_EQ(doc->GetDevelopOrientation(), 1);
    // The unreadable bytes are put back so that the second round also starts from a file that
    // can't be opened.
    m_dir.writeFile("IMG.kvr", junk.data(), junk.size());
  }
}

TEST_F(DocManager, GeometryThroughManagerAndOneOff) {
  // For the raw file the questions go through the main manager, which the document then keeps.
  auto raw = Document({Kvr("IMG.kvr")});
  EXPECT_EQ(raw->GetMainImageRect(false), RavZRect(0, 0, 64, 48));
  EXPECT_EQ(raw->GetMainImageValidRect(false), RavZRect(0, 0, 64, 48));
  EXPECT_EQ(raw->GetDefaultDevelopedImageRect(false), RavZRect(0, 0, 64, 48));
  ASSERT_NE(raw->GetMainRawInfo(false), nullptr);
  ASSERT_NE(raw->GetTiffExif(false, false), nullptr);
  EXPECT_TRUE(raw->m_MainManager);

  // A TIFF image: a one-off development, no manager kept.
  RavTestTiffLayout layout;
  // A size other than 64 x 48 keeps the two halves apart. Photometric 2 is RGB in TIFF, which goes
  // with the three samples.
  layout.width = 8;
  layout.height = 6;
  layout.samples = 3;
  layout.photometric = 2;
  ASSERT_FALSE(RavTestWriteTiff(Path("scan.tif"), layout).empty());
  auto image = Document({Path("scan.tif")});
  EXPECT_EQ(image->GetMainImageRect(false), RavZRect(0, 0, 8, 6));
  EXPECT_EQ(image->m_ValidRect, RavZRect(0, 0, 8, 6));  // the twin filled on the way
  EXPECT_NE(image->GetMainImageInfo(false), nullptr);
  EXPECT_FALSE(image->HoldsAnyManager());
}

// What ReleaseCaches may drop depends on whether the parameter could be read again: a changed one
// exists only in memory and stays, an unchanged one is reduced to a summary.
TEST_F(DocManager, ReleaseCachesKeepsAChangedParameterElseASummary) {
  Kvr("IMG.kvr");
  auto doc = Document({Path("IMG.kvr")});
  RavGDevelopParam* p = doc->GetCurrentDevelopParam();
  ASSERT_NE(p, nullptr);
  RavGDevelopParam trimmed(*p);
  const RavZRect trim(2, 3, 20, 30);
  trimmed.SetRect(&trim);
  doc->SetDevelopParam(&trimmed, false);
  RavGFileData::ManagerHolder m;
  // Makes a manager, so that there is one for ReleaseCaches to let go.
  ASSERT_EQ(doc->GetISMan(&m, false, true, false), 0);
  ASSERT_TRUE(doc->IsParamChanged());
  EXPECT_EQ(doc->ReleaseCaches(), 0);
  EXPECT_TRUE(doc->m_DevelopParam);
  EXPECT_FALSE(doc->HoldsAnyManager());
  EXPECT_FALSE(doc->m_ParamSummary.valid);

  // Clearing the flag by hand makes the parameter count as unchanged. The trim was never written
  // to the file, so getting it back below proves that it came from the summary.
  doc->m_bParamChanged = false;
  doc->m_DevelopParam->DocumentTag = 77;
  EXPECT_EQ(doc->ReleaseCaches(), 0);
  EXPECT_FALSE(doc->m_DevelopParam);
  EXPECT_TRUE(doc->m_ParamSummary.valid);
  EXPECT_EQ(doc->m_ParamSummary.value, 77);
  EXPECT_EQ(doc->m_ParamSummary.trimRect, trim);
  EXPECT_EQ(doc->GetTrimRect(), trim);  // from the summary, nothing read
  EXPECT_FALSE(doc->m_FastParam);
  // The summary's value goes into the parameter read again.
  EXPECT_EQ(doc->GetCurrentDevelopParam()->DocumentTag, 77);
}

TEST_F(DocManager, ScanManagerNeedsABuiltChainWhenAsked) {
  const std::string file = Kvr("IMG.kvr");
  auto doc = Document({file});
  RavZObjContainerLock lock;
  // With the third argument true and no scan manager present, the call fails and creates none.
  // With the fourth true instead, it creates one and builds its chain.
  EXPECT_EQ(doc->PrepareScanManager(&lock, false, true, false), -1);
  EXPECT_FALSE(doc->m_ScanManager);
  EXPECT_EQ(doc->PrepareScanManager(&lock, false, false, true), 0);
  ASSERT_TRUE(doc->m_ScanManager);
  RavEDevelopISManager* first = doc->m_ScanManager.Get();
  EXPECT_TRUE(first->HasBuiltChain());
  // The lock taken by the preparation is let go before the same lock object is handed to the scan.
  lock.Unlock();
  EXPECT_EQ(doc->ScanAutoSettings(&lock, false, 8, 160), 0);
  EXPECT_EQ(doc->m_ScanManager.Get(), first);  // re-used
  EXPECT_EQ(first->GetAsShotSelection(), 0);   // 5200 K and 0.003 for a raw file
  double k = 0, t = 0;
  first->GetAsShotWBSource(&k, &t);
  EXPECT_EQ(k, 5200.0);
  EXPECT_EQ(t, 0.003);
}

TEST_F(DocManager, CopiedPreviewCacheSharesThePreviews) {
  auto doc = Document({Kvr("IMG.kvr")});
  RavZCacheManKey keys[3];
  RavEBSPreview* previews[3];
  for (int i = 0; i < 3; ++i) {
    // The keys hold 1, 2 and 3, so each preview can be followed by its key into the copy.
    keys[i].AddInt32(static_cast<uint32_t>(i + 1));
    previews[i] = RavENewPipelinePreview();
    ASSERT_EQ(doc->m_PreviewCache.Add(keys[i], RavZObjContainer<RavEBSPreview>(previews[i])), 0);
  }
  RavGFileData copy(*doc);
  ASSERT_EQ(copy.m_PreviewCache.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    RavZObjContainer<RavEBSPreview> p;
    RavZCacheManKey k;
    ASSERT_EQ(copy.m_PreviewCache.GetAt(&p, i, &k, nullptr), 0);
    // Index 0 is the entry added last, so position i matches keys[2 - i]. The copy has to keep
    // this order, not turn it round.
    EXPECT_TRUE(k.IsEqual(keys[2 - i]));
    EXPECT_EQ(p.Get(), previews[2 - i]);
  }
  // A document copying itself keeps its cache.
  doc->CopyFrom(*doc);
  // A copy that cleared its cache before reading the source would leave 0 here.
  EXPECT_EQ(doc->m_PreviewCache.GetCount(), 3);
  copy.ReleaseManagers();
  // Releasing the copy's managers empties its own cache, while the previews live on in the
  // original document.
  EXPECT_EQ(copy.m_PreviewCache.GetCount(), 0);
  RavZObjContainer<RavEBSPreview> still;
  ASSERT_EQ(doc->m_PreviewCache.GetAt(&still, 0, nullptr, nullptr), 0);
  EXPECT_EQ(still.Get(), previews[2]);
  EXPECT_EQ(still->GetClassID(), 110);
}

}  // namespace

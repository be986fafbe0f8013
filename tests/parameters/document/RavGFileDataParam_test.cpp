// The document's development parameter: quick and full reads, pending marks,
// writing, resetting, importing with the trimming carried over, orientation
// and the cache key.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>

#include "RavZ/foundation/RavZStatus.h"
#include "document_test_support.h"
#include "support/RavTestImageFiles.h"

namespace {

class DocParam : public DocumentTest {};

RavGDevelopParam RawParam(const char* title) {
  RavGDevelopParam p;
  p.RAW = true;
  p.SetTitle(title);
  return p;
}

std::string Title(const RavGDevelopParam* p) { return p ? std::string(static_cast<const char*>(p->Title)) : "<none>"; }

TEST_F(DocParam, FastReadMarkAndPendingMarkAppliedOnRead) {
  UseVersion(10);
  Kvr("IMG.kvr");
  RavGDevelopParam stored = RawParam("stored");
  stored.USER_MARK = 3;
  WriteParam("IMG.kxd", stored);
  auto doc = Document({Path("IMG.kvr")});
  EXPECT_EQ(doc->GetUserMark(), 3);
  EXPECT_FALSE(doc->m_DevelopParam);  // from the quick read only
  EXPECT_EQ(doc->SetUserMark(5), 0);
  EXPECT_EQ(doc->GetUserMark(), 5);
  EXPECT_FALSE(doc->IsParamChanged());
  RavGFileData::ParamHolder p;
  ASSERT_EQ(doc->GetDevelopParam(&p, false), 0);
  EXPECT_EQ(Title(p.Get()), "stored");
  EXPECT_EQ(p->USER_MARK, 5);
  EXPECT_TRUE(doc->IsParamChanged());
  EXPECT_FALSE(doc->m_FastParam);

  // The same mark again changes nothing; the lock likewise.
  doc->m_bParamChanged = false;
  doc->SetUserMark(5);
  doc->SetLock(0);
  EXPECT_FALSE(doc->IsParamChanged());
  doc->SetLock(1);
  EXPECT_TRUE(doc->IsParamChanged());
}

TEST_F(DocParam, CameraDefaultWritesNoFileButTheThumbnail) {
  Kvr("IMG.kvr");
  auto doc = Document({Path("IMG.kvr")});
  RavGDevelopParam* p = doc->GetCurrentDevelopParam();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Title(p), "camera default");
  EXPECT_EQ(p->PARAM_ID, 3);
  // Changed and changed back: the parameter equals what a read gives.
  doc->SetLock(1);
  doc->SetLock(0);
  ASSERT_TRUE(doc->IsParamChanged());
  RavZTccb* image = RavEAllocTccb(4);
  ASSERT_NE(image, nullptr);
  image->ExpandValidRect(0, 0, 40, 30);
  doc->m_DevelopedImage.SetObject(image);

  EXPECT_EQ(doc->WriteDevelopParam(), 1);
  EXPECT_FALSE(doc->IsParamChanged());
  EXPECT_FALSE(DocFileExists(Path("TELMORAN_QV/IMG.kvr.4.kxd")));
  EXPECT_FALSE(DocFileExists(Path("IMG.kxd")));
  EXPECT_TRUE(DocFileExists(Path("TELMORAN_QV/IMG.kvr.4.kxi")));
  EXPECT_FALSE(doc->m_DevelopedImage);

  // A real change is written to the version-4 file.
  RavGDevelopParam changed(*p);
  changed.SetTitle("changed");
  EXPECT_EQ(doc->SetDevelopParam(&changed, false), 0);
  EXPECT_EQ(doc->SetDevelopParam(&changed, false), 1);
  EXPECT_EQ(doc->WriteDevelopParam(), 0);
  RavGDevelopParam read;
  RavYPathSpecA v4;
  ASSERT_EQ(v4.SetFileName(Path("TELMORAN_QV/IMG.kvr.4.kxd").c_str()), 0);
  ASSERT_EQ(read.ReadFile(v4, false), 0);
  EXPECT_EQ(Title(&read), "changed");
  // A settled copy never writes.
  RavGFileData copy(*doc);
  copy.CopyFrom(*doc);
  copy.m_bParamChanged = true;
  EXPECT_EQ(copy.WriteDevelopParam(), 1);
}

TEST_F(DocParam, ResetRemovesOnlyTheVersionFourFile) {
  Kvr("IMG.kvr");
  WriteParam("TELMORAN_QV/IMG.kvr.4.kxd", RawParam("four"));
  WriteParam("TELMORAN_QV/IMG.kvr.kxd", RawParam("three"));
  auto doc = Document({Path("IMG.kvr")});
  ASSERT_EQ(Title(doc->GetCurrentDevelopParam()), "four");
  doc->SetUserMark(2);
  doc->m_bParamChanged = false;
  RavGFileData::ParamHolder out;
  EXPECT_EQ(doc->ResetDevelopParam(&out), 0);
  EXPECT_FALSE(DocFileExists(Path("TELMORAN_QV/IMG.kvr.4.kxd")));
  EXPECT_TRUE(DocFileExists(Path("TELMORAN_QV/IMG.kvr.kxd")));
  EXPECT_EQ(Title(out.Get()), "camera default");
  EXPECT_EQ(out->USER_MARK, 2);
  EXPECT_TRUE(doc->IsParamChanged());
}

TEST_F(DocParam, ImportRefusesNonRawAndCarriesTrimmingOver) {
  KvrBuilderOptions portrait = DefaultKvr();
  portrait.width = 32;
  portrait.height = 48;
  Kvr("IMG.kvr", portrait);
  auto doc = Document({Path("IMG.kvr")});
  ASSERT_NE(doc->GetCurrentDevelopParam(), nullptr);
  RavGDevelopParam plain;
  EXPECT_EQ(doc->CopyParamWithMask(&plain, false, nullptr, nullptr, false, false), RAVZ_ST_DP_NOT_RAW);
  EXPECT_EQ(doc->CopyParamWithMask(nullptr, false, nullptr, nullptr, false, false), -1);

  const RavZRect V = doc->GetMainImageValidRect(false);
  ASSERT_FALSE(V.IsEmpty());
  ASSERT_LT(V.Width(), V.Height());
  // A landscape source: the trimming relative to the centre of (0,0)-(60,40)
  // is (-20,-15)-(0,-5); transposed (-15,-20)-(-5,0), placed at V's centre.
  RavGDevelopParam source = RawParam("source");
  const RavZRect S(0, 0, 60, 40), T(10, 5, 30, 15);
  source.DocRect1 = S;
  source.DocRect2 = S;
  source.SetRect(&T);
  source.SetFullSizeMode(false);
  RavZPoint c;
  V.GetCenter(&c);
  const int32_t mask = 0x2000;
  RavGFileData::ParamHolder out;
  ASSERT_EQ(doc->CopyParamWithMask(&source, true, &out, &mask, false, true), 0);
  EXPECT_EQ(out->GetRect(), RavZRect(c.x - 15, c.y - 20, c.x - 5, c.y));
  EXPECT_TRUE(out->REPLACEDEFAULT);
  // do-not-set: the document's parameter is untouched.
  EXPECT_TRUE(doc->GetCurrentDevelopParam()->GetRect().IsEmpty());

  // A trimming that would leave the frame is not carried over.
  const RavZRect wide(-1000, 5, 30, 15);
  source.SetRect(&wide);
  ASSERT_EQ(doc->CopyParamWithMask(&source, false, &out, &mask, true, false), 0);
  EXPECT_TRUE(out->GetRect().IsEmpty());
  EXPECT_FALSE(out->REPLACEDEFAULT);
}

TEST_F(DocParam, OrientationAndKeyOfTheMarineSet) {
  Kvr("IMG.kvr");
  auto doc = Document({Path("IMG.kvr")});
  EXPECT_EQ(doc->SetUserOrientation(9, false, false), -1);
  EXPECT_EQ(doc->SetUserOrientation(0, false, false), -1);
  const DocBytes before = DocReadFile(Path("IMG.kvr"));
  // Never into a raw file other than a DNG: only the parameter turns.
  EXPECT_EQ(doc->SetUserOrientation(6, true, false), 0);
  EXPECT_EQ(doc->GetUserOrientation(), 6);
  EXPECT_EQ(DocReadFile(Path("IMG.kvr")), before);

  RavZObjContainer<RavGDevelopParamCacheKey> key;
  ASSERT_EQ(doc->GetDevelopParamCacheKey(&key, false), 0);
  const RavZCacheManKey k0 = key->GetKey(true);
  ASSERT_TRUE(k0.IsSet());
  RavGDevelopParam changed(*doc->GetCurrentDevelopParam());
  changed.Marine.SetMethod(RavGDPTypeDefine::MARINE_SET);
  ASSERT_NE(changed.Compare(*doc->GetCurrentDevelopParam()), 0u);
  doc->SetDevelopParam(&changed, false);
  ASSERT_EQ(doc->GetDevelopParamCacheKey(&key, false), 0);
  EXPECT_TRUE(key->GetKey(true).IsEqual(k0));
}

TEST_F(DocParam, FileOrientationOfATiffThroughLibtiff) {
  UseVersion(10);
  RavTestTiffLayout layout;
  layout.width = 8;
  layout.height = 6;
  layout.orientation = 1;
  ASSERT_FALSE(RavTestWriteTiff(Path("scan.tif"), layout).empty());
  const DocBytes before = DocReadFile(Path("scan.tif"));
  auto doc = Document({Path("scan.tif")});
  ASSERT_FALSE(doc->IsMainDevelopable());
  EXPECT_EQ(doc->SetUserOrientation(6, true, false), 0);
  // The image itself stands as asked; the parameter stays upright.
  EXPECT_EQ(doc->GetUserOrientation(), 1);
  TIFF* tif = TIFFOpen(Path("scan.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t orientation = 0;
  EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation), 1);
  TIFFClose(tif);
  EXPECT_EQ(orientation, 6);
  const DocBytes after = DocReadFile(Path("scan.tif"));
  ASSERT_EQ(after.size(), before.size());
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i) differing += after[i] != before[i];
  EXPECT_EQ(differing, 1u);  // the tag's value only
  // The document's rectangles are those of the turned image.
  EXPECT_EQ(doc->m_ImageRect, RavZRect(0, 0, 6, 8));
  EXPECT_EQ(doc->m_ValidRect, RavZRect(0, 0, 6, 8));
}

TEST_F(DocParam, FailedWriteAfterFileOrientationKeepsTheNewParameter) {
  // A TIFF (not developable) whose parameter file cannot be written: the
  // version-1 file's name is a folder.
  UseVersion(10);
  RavTestTiffLayout layout;
  layout.width = 8;
  layout.height = 6;
  layout.orientation = 1;
  ASSERT_FALSE(RavTestWriteTiff(Path("scan.tif"), layout).empty());
  std::filesystem::create_directories(Path("scan.kxt"));
  auto doc = Document({Path("scan.tif")});
  ASSERT_NE(doc->GetCurrentDevelopParam(), nullptr);
  // Without a file write a failed write brings the old parameter back.
  EXPECT_LT(doc->SetUserOrientation(3, false, false), 0);
  EXPECT_EQ(doc->GetUserOrientation(), 1);
  // A changed parameter at 3; the file then takes 6 and the parameter is
  // to stand upright.  Its write fails, yet the old parameter (3) must not
  // come back: with the file turned it would turn the image twice.
  RavGDevelopParam turned(*doc->GetCurrentDevelopParam());
  turned.SetUserOrientation(3);
  turned.USER_MARK = 4;  // so that the upright parameter needs its file
  doc->SetDevelopParam(&turned, false);
  EXPECT_LT(doc->SetUserOrientation(6, true, false), 0);
  EXPECT_EQ(doc->GetUserOrientation(), 1);
  EXPECT_TRUE(doc->IsParamChanged());
}

TEST_F(DocParam, ExchangesBetweenDocumentsOfOneImage) {
  Kvr("IMG.kvr");
  auto a = Document({Path("IMG.kvr")});
  auto b = Document({Path("IMG.kvr")});
  ASSERT_NE(a->GetCurrentDevelopParam(), nullptr);
  ASSERT_NE(b->GetCurrentDevelopParam(), nullptr);
  // Another generation: nothing is exchanged.
  b->SetGeneration(5);
  EXPECT_EQ(a->MergeFrom(*b, false), -1);
  EXPECT_EQ(a->UpdateFrom(*b), -1);
  EXPECT_EQ(a->TakeAutoResultFrom(*b), -1);
  EXPECT_EQ(a->TakeDevelopedResultFrom(*b), -1);
  b->SetGeneration(-1);

  // A developed result travels only with the parameter it was made with.
  b->m_DevelopedResult.SetObject(RavEAllocTccb(4));
  b->m_ResultParam.SetObject(b->GetCurrentDevelopParam()->Dup());
  b->m_ResultState = 1;
  EXPECT_EQ(a->TakeDevelopedResultFrom(*b), 0);
  EXPECT_EQ(a->m_DevelopedResult.Get(), b->m_DevelopedResult.Get());
  RavGDevelopParam marked(*b->GetCurrentDevelopParam());
  marked.USER_MARK = 4;
  b->SetDevelopParam(&marked, false);
  EXPECT_EQ(a->TakeDevelopedResultFrom(*b), -1);

  // Unequal parameters under version 4: the other's thumbnail goes and it
  // is settled; equal ones merge the other's state.
  RavGDevelopParam toned(*b->GetCurrentDevelopParam());
  toned.Tone.SetMethod(toned.Tone.GetMethod() == 1 ? 2 : 1);
  b->SetDevelopParam(&toned, false);
  std::filesystem::create_directories(Path("TELMORAN_QV"));
  m_dir.writeFile("TELMORAN_QV/IMG.kvr.4.kxi", "x", 1);
  a->m_ChangeCount = 1;
  b->m_ChangeCount = 2;
  EXPECT_EQ(a->MergeFrom(*b, false), 1);
  EXPECT_FALSE(DocFileExists(Path("TELMORAN_QV/IMG.kvr.4.kxi")));
  EXPECT_TRUE(b->IsParamSettled());
  EXPECT_FALSE(b->IsParamChanged());
  auto c = Document({Path("IMG.kvr")});
  ASSERT_NE(c->GetCurrentDevelopParam(), nullptr);
  c->m_ChangeCount = 2;
  c->m_bTakeChanged = true;
  c->m_bParamChanged = true;
  a->m_ChangeCount = 2;
  EXPECT_EQ(a->MergeFrom(*c, false), 0);
  EXPECT_TRUE(a->IsParamChanged());   // taken over as changed
  EXPECT_FALSE(c->IsParamChanged());
  EXPECT_EQ(a->GetChangeCount(), 2);
}

}  // namespace

/*
 * Runs a document made from files in a temporary folder through its main file choice, its copies,
 * its file facts and derived paths, and the release of its managers. Document writes the named
 * files, hands their paths to Create in the listed order and returns an owned object, which
 * MainName then asks for the chosen file. The develop switches and the file data generation live
 * outside the document, so the fixture saves and restores the former and the last test puts the
 * latter back itself.
 */
#include "parameters/document/RavGFileData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RavE/manager/RavEDevelopTypes.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A refused name is recorded as a failure that shows the text, but the path is still returned and
// the test goes on.
RavYPathSpecA DocPath(const std::string& text) {
  RavYPathSpecA path;
  EXPECT_EQ(path.SetFileName(text.c_str()), 0) << text;
  return path;
}

// The path's text with the path type's separators as the file system's.
std::string Slashed(const RavYPathSpecA& path) {
  std::string text(path.GetPathA());
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// One IFD with NewSubfileType 0 (tag 254) and a colour filter array photometric (tag 262, 32803),
// so the file has content to be recognised by, not just its extension.
Bytes DngBytes() {
  RavTestTiffBuilder tiff;
  const auto ifd = tiff.addIfd();
  tiff.setLongs(ifd, 254, {0u});
  tiff.setShorts(ifd, 262, {32803});
  return tiff.build();
}

class FileDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saving comes before the clearing below; otherwise TearDown would put back the zeros.
    RavEGetDevelopTypeEnables(m_saved);
    RavEGetTiffJpegDevelopEnables(&m_savedTiff, &m_savedJpeg);
    // With both switches off, the cases whose main file is a TIFF expect IsMainDevelopable to be
    // false.
    RavESetTiffJpegDevelopEnables(0, 0);
  }
  void TearDown() override {
    RavESetDevelopTypeEnables(m_saved);
    RavESetTiffJpegDevelopEnables(m_savedTiff, m_savedJpeg);
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    return m_dir.writeFile(name, bytes.data(), bytes.size());
  }
  // The file's name in the temporary folder; raw kinds need no content.
  std::string Make(const std::string& name) {
    // The extension keeps its case, so "b.NEF" gives "NEF" and takes the four byte branch like
    // "nef". A name without a dot would be its own extension, because npos + 1 wraps to 0.
    const std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "dng" || ext == "DNG") return Write(name, DngBytes());
    // A little-endian TIFF header whose first IFD, at offset 8, has zero entries.
    if (ext == "tif") return Write(name, Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0});
    // Only the start and end markers of a JPEG, with no frame between them.
    if (ext == "jpg") return Write(name, Bytes{0xFF, 0xD8, 0xFF, 0xD9});
    // FileFactsAndDerivedPaths counts on exactly these four bytes when it checks the file size.
    return Write(name, Bytes{1, 2, 3, 4});
  }
  std::unique_ptr<RavGFileData> Document(const std::vector<std::string>& names, bool acceptAny = false) {
    std::vector<RavYPathSpecA> paths;
    // Files are written and listed in the order of names, which the detection cases vary on
    // purpose.
    for (const auto& n : names) paths.push_back(DocPath(Make(n)));
    // 7 is read back as the generation, true as the take-changed flag and 3 as the change count.
    // The path array ends with this function while the document lives on.
    return std::unique_ptr<RavGFileData>(
        RavGFileData::Create(paths.data(), static_cast<int32_t>(paths.size()), acceptAny, 7, true, 3));
  }
  std::string MainName(RavGFileData& doc) {
    RavYPathSpecA out;
    doc.GetMainPathA(out);
    // No main file shows as an empty name, so the table can expect "" for it.
    if (!out.IsValid()) return "";
    return std::string(static_cast<const char*>(out.GetFileName()));
  }

  RavTestTempDir m_dir;
  uint8_t m_saved[kRavEDevelopTypeEnableCount] = {};
  uint8_t m_savedTiff = 0, m_savedJpeg = 0;
};

// Pairs given in both orders show a rank by kind: cr2 beats nef, nef beats dng and tif beats jpg
// wherever they stand. Two files of one kind give the second. With acceptAny an unknown kind can
// win even over a nef and counts as developable.
TEST_F(FileDataTest, MainPathDetection) {
  const struct {
    std::vector<std::string> names;
    bool acceptAny;
    const char* main;
    bool developable;
  } cases[] = {
      {{"shot.jpg", "shot.nef"}, false, "shot.nef", true},
      {{"a.nef", "b.cr2"}, false, "b.cr2", true},
      {{"b.cr2", "a.nef"}, false, "b.cr2", true},
      {{"a.nef", "b.NEF"}, false, "b.NEF", true},
      {{"a.dng", "b.dng"}, false, "b.dng", true},
      {{"a.dng", "b.nef"}, false, "b.nef", true},
      {{"b.nef", "a.dng"}, false, "b.nef", true},
      {{"a.tif", "b.jpg"}, false, "a.tif", false},
      {{"b.jpg", "a.tif"}, false, "a.tif", false},
      {{"a.txt", "b.xyz"}, false, "", false},
      {{"a.txt", "b.xyz"}, true, "b.xyz", true},
      {{"a.nef", "b.xyz"}, true, "b.xyz", true},
      {{}, false, "", false},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& n : c.names) label += n + " ";
    auto doc = Document(c.names, c.acceptAny);
    // An empty list must give a document too; a null one stops the test here, before it is
    // dereferenced.
    ASSERT_TRUE(doc) << label;
    EXPECT_EQ(MainName(*doc), c.main) << label;
    EXPECT_EQ(doc->IsMainDevelopable(), c.developable) << label;
  }
}

TEST_F(FileDataTest, DetectedPathIgnoresLaterSetAndCopiesKeepIt) {
  auto doc = Document({"shot.jpg", "shot.nef"});
  ASSERT_TRUE(doc);
  EXPECT_EQ(MainName(*doc), "shot.nef");
  EXPECT_EQ(doc->GetMainDevelopType(), RAVE_DEVELOP_NEF);
  EXPECT_FALSE(doc->IsImageFileDevelop());
  // In the detection table a cr2 beats a nef, so a fresh detection over this set would be expected
  // to change the name. That it stays shot.nef shows that the first result is held.
  RavYPathSpecA other = DocPath(Make("z.cr2"));
  ASSERT_EQ(doc->SetFileSet(&other, 1), 0);
  EXPECT_EQ(MainName(*doc), "shot.nef");

  // A copy shares holders but starts without scan manager, history and
  // summary; CopyFrom settles the parameter state.
  doc->m_ParamSummary.valid = true;
  doc->m_ParamSummary.value = 5;
  doc->m_bParamChanged = true;
  RavGFileData copy(*doc);
  EXPECT_EQ(MainName(copy), "shot.nef");
  EXPECT_EQ(copy.GetGeneration(), 7);
  EXPECT_EQ(copy.GetChangeCount(), 3);
  EXPECT_TRUE(copy.GetTakeChanged());
  EXPECT_FALSE(copy.m_ParamSummary.valid);
  // The new summary starts at -1 and does not take the 5 set above.
  EXPECT_EQ(copy.m_ParamSummary.value, -1);
  // The constructor carries the changed flag over, while CopyFrom below ends with it cleared and
  // the state settled.
  EXPECT_TRUE(copy.IsParamChanged());

  auto third = Document({"q.cr2"});
  ASSERT_TRUE(third);
  // Set to differ from the source, which was created with true, so that a copied flag would show.
  third->m_bTakeChanged = false;
  EXPECT_EQ(third->CopyFrom(*doc), 0);
  EXPECT_EQ(MainName(*third), "shot.nef");
  EXPECT_TRUE(third->m_ParamSummary.valid);
  EXPECT_EQ(third->m_ParamSummary.value, 5);
  EXPECT_FALSE(third->IsParamChanged());
  EXPECT_TRUE(third->IsParamSettled());
  EXPECT_FALSE(third->GetTakeChanged());  // not taken by CopyState
}

TEST_F(FileDataTest, FileFactsAndDerivedPaths) {
  auto doc = Document({"img.nef"});
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetMainFileSize(false), 4);
  int32_t time = 0;
  doc->GetMainFileTime(&time, false);
  EXPECT_GT(time, 0);
  // Cached until refresh is asked.
  std::ofstream(m_dir.file("img.nef"), std::ios::binary | std::ios::app) << "12345";
  // This has to come before the refreshing call, which replaces the held 4 by 4 + 5 = 9.
  EXPECT_EQ(doc->GetMainFileSize(false), 4);
  EXPECT_EQ(doc->GetMainFileSize(true), 9);

  RavYPathSpecA p;
  // Version 2 replaces the extension beside the image. Version 3 keeps the full name in a
  // subfolder, and version 4 also puts its number before the new extension.
  ASSERT_EQ(doc->GetParamFilePath(&p, 2), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(p.GetFileName())), "img.kxd");
  ASSERT_EQ(doc->GetParamFilePathV3(&p), 0);
  EXPECT_EQ(Slashed(p), m_dir.path() + "/TELMORAN_QV/img.nef.kxd");
  ASSERT_EQ(doc->GetParamFilePath(&p, 4), 0);
  EXPECT_EQ(Slashed(p), m_dir.path() + "/TELMORAN_QV/img.nef.4.kxd");
  ASSERT_EQ(doc->GetThumbnailFilePath(&p, 1), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(p.GetFileName())), "img.kxi");
  ASSERT_EQ(doc->GetThumbnailFilePath(&p, 2), 0);
  // For version 2 the call succeeds but leaves the path invalid, so callers must check the path as
  // well as the return value.
  EXPECT_FALSE(p.IsValid());

  // Without an application object the version-1 thumbnail is deleted.
  Write("img.kxi", Bytes{1});
  EXPECT_EQ(doc->DeleteThumbnailFile(), 0);
  EXPECT_FALSE(std::ifstream(m_dir.file("img.kxi")).good());

  // A missing main file.
  RavYPathSpecA gone = DocPath(m_dir.file("gone.nef"));
  std::unique_ptr<RavGFileData> missing(RavGFileData::Create(&gone, 1, false, -1, false, 0));
  EXPECT_EQ(missing->GetMainFileSize(false), -1);
  missing->GetMainFileTime(&time, false);
  // The variable still held the positive time from above, so -1 proves that it was written.
  EXPECT_EQ(time, -1);
}

// The check object brackets a query: it is built before a manager is made and acts when it goes
// out of scope. The steps depend on each other, since each starts from the manager and the
// generation left by the one before.
TEST_F(FileDataTest, GenerationCheckReleasesOnlyManagersMadeByTheQuery) {
  auto doc = Document({"img.nef"});
  ASSERT_TRUE(doc);
  // Both defaults are preconditions, so a test that changes them has to restore them as this one
  // does.
  ASSERT_EQ(RavGGetFileDataGeneration(), -1);
  ASSERT_TRUE(RavGIsFileDataGenerationCheckEnabled());
  auto makeManager = [&] {
    // Must be declared before CreateObject, so that it can tell a manager made inside the scope
    // from one held earlier.
    RavGFileData::GenerationCheck check(doc.get());
    doc->m_MainManager.CreateObject();
  };
  makeManager();  // generation 7 differs from -1: released
  EXPECT_FALSE(doc->m_MainManager);
  RavGSetFileDataGeneration(7);
  makeManager();  // same generation: kept
  EXPECT_TRUE(doc->m_MainManager);
  // The generations differ again (7 against -1), so only the earlier holding can explain that the
  // manager stays.
  RavGSetFileDataGeneration(-1);
  makeManager();  // held before: kept
  EXPECT_TRUE(doc->m_MainManager);
  // Without this the manager would be kept for having been held before, and the disabled check
  // would prove nothing.
  doc->ReleaseManagers();
  RavGEnableFileDataGenerationCheck(false);
  makeManager();  // check disabled: kept
  EXPECT_TRUE(doc->m_MainManager);
  RavGEnableFileDataGenerationCheck(true);
}

}  // namespace

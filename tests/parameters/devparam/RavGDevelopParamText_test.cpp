// Parameter text: the file forms written and read back, the header section's
// rules, escaping, the category-mask upgrade, the preprocessor, and the
// block form as independent readers see it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "RavBH/RavBHJLossLessDecoder.h"
#include "RavGDPTestSupport.h"
#include "RavGDevelopParamTestSupport.h"
#include "RavZ/foundation/RavZFileFormat.h"
#include "RavZ/foundation/RavZStringReplace.h"
#include "parameters/devparam/RavGDevelopParam.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"
#include "platform/rav_codepage.h"
#include "support/RavTestTempDir.h"

namespace {

// Writes development parameters as text or blocks, reads them back and checks the rules applied on
// the way. Tests in memory go through TextOf and ReadFromText; tests on files use a temporary
// directory with WriteFile and ReadFile, and a file read also passes through the preprocessor. An
// installed RavGDPTestHost sets the parameter version, which affects the written form and the
// preprocessor's defines, so it must exist before either is used. The escaping test changes the
// code page of the whole process and has to put it back.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses EXPECT because an ASSERT returns without a value and can't stand in a function that returns
// one.
RavYPathSpecA PathOf(const std::string& file) {
  RavYPathSpecA p;
  EXPECT_EQ(p.SetFileName(file.c_str()), 0);
  return p;
}

std::string TextOf(const RavGDevelopParam& p) {
  RavZStorageMemoryWrite sink;
  EXPECT_EQ(p.Write(&sink, false, false), 0);
  std::string text(static_cast<size_t>(sink.GetSize()), '\0');
  // Writing leaves the position at the end; without going back to the start the read would find
  // nothing.
  sink.Seek(0, RAVZ_SEEK_SET);
  LONG n = sink.GetSize();
  sink.Read(text.data(), n);
  return text;
}

int16_t ReadFromText(RavGDevelopParam* p, const std::string& text) {
  RavZStorageMemBrowse s(text.data(), static_cast<LONG>(text.size()));
  return p->ReadText(&s, nullptr, false, true);
}

// A small header that reads without error: HeaderRules shows the failures when RAW or USER_MARK is
// left out or the orientation is not a known word. It ends inside COMMON, so a test can append
// further keys of that section before opening another.
const std::string kCommon = "[COMMON]\r\nRAW=TRUE\r\nUSER_ORIENTATION=TOPLEFT_TO_TOPRIGHT\r\nUSER_MARK=0\r\n";

class RavGDevelopParamFiles : public RavTestTempDirFixture {};

TEST_F(RavGDevelopParamFiles, RoundTripsEveryForm) {
  for (const int32_t version : {-1, 15, 30, 40}) {
    std::unique_ptr<RavGDPTestHost> host;
    // For -1 no host is made and the defaults apply. The host dies at the end of each turn, before
    // the next is built; otherwise the old destructor would take away the new application object.
    if (version > 0) host = std::make_unique<RavGDPTestHost>(version);
    const int32_t form = RavGDevelopParam::GetWriteFormNumber();
    // One read normalises the sets to what the text keeps.
    RavGDevelopParam original;
    RavGDPTestPopulate(&original);
    // A fixed id, so that the reads below must return 2 from the text whatever form is written.
    original.PARAM_ID = 2;
    const std::string first = tempFile("first.kxd");
    ASSERT_EQ(original.WriteFile(PathOf(first), false), 0);
    RavGDevelopParam normal;
    ASSERT_EQ(normal.ReadFile(PathOf(first), true), 0);
    for (const bool block : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (block ? " block" : " text"));
      const std::string file = tempFile(block ? "b.kxd" : "t.kxd");
      ASSERT_EQ(normal.WriteFile(PathOf(file), block), 0);
      RavGDevelopParam back;
      ASSERT_EQ(back.ReadFile(PathOf(file), true), 0);
      // The block's pixel-copy chunk is read in forms 2 and 3 only.
      const uint32_t expected = (block && form < 2) ? 0x1000000u : 0u;
      // Compare returns a mask of the parts that differ, 0 for none. When the block's pixel copy
      // is not read, exactly its one bit may be set and all other parts must still agree.
      EXPECT_EQ(back.Compare(normal), expected);
      if (expected == 0) {
        EXPECT_TRUE(back.IsAllEqual(normal));
      }
      EXPECT_EQ(back.PARAM_ID, 2);
      EXPECT_EQ(ReadAll(file).substr(0, 4) == "RAV ", block);
    }
    // Without "PARAM_ID": the block storage read directly gives the form,
    // a file read (through the preprocessor) gives 0.
    normal.PARAM_ID = -1;
    // With an id of -1 the key is not written, so each way of reading has to supply its own value.
    const std::string file = tempFile("noid.kxd");
    ASSERT_EQ(normal.WriteFile(PathOf(file), true), 0);
    const std::string bytes = ReadAll(file);
    RavZStorageMemBrowse s(bytes.data(), static_cast<LONG>(bytes.size()));
    RavGDevelopParam direct;
    // Starts at a value the test does not expect, so a read that left it untouched would be
    // noticed.
    uint8_t formOut = 9;
    ASSERT_EQ(direct.ReadText(&s, &formOut, true, true), 0);
    EXPECT_EQ(direct.PARAM_ID, form);
    EXPECT_EQ(formOut, form);
    if (form >= 2) {
      // The ids differ at this point, -1 against the form, and the result is still 0: Compare does
      // not look at PARAM_ID.
      EXPECT_EQ(direct.Compare(normal), 0u);
    }
    RavGDevelopParam viaFile;
    ASSERT_EQ(viaFile.ReadFile(PathOf(file), false), 0);
    EXPECT_EQ(viaFile.PARAM_ID, 0);
  }
}

// A write that fails part-way (here the file-size limit) leaves the earlier
// parameter file as it was, and no half-written file beside it.
TEST_F(RavGDevelopParamFiles, FailedWriteKeepsTheEarlierFile) {
  RavGDevelopParam first;
  RavGDPTestPopulate(&first);
  first.PARAM_ID = 2;
  const std::string file = tempFile("kept.kxd");
  ASSERT_EQ(first.WriteFile(PathOf(file), false), 0);
  std::ifstream in(file, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), {});
  in.close();
  // The earlier file must be longer than the 64-byte limit set below, or the second write might
  // fit and succeed.
  ASSERT_GT(before.size(), 64u);

  RavGDevelopParam second = first;
  // The id is the only difference, enough to make the new text differ from the old if it ever
  // replaced it.
  second.PARAM_ID = 3;
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write return an error instead.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the process may raise the limit again
  // afterwards.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int16_t st = second.WriteFile(PathOf(file), false);
  // Limit and handler are restored before the status is checked, since test output sent to a file
  // would run into the limit as well.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(st, 0);

  std::ifstream again(file, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(again)), {});
  EXPECT_EQ(after, before);
  size_t entries = 0;
  // Counts what is in the directory: a temporary file left beside kept.kxd would make it 2.
  for (const auto& e : std::filesystem::directory_iterator(tempPath())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(RavGDevelopParamFiles, BlockFormForIndependentReaders) {
  RavGDPTestHost host(40);
  RavGDevelopParam p;
  RavGDPTestPopulate(&p);
  const std::string file = tempFile("p.kxd");
  ASSERT_EQ(p.WriteFile(PathOf(file), true), 0);

  RavZFileFormat ff;
  ASSERT_EQ(ff.OpenChunkRead(file.c_str()), 0);
  uint32_t type = 0, key = 0, length = 0;
  // The order of the chunks matters to an outside reader: 300 comes first with key 3, then 310
  // with key 0, whose data is the JPEG decoded below. The length returned with the second chunk
  // sizes the payload buffer.
  ASSERT_EQ(ff.NextChunk(&type, &key, &length), 0);
  EXPECT_EQ(type, 300u);
  EXPECT_EQ(key, 3u);
  ASSERT_EQ(ff.NextChunk(&type, &key, &length), 0);
  EXPECT_EQ(type, 310u);
  EXPECT_EQ(key, 0u);
  std::vector<uint8_t> payload(length);
  ASSERT_EQ(ff.ReadData(payload.data(), payload.size()), 0);
  ff.Close();

  // The payload is a plain lossless JPEG: the header pixels hold the
  // version, the grid and the buffer size of the retouch data.
  RavZStorageMemBrowse s(payload.data(), static_cast<LONG>(payload.size()));
  RavBHJLossLessDecoder decoder;
  ASSERT_TRUE(decoder.OpenAsType(&s, 0, false));
  EXPECT_EQ(decoder.Components(), 4);
  EXPECT_EQ(decoder.Width(), 256);
  // One row of 256 pixels with 4 components each, interleaved, so the indices below count 16-bit
  // samples and not pixels.
  std::vector<uint16_t> row(256 * 4);
  ASSERT_TRUE(decoder.DecodeRows(row.data(), 0, -1));
  const RavZPixelCopyParam* pc = p.PixelCopy.GetObject();
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[2], pc->m_columns);
  EXPECT_EQ(row[4], pc->m_rows);
  // The size may need more than 16 bits and is split over two samples, the low half first: 70000
  // would be stored as 4464 and 1, as 4464 + 65536 gives 70000.
  EXPECT_EQ(row[16] | (row[17] << 16), pc->GetPackedSize());
  const int32_t entries = pc->m_columns * pc->m_rows;
  EXPECT_EQ(row[18], entries);
}

TEST(RavGDevelopParamText, HeaderRules) {
  RavGDevelopParam p;
  p.RAW = true;
  p.PresetCategoryMask = 0x2;
  p.SetUserComment(2, "a\r\nb\\c");
  p.UserCommentMode = 2;
  RavZIniFileIO ini;
  ASSERT_EQ(p.ExportText(&ini), 0);
  // One bit is written as two names, and reading both back below gives 0x2 again.
  EXPECT_EQ(RavGDPTestValue(&ini, "COMMON", "PresetCategoryMask"), "WB,JPG_WB");
  // Line ends and backslashes are written as escapes, which keeps the comment on a single line of
  // the ini text.
  EXPECT_EQ(RavGDPTestValue(&ini, "COMMON", "UserComment"), "a\\r\\nb\\\\c");
  EXPECT_EQ(RavGDPTestValue(&ini, "COMMON", "UserCommentMode"), "SET");
  EXPECT_EQ(RavGDPTestValue(&ini, "COMMON", "LOCK"), "<missing>");
  EXPECT_EQ(RavGDPTestValue(&ini, "SOFTWARE", "Ver"), "<missing>");
  RavGDevelopParam back;
  ASSERT_EQ(ReadFromText(&back, TextOf(p)), 0);
  EXPECT_STREQ(back.UserComment, "a\r\nb\\c");
  EXPECT_EQ(back.PresetCategoryMask, 0x2);
  // The mask limits the comparison because a first pass through the text may change the sets, as
  // RoundTripsEveryForm notes.
  EXPECT_EQ(back.Compare(p) & 0xff000007u, 0u);  // the header and appendix

  // Failures before the header is stored leave it as it was; a path that
  // does not parse fails after it.
  struct Case {
    const char* text;
    int16_t status;
    int32_t mark;
  };
  // All cases fail with the same status, so the mark tells them apart: it is 5 beforehand, and 0
  // in the text of the last case. Still 5 means the header was not touched; 0 means it had been
  // stored before the empty path failed.
  const Case cases[] = {
      {"[COMMON]\r\nUSER_ORIENTATION=TOPLEFT_TO_TOPRIGHT\r\nUSER_MARK=0\r\n", -25002, 5},
      {"[COMMON]\r\nRAW=TRUE\r\nUSER_ORIENTATION=UPSIDE\r\nUSER_MARK=0\r\n", -25002, 5},
      {"[COMMON]\r\nRAW=TRUE\r\nUSER_ORIENTATION=TOPLEFT_TO_TOPRIGHT\r\n", -25002, 5},
      {"[APPENDIX]\r\nFNO=2\r\n", -25002, 5},
      {"[COMMON]\r\nRAW=TRUE\r\nUSER_ORIENTATION=TOPLEFT_TO_TOPRIGHT\r\nUSER_MARK=0\r\n"
       "[PATHSPEC]\r\nSrcPathSpecA=\r\n",
       -25002, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RavGDevelopParam q;
    q.USER_MARK = 5;
    EXPECT_EQ(ReadFromText(&q, c.text), c.status);
    EXPECT_EQ(q.USER_MARK, c.mark);
  }

  // No APPENDIX: zeros; "FNO" -2 stores 0.
  RavGDevelopParam a;
  // Set beforehand, so that the comparison below proves the read clears old appendix values and
  // does not merely leave them alone.
  a.Appendix.SetISO(100);
  ASSERT_EQ(ReadFromText(&a, kCommon), 0);
  EXPECT_TRUE(a.Appendix.IsEqual(RavGDevelopParamAppendix()));
  ASSERT_EQ(ReadFromText(&a, kCommon + "[APPENDIX]\r\nFNO=-2\r\nISOASA=200\r\n"), 0);
  double v = 0;
  // The stored 0 counts as no aperture, so the getter fails, while the ISO speed from the same
  // section remains usable.
  EXPECT_EQ(a.Appendix.GetFNumber(&v), -1);
  EXPECT_EQ(a.Appendix.GetISO(&v), 0);
}

// A text's estimate sections give the parameter its light-source estimate;
// a text without them, or with a broken one, leaves it without.
TEST(RavGDevelopParamText, LightSourceEstimate) {
  // The counts have to fit what follows: NUM=1 goes with the single section Element00, and
  // IlluminantNum=1 with the single key Illuminant000.
  const std::string estimate =
      "[AWBEstimate]\r\nNUM=1\r\nACntMin=4\r\n"
      "[AWBEstimateElement00]\r\nBv=7.5\r\nIlluminantNum=1\r\n"
      "Illuminant000=2,5000,5500,0.003,0.006,4500,0.002\r\n";
  RavGDevelopParam p;
  ASSERT_EQ(ReadFromText(&p, kCommon + estimate), 0);
  ASSERT_TRUE(p.AWBEstimate);
  EXPECT_EQ(p.AWBEstimate->GetElementCount(), 1);
  EXPECT_EQ(p.AWBEstimate->m_ACntMin, 4);
  // The same object is read again on purpose: the estimate from the first text must not survive a
  // text without one.
  ASSERT_EQ(ReadFromText(&p, kCommon), 0);
  EXPECT_FALSE(p.AWBEstimate);
  // A broken estimate costs only the estimate; the read as a whole still returns 0.
  ASSERT_EQ(ReadFromText(&p, kCommon + "[AWBEstimate]\r\nNUM=65\r\n"), 0);
  EXPECT_FALSE(p.AWBEstimate);
}

TEST(RavGDevelopParamText, CategoryMaskUpgrade) {
  struct Case {
    const char* ver;
    int32_t mask;
    int16_t status;
  };
  const Case cases[] = {
      {"2.5.0.0", 0x1881ffe, 0}, {"3.0.7.0", 0x1001ffe, 0}, {"3 . 0\t. 6 .. 1", 0x1881ffe, 0},
      {"0.4.0.0", 0x1001ffe, 0}, {"2.5", 0x1001ffe, -1},    {"2.5.0.0%", 0x1881ffe, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ver);
    RavZIniFileIO ini;
    RavGDPTestReadText(&ini, std::string("[SOFTWARE]\r\nVer=") + c.ver + "\r\n");
    RavGDevelopParam p;
    p.PresetCategoryMask = 0x1001ffe;
    EXPECT_EQ(p.UpgradePresetCategoryMask(&ini), c.status);
    EXPECT_EQ(p.PresetCategoryMask, c.mask);
  }
  // Read through the text: the upgrade runs for raw parameters.
  RavGDevelopParam p;
  ASSERT_EQ(ReadFromText(&p, kCommon +
                                 "PresetCategoryMask=BRIGHTNESS,WB,TONE,SAT,SHARP_NR,DEVELOP,LENS,ROTAFFIN,CL,FCC,"
                                 "UTONE,BR_ADJUST,WB_ADJUST\r\n[SOFTWARE]\r\nVer=2.5.0.0\r\n"),
            0);
  EXPECT_EQ(p.PresetCategoryMask, 0x1881ffe);
  // "UNKNOWN" stands for every bit.
  EXPECT_EQ(ReadFromText(&p, kCommon + "PresetCategoryMask=WB,UNKNOWN\r\n"), 0);
  EXPECT_EQ(p.PresetCategoryMask, -1);
}

TEST(RavGDevelopParamText, Escaping) {
  EXPECT_STREQ(RavGDevelopParam::UnescapeText("a\\r\\nb"), "a\r\nb");
  // An escape without a meaning of its own loses the backslash and keeps the letter, so \q becomes
  // q. A lone \n gives a bare line feed with no carriage return added.
  EXPECT_STREQ(RavGDevelopParam::UnescapeText("a\\nb\\q\\\\"), "a\r\nbq\\");
  // A backslash at the end has nothing after it: kept, nothing read past.
  EXPECT_STREQ(RavGDevelopParam::UnescapeText("end\\"), "end\\");
  // Saved because the code page belongs to the process. The last expectation of this test runs
  // after it is restored and relies on it being UTF-8.
  const UINT before = RavPlatformGetAnsiCodePage();
  ASSERT_TRUE(RavPlatformSetAnsiCodePage(932));
  // A double-byte character whose second byte is a backslash is kept whole;
  // a lead byte at the very end stands alone.
  const char sjis[] = {'x', static_cast<char>(0x95), '\\', 'y', 0};
  EXPECT_STREQ(RavGDevelopParam::EscapeText(sjis), sjis);
  EXPECT_STREQ(RavGDevelopParam::UnescapeText(sjis), sjis);
  // Here the terminator follows the lead byte. Taking it for the second half would carry the scan
  // past the end of the string.
  const char trailing[] = {'x', static_cast<char>(0x95), 0};
  EXPECT_STREQ(RavGDevelopParam::EscapeText(trailing), trailing);
  EXPECT_STREQ(RavGDevelopParam::UnescapeText(trailing), trailing);
  RavPlatformSetAnsiCodePage(before);
  // In UTF-8 nothing is a lead byte: the backslash is escaped.
  EXPECT_STREQ(RavGDevelopParam::EscapeText(sjis), "x\x95\\\\y");
}

// --- Preprocessor -------------------------------------------------------------------------

class RavGDevelopParamPreprocess : public RavTestTempDirFixture {
 protected:
  int16_t Run(const std::string& text, std::string* out, RavZStringReplace* defines = nullptr) {
    const std::string file = tempFile("pre.kxd");
    // Written in binary, so the line feeds stay bare and the CR LF pairs in the results come from
    // Preprocess. The temporary stream closes at the end of this statement, so the file is
    // complete before it is opened again. The include tests rely on its name, pre.kxd.
    std::ofstream(file, std::ios::binary) << text;
    RavZStorageMemoryWrite sink;
    RavZStringReplace own;
    if (!defines) {
      RavGDevelopParam::BuildParamFileDefines(&own);
      defines = &own;
    }
    const int16_t st = RavGDevelopParam::Preprocess(PathOf(file), &sink, defines, nullptr);
    // Taken over even after a failure, so a test can see what was written before the stop.
    out->assign(static_cast<size_t>(sink.GetSize()), '\0');
    sink.Seek(0, RAVZ_SEEK_SET);
    LONG n = sink.GetSize();
    sink.Read(out->data(), n);
    return st;
  }
};

TEST_F(RavGDevelopParamPreprocess, Directives) {
  struct Case {
    const char* what;
    std::string text;
    int16_t status;
    std::string out;
  };
  // Without a host VER10 is defined and VER40 is not, and names are case-sensitive. A second
  // #ifdef replaces the state of the first, so "y" appears although NONE is undefined. Blanks
  // before #ifdef make it ordinary text, which is copied and switches nothing off. In "%X%%X%"
  // only the first pair is replaced, giving "1%X%"; in "%%X%" the first pair is the empty "%%", so
  // the line stays as it is.
  const Case cases[] = {
      {"defines without a host", "#ifdef=VER10\na\n#endif\n#ifdef=VER40\nb\n#endif\n#ifdef=JAPANESE\nc\n#else\nd\n"
                                 "#endif\n#ifdef=japanese\ne\n#endif\n",
       0, "a\r\nc\r\n"},
      {"no nesting", "#ifdef=NONE\n#ifdef=JAPANESE\nx\n#endif\ny\n#endif\nz\n", 0, "x\r\ny\r\nz\r\n"},
      {"comments and blanks", "; whole\nTitle=a;b\n   \n  #ifdef=NONE\n\tk = v \n", 0,
       "Title=a\r\n#ifdef=NONE\r\nk = v\r\n"},
      {"first pair only", "#define=X,1\nv=%X%%X%\nw=%%X%\nu=%Y%\n", 0, "v=1%X%\r\nw=%%X%\r\nu=%Y%\r\n"},
      {"define with a leading comma", "#define=,A\n#ifdef=,A\nyes\n#endif\n", 0, "yes\r\n"},
      {"define and undef", "#define= N , value of n \nn=%N%\n#undef=N\nm=%N%\n", 0,
       "n=value of n\r\nm=%N%\r\n"},
      {"unknown directive while active", "a\n#pragma=1\nb\n", -1, "a\r\n"},
      {"unknown directive while inactive", "#ifdef=NONE\n#pragma=1\n#endif\nb\n", 0, "b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    // An unknown directive ends the run at once, with "a" written and "b" not. In a part that is
    // switched off it is skipped like any other line.
    EXPECT_EQ(Run(c.text, &out), c.status);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(RavGDevelopParamPreprocess, IncludesAndVersions) {
  // The define inside the included file must still hold after the include returns, which the
  // #ifdef in the outer file checks. The bare name is found beside the including file.
  std::ofstream(tempFile("inc.kxd"), std::ios::binary) << "from include\n#define=INC,1\n";
  std::string out;
  EXPECT_EQ(Run("a\n#include=inc.kxd\n#ifdef=INC\nb\n#endif\n", &out), 0);
  EXPECT_EQ(out, "a\r\nfrom include\r\nb\r\n");
  // A file that includes itself, directly or through another, ends with -1.
  EXPECT_EQ(Run("x\n#include=pre.kxd\n", &out), -1);
  std::ofstream(tempFile("loop.kxd"), std::ios::binary) << "#include=pre.kxd\n";
  // Run rewrites pre.kxd with this line, so the circle goes from pre.kxd to loop.kxd and back.
  EXPECT_EQ(Run("#include=loop.kxd\n", &out), -1);
  EXPECT_EQ(Run("#include=missing.kxd\n", &out), -1);

  const struct {
    int32_t version;
    const char* define;
  } versions[] = {{10, "VER10"}, {15, "VER20"}, {30, "VER30"}, {40, "VER40"}, {45, "VER40"}};
  for (const auto& v : versions) {
    RavGDPTestHost host(v.version);
    RavZStringReplace d;
    RavGDevelopParam::BuildParamFileDefines(&d);
    EXPECT_NE(d.Find(v.define), nullptr) << v.version;
  }
}

}  // namespace

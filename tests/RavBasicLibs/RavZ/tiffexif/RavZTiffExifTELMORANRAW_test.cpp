// The engine's raw container: its three files and the white-balance log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RavZ/tiffexif/RavZTiffExifTELMORANRAW.h"
#include "support/kvr_builder.h"

namespace {

// A storage that owns a copy of its bytes (for the object's sources).
class OwnedStorage : public RavZStorageMemBrowse {
 public:
  // The base is constructed before m_bytes, so it starts without data and is attached in the body,
  // once the member holds the bytes it is to point at.
  explicit OwnedStorage(std::string bytes)
      : RavZStorageMemBrowse(nullptr, 0), m_bytes(std::move(bytes)) {
    Attach(m_bytes.data(), static_cast<LONG>(m_bytes.size()));
  }

 private:
  std::string m_bytes;
};

RavZObjContainer<RavZStorage> Source(const std::string& bytes) {
  return RavZObjContainer<RavZStorage>(new OwnedStorage(bytes));
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
// parse it still formats whatever the log object holds.
std::string Summary(const std::string& log) {
  RavZTiffExifTELMORANAWBLog parsed;
  RavZStorageMemBrowse storage(log.data(), static_cast<LONG>(log.size()));
  EXPECT_EQ(parsed.Parse(&storage), 0);
  RavZString text;
  parsed.FormatSummary(text);
  return static_cast<const char*>(text);
}

// The explicit length 8 keeps the zero bytes, at which a plain C string would end. The header is
// two big-endian words, 4 and 2, and 16 bytes follow: two for each of the 4 x 2 pixels.
const std::string kRaw = std::string("\0\0\0\x04\0\0\0\x02", 8) + std::string(16, '\x01');

}  // namespace

TEST(TelmoranContainer, RawFileAloneAndShortFile) {
  RavZTiffExifTELMORANRAW raw;
  RavZStorageMemBrowse storage(kRaw.data(), static_cast<LONG>(kRaw.size()));
  ASSERT_EQ(raw.Read(&storage), 0);
  // Reading stops right after the 8-byte header and leaves the pixel data unread.
  EXPECT_EQ(storage.GetPosition(), 8);
  RavZString model;
  ASSERT_EQ(raw.GetModel(model, 0), 0);
  EXPECT_STREQ(static_cast<const char*>(model), "DSC-W310 Test01");
  EXPECT_EQ(raw.GetExifIFDCount(), 1);
  EXPECT_EQ(raw.GetExifTag(nullptr, 0, 37510, nullptr), -1);
  int32_t w = 0, h = 0;
  raw.GetImageSize(&w, &h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(raw.GetClassType(), 140);
  EXPECT_STREQ(raw.GetClassTypeName(), "UNKNOWN");
  // Without a log there are no ratios to give, and null outputs are accepted.
  EXPECT_EQ(raw.GetWBRatios(nullptr, nullptr), -1);

  RavZTiffExifTELMORANRAW shortFile;
  // Seven bytes are one short of the header.
  RavZStorageMemBrowse cut(kRaw.data(), 7);
  EXPECT_NE(shortFile.Read(&cut), 0);
}

TEST(TelmoranContainer, JpegAndLogSources) {
  KvrBuilderOptions options;
  options.app1Wrapper = true;
  const std::vector<uint8_t> jpeg = KvrBuilder(options).Build();
  const RavZObjContainer<RavZStorage> jpegSource = Source(std::string(jpeg.begin(), jpeg.end()));
  jpegSource->Seek(100, RAVZ_SEEK_SET);  // Read starts the JPEG from its beginning
  // The line before the start marker must be passed over without failing the parse.
  const RavZObjContainer<RavZStorage> logSource =
      Source("noise\n--TELMORAN-AWB--LOG_START\n[CALC]\nWBINSPECTION=1.5,0.75\n");
  RavZTiffExifTELMORANRAW raw;
  // The sources are set before Read, which then takes the make from the JPEG and the user comment
  // from the log.
  ASSERT_EQ(raw.SetSourceFiles(&jpegSource, &logSource), 0);
  RavZStorageMemBrowse storage(kRaw.data(), static_cast<LONG>(kRaw.size()));
  ASSERT_EQ(raw.Read(&storage), 0);
  RavZString text;
  ASSERT_EQ(raw.GetMake(text, 0), 0);
  EXPECT_STREQ(static_cast<const char*>(text), "KORVEL");
  ASSERT_EQ(raw.GetModel(text, 0), 0);
  EXPECT_STREQ(static_cast<const char*>(text), "DSC-W310 Test01");
  EXPECT_EQ(raw.GetUserComment(text), 1);
  EXPECT_STREQ(static_cast<const char*>(text), " Ispt=1.500,0.750");
  double a = 0, b = 0;
  ASSERT_EQ(raw.GetWBRatios(&a, &b), 0);
  EXPECT_EQ(a, 1.5);
  std::unique_ptr<RavZTiffExif> copy(raw.Dup());
  // The cast relies on Dup returning the derived class; the copy must carry the parsed log as
  // well, here the first of the two ratios.
  EXPECT_EQ(static_cast<RavZTiffExifTELMORANRAW*>(copy.get())->GetLog().m_doubles1[5], 1.5);
}

TEST(TelmoranLog, SummaryParts) {
  // The marker is in lower case here and in upper case in the other tests, so its match must
  // ignore case.
  const std::string start = "--telmoran-awb--log_start\n";
  EXPECT_EQ(Summary(start + "[SCAN]\nBV=3.5\nBVFLASH=101\n"), " Bv= 3.50 Flash=Storobed");
  EXPECT_EQ(Summary(start + "[SCAN]\nBV=3.5\n"), " Bv= 3.50 Flash=Unknown");
  // A flash value of 101 or none at all prints a word, while 2.25 prints as a number. Values are
  // padded to five characters: 3.5 gives " 3.50" and -1 gives "-1.00".
  EXPECT_EQ(Summary(start + "[SCAN]\nBV=-1\nBVFLASH=2.25\n"), " Bv=-1.00 BvFlash= 2.25\n");
  // Three version numbers where four are needed leave the whole part out.
  EXPECT_EQ(Summary(start + "[VER]\nVER=1,2,3\n"), "");
  EXPECT_EQ(Summary(start + "[VER]\nVER=1,2,3,4\nCAMERA_SERIAL=X9\n[SCAN]\nKIND=1\nVER=2\nBDN=3\nSTEP=4,5\nAP=6\n"
                            "RESULT=0\nETIME=7\n"),
            "Ver=1.2.3.4 SN=X9 Scan=1(2),3,4,5,6-0(7ms)");

  RavZTiffExifTELMORANAWBLog log;
  const std::string dynamic = start +
                              "[DYNAMIC_CC]\nBRIGHTNESS=2\nFACTDYNAMIC=0.5\nWBADJUST=1,1\nMatrixR=1,2,3\n"
                              "MatrixG=4,5,6\nMatrixB=7,8,9\n";
  RavZStorageMemBrowse storage(dynamic.data(), static_cast<LONG>(dynamic.size()));
  ASSERT_EQ(log.Parse(&storage), 0);
  // Each matrix line fills one component across the three vectors: MatrixR gives the x values 1,
  // 2, 3, so the first vector is (1, 4, 7). The summary prints the diagonal 1, 5, 9.
  EXPECT_EQ(log.m_vectors[0].x, 1);
  EXPECT_EQ(log.m_vectors[0].y, 4);
  EXPECT_EQ(log.m_vectors[0].z, 7);
  EXPECT_EQ(log.m_vectors[2].z, 9);
  RavZString text;
  log.FormatSummary(text);
  EXPECT_STREQ(static_cast<const char*>(text), " DCCM=2.00,0.50,(1.00,1.00),(1.00,5.00,9.00)");

  const std::string noStart = "[SCAN]\nBV=1\n";
  RavZStorageMemBrowse none(noStart.data(), static_cast<LONG>(noStart.size()));
  // A log without the start marker fails before anything is stored, so the brightness of 2 from
  // the earlier parse remains.
  EXPECT_EQ(log.Parse(&none), -1);
  EXPECT_EQ(log.m_doubles3[0], 2.0);  // kept
}

TEST(TelmoranLog, HardScanGridRowsAndSpareRows) {
  const std::string start = "--TELMORAN-AWB--LOG_START\n[PROAWB]\nBLOCKWH=2,4\n";
  std::string rows;
  for (int r = 0; r < 4; ++r) {
    // Leaves row 3 out so that the spare line has a gap to fill.
    if (r == 3) continue;
    // Each row holds two points of five values, the first in decimal and the second in
    // hexadecimal, so "a" in the first row is read as 10 at point 1.
    rows += "BLOCKLINE0" + std::to_string(r) + "=1,2,3,4,5,a,b,c,d,e\n";
  }
  const std::string spare = start + rows + "SPARELINE03=0,0,0,0,0,f,f,f,f,ff\n";
  RavZTiffExifTELMORANAWBLog log;
  RavZStorageMemBrowse storage(spare.data(), static_cast<LONG>(spare.size()));
  ASSERT_EQ(log.Parse(&storage), 0);
  ASSERT_NE(log.GetPoints(), nullptr);
  EXPECT_EQ(log.m_points.GetValidCount(), 8);
  // Point 7 is row 3, column 1 (3 * 2 + 1), whose last value comes from "ff" on the spare line.
  EXPECT_EQ(log.m_points[7].values[4], 255);
  EXPECT_EQ(log.m_points[1].values[0], 10);
  RavZString text;
  log.FormatSummary(text);
  EXPECT_STREQ(static_cast<const char*>(text), " HScn=2,4");

  // With row 3 missing and no spare for it the grid is incomplete, and nothing is printed.
  EXPECT_EQ(Summary(start + rows), "");
  // A grid larger than its text could fill is not allocated.
  EXPECT_EQ(Summary("--TELMORAN-AWB--LOG_START\n[PROAWB]\nBLOCKWH=100000,100000\n"), "");
}

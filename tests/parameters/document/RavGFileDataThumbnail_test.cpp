// Developed thumbnails: the file (a 4:4:4 JPEG and the 64-byte tag), the
// statuses of writing and reading, the tag check and the key.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZTime.h"
#include "document_test_support.h"
#include "parameters/document/RavGThumbnailTag.h"

namespace {

// Follows a developed thumbnail from the image held by a document to a file and back. Writing puts
// out a JPEG with a 64-byte tag behind it; the tests read the JPEG header with libjpeg, compare
// the tag byte by byte and run the tag check on files built in memory. Reading accepts a file only
// if its tag agrees with the engine version, the raw file's time and, where asked for, the
// parameter key. The fixture sets the time zone to UTC, because the tag holds the time as digits.
struct JpegFacts {
  int width = 0, height = 0, components = 0;
  int sampling[3][2] = {};
};

bool ReadJpegFacts(const DocBytes& bytes, JpegFacts* out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  // The standard error manager ends the process on a fatal error, so pass only bytes expected to
  // be a JPEG.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  // libjpeg reads straight from the vector, which must outlive cinfo. Only the header is read, so
  // the tag behind the image does no harm.
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  const bool ok = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
  if (ok) {
    out->width = static_cast<int>(cinfo.image_width);
    out->height = static_cast<int>(cinfo.image_height);
    out->components = cinfo.num_components;
    // Bounded by 3 as well, the number of rows in sampling.
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
      out->sampling[c][0] = cinfo.comp_info[c].h_samp_factor;
      out->sampling[c][1] = cinfo.comp_info[c].v_samp_factor;
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return ok;
}

class DocThumbnail : public DocumentTest {
 protected:
  void SetUp() override {
    DocumentTest::SetUp();
    const char* tz = getenv("TZ");
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    // m_hadTz keeps an unset TZ apart from an empty one, so TearDown can restore either.
    m_savedTz = tz ? tz : "";
    m_hadTz = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed variable here; TearDown needs the same call after
    // restoring it.
    tzset();
  }
  void TearDown() override {
    if (m_hadTz) {
      setenv("TZ", m_savedTz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    DocumentTest::TearDown();
  }
  // A document over IMG.kvr holding a developed 40 x 30 image.
  std::unique_ptr<RavGFileData> WithImage() {
    auto doc = Document({Kvr("IMG.kvr")});
    // Makes the document load its parameter before it is given an image. EXPECT, since the
    // function returns a value.
    EXPECT_NE(doc->GetCurrentDevelopParam(), nullptr);
    doc->m_DevelopedImage.SetObject(DocGradientImage(40, 30));
    return doc;
  }
  // Scheme 1 lies beside the raw file without its extension, scheme 3 in the subfolder under the
  // full name, and others add their number: 4 gives IMG.kvr.4.kxi.
  std::string Thumb(int32_t scheme) const {
    if (scheme == 1) return Path("IMG.kxi");
    if (scheme == 3) return Path("TELMORAN_QV/IMG.kvr.kxi");
    return Path("TELMORAN_QV/IMG.kvr." + std::to_string(scheme) + ".kxi");
  }
  std::string m_savedTz;
  bool m_hadTz = false;
};

TEST_F(DocThumbnail, WrittenFileIsAFourFourFourJpegAndTheTag) {
  auto doc = WithImage();
  RavZObjContainer<RavGDevelopParamCacheKey> keyRecord;
  ASSERT_EQ(doc->GetDevelopParamCacheKey(&keyRecord, false), 0);
  const RavZCacheManKey key = keyRecord->GetKey(true);
  ASSERT_EQ(doc->WriteDevelopedThumbnail(false, false, nullptr), 0);
  // A successful write releases the image.
  EXPECT_FALSE(doc->m_DevelopedImage);
  const DocBytes file = DocReadFile(Thumb(4));
  ASSERT_GT(file.size(), 64u);
  JpegFacts facts;
  ASSERT_TRUE(ReadJpegFacts(file, &facts));
  EXPECT_EQ(facts.width, 40);
  EXPECT_EQ(facts.height, 30);
  ASSERT_EQ(facts.components, 3);
  // Equal factors of 1 for all three components mean that no colour is subsampled, which is 4:4:4.
  for (const auto& s : facts.sampling) {
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[1], 1);
  }

  int32_t fileTime = 0;
  doc->GetMainFileTime(&fileTime, false);
  // Going through uint32_t keeps a time beyond the signed 32-bit range from turning negative.
  const std::time_t t = static_cast<std::time_t>(static_cast<uint32_t>(fileTime));
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", std::gmtime(&t));
  const std::string keyText(static_cast<const char*>(key.GetString()));
  ASSERT_EQ(keyText.size(), 13u);
  std::string expected = "TELMORAN THUMBNAIL ";
  // The lengths are given because the text holds zero bytes, at which a plain C string would end.
  expected += std::string("40\0\0\0\0\0", 7);
  expected += std::string("\x03\0\0", 3);
  // The 13 key characters are split around the 14 time digits: 3 at offset 29, the time at 32, the
  // other 10 at 46. The last 8 characters are the tag's length in hex, 0x40 = 64, so the sum is 19
  // + 7 + 3 + 3 + 14 + 10 + 8 = 64.
  expected += keyText.substr(0, 3) + stamp + keyText.substr(3) + "00000040";
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(std::string(file.end() - 64, file.end()), expected);

  // The file reads back as the image.
  RavZObjContainer<RavZTccb> image;
  ASSERT_EQ(doc->ReadDevelopedThumbnail(&image, nullptr), 0);
  ASSERT_TRUE(image);
  // Only the size is compared, as JPEG does not keep exact pixel values.
  EXPECT_EQ(image->GetValidRect(), RavZRect(0, 0, 40, 30));
}

TEST_F(DocThumbnail, WriteStatuses) {
  auto doc = Document({Kvr("IMG.kvr")});
  ASSERT_NE(doc->GetCurrentDevelopParam(), nullptr);
  // Status 1: there is no image to write.
  EXPECT_EQ(doc->WriteDevelopedThumbnail(false, false, nullptr), 1);
  EXPECT_FALSE(DocFileExists(Thumb(4)));
  doc->m_DevelopedImage.SetObject(DocGradientImage(16, 12));
  ASSERT_EQ(doc->WriteDevelopedThumbnail(false, false, nullptr), 0);
  const DocBytes first = DocReadFile(Thumb(4));
  // Another width, so that an overwritten file would surely differ from the first.
  doc->m_DevelopedImage.SetObject(DocGradientImage(20, 12));
  EXPECT_EQ(doc->WriteDevelopedThumbnail(false, false, nullptr), 2);
  EXPECT_EQ(DocReadFile(Thumb(4)), first);
  // The second flag allows overwriting. No new image was set, so the refused write above must have
  // kept its image.
  EXPECT_EQ(doc->WriteDevelopedThumbnail(false, true, nullptr), 0);
  EXPECT_NE(DocReadFile(Thumb(4)), first);
  // A settled copy, and a parameter generation this engine refuses.
  RavGFileData copy(*doc);
  copy.CopyFrom(*doc);
  // The copy gets an image of its own, so that a missing one cannot be the reason for the refusal.
  copy.m_DevelopedImage.SetObject(DocGradientImage(8, 8));
  EXPECT_EQ(copy.WriteDevelopedThumbnail(false, true, nullptr), 3);
  UseVersion(30);  // the parameter is of generation 3
  doc->m_DevelopedImage.SetObject(DocGradientImage(8, 8));
  EXPECT_EQ(doc->WriteDevelopedThumbnail(false, true, nullptr), 3);
}

// A write that fails after the file was opened leaves no file behind: not
// a JPEG without its tag, nor a truncated earlier thumbnail.
TEST_F(DocThumbnail, FailedWriteLeavesNoFile) {
  auto doc = WithImage();
  ASSERT_EQ(doc->WriteDevelopedThumbnail(false, false, nullptr), 0);
  ASSERT_TRUE(DocFileExists(Thumb(4)));
  // Without the raw file's time the tag cannot be made.
  std::filesystem::remove(Path("IMG.kvr"));
  // Drops the time held by the document, so that none is left once the file is gone.
  doc->m_MainFileTime = -1;
  doc->m_DevelopedImage.SetObject(DocGradientImage(40, 30));
  // Overwriting is asked for, since the existing thumbnail would otherwise end the call with
  // status 2 before the tag matters.
  EXPECT_EQ(doc->WriteDevelopedThumbnail(false, true, nullptr), -1);
  EXPECT_FALSE(DocFileExists(Thumb(4)));
  EXPECT_TRUE(doc->m_DevelopedImage);  // kept for a later write
  EXPECT_EQ(doc->WriteDevelopedThumbnail(false, false, nullptr), -1);
  EXPECT_FALSE(DocFileExists(Thumb(4)));
}

// The tag check over a memory storage.
TEST_F(DocThumbnail, TagCheckStatuses) {
  const int32_t time = 1700000000;
  RavZCacheManKey key, other;
  key.AddInt32(5);
  other.AddInt32(6);
  // The check looks at the tag alone, so four bytes are enough for the JPEG part.
  const DocBytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  auto file = [&](int32_t paramId, const RavZCacheManKey* k) {
    RavGThumbnailTag tag;
    EXPECT_EQ(RavGMakeThumbnailTag(&tag, paramId, time, k), 0);
    DocBytes bytes = jpeg;
    const auto* t = reinterpret_cast<const uint8_t*>(&tag);
    bytes.insert(bytes.end(), t, t + sizeof(tag));
    return bytes;
  };
  auto check = [&](const DocBytes& bytes, int32_t fileTime, const RavZCacheManKey* k) {
    RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
    return RavGCheckThumbnailTag(&storage, fileTime, k);
  };
  DocBytes wrongLength = file(3, &key);
  // Turns the length "00000040" into "00000041".
  wrongLength.back() = '1';
  DocBytes badDigit = file(3, &key);
  badDigit[jpeg.size() + 36] = 'x';  // the month field
  const struct {
    const char* what;
    DocBytes bytes;
    int32_t fileTime;
    const RavZCacheManKey* key;
    int16_t status;
  } cases[] = {
      {"valid with key", file(3, &key), time, &key, 0},
      {"keyed tag, no key asked", file(3, &key), time, nullptr, 0},
      {"short file", DocBytes(63, '0'), time, nullptr, -1},
      {"plain JPEG", jpeg, time, nullptr, -1},
      {"length 41", wrongLength, time, nullptr, -1},
      {"time field", badDigit, time, nullptr, -1},
      {"other time", file(3, &key), time + 2, nullptr, -2},
      {"no time cached", file(3, &key), -1, nullptr, -2},
      {"key missing", file(3, nullptr), time, &key, -3},
      {"other key", file(3, &other), time, &key, -4},
  };
  // The status tells the reason: -1 for a malformed or refused tag, -2 for another time, even 2
  // seconds off, -3 for a tag without the key asked for, -4 for a different key. A key in the tag
  // is ignored when none is asked for.
  for (const auto& c : cases) EXPECT_EQ(check(c.bytes, c.fileTime, c.key), c.status) << c.what;

  // Generations: byte 3 from major version 4, byte 1 at 15 or from 3.
  const struct {
    int32_t version, paramId;
    int16_t status;
  } generations[] = {{30, 3, -1}, {40, 3, 0}, {15, 1, 0}, {10, 1, -1}, {10, 0, 0}, {30, 2, 0}, {15, 2, -1}};
  // Each higher id needs a later version: 3 fails at 30 and passes at 40, 2 fails at 15 and passes
  // at 30.
  for (const auto& g : generations) {
    UseVersion(g.version);
    EXPECT_EQ(check(file(g.paramId, nullptr), time, nullptr), g.status) << g.version << " " << g.paramId;
  }
  // Without an application object only id 0 passes. This comes last because it takes the fixture's
  // application away.
  RavGSetApplication(nullptr, false);
  EXPECT_EQ(check(file(1, nullptr), time, nullptr), -1);
  EXPECT_EQ(check(file(0, nullptr), time, nullptr), 0);
}

TEST_F(DocThumbnail, FailedReadsDeleteTheFile) {
  auto doc = WithImage();
  ASSERT_EQ(doc->WriteDevelopedThumbnail(false, false, nullptr), 0);
  // Kept in memory because each failed read deletes the file, which then has to be written anew.
  const DocBytes good = DocReadFile(Thumb(4));
  RavZObjContainer<RavZTccb> image;
  const struct {
    const char* what;
    DocBytes bytes;
    int16_t status;
  } cases[] = {{"short", DocBytes(good.begin(), good.begin() + 40), -1},
               {"JPEG without tag", DocBytes(good.begin(), good.end() - 64), -1}};
  for (const auto& c : cases) {
    m_dir.writeFile("TELMORAN_QV/IMG.kvr.4.kxi", c.bytes.data(), c.bytes.size());
    EXPECT_EQ(doc->ReadDevelopedThumbnail(&image, nullptr), c.status) << c.what;
    EXPECT_FALSE(DocFileExists(Thumb(4))) << c.what;
  }
  // A changed raw file time.
  m_dir.writeFile("TELMORAN_QV/IMG.kvr.4.kxi", good.data(), good.size());
  // Moves the document's cached time instead of touching the raw file; the tag then no longer
  // agrees.
  doc->m_MainFileTime += 5;
  EXPECT_EQ(doc->ReadDevelopedThumbnail(&image, nullptr), -2);
  EXPECT_FALSE(DocFileExists(Thumb(4)));
  // A cancelled read keeps the file.
  m_dir.writeFile("TELMORAN_QV/IMG.kvr.4.kxi", good.data(), good.size());
  RavZProgress cancelled;
  cancelled.SetCanceled();
  EXPECT_NE(doc->ReadDevelopedThumbnail(&image, &cancelled), 0);
  EXPECT_TRUE(DocFileExists(Thumb(4)));
}

TEST_F(DocThumbnail, ReaderFindsTheNewestSchemeAndRequiresTheKey) {
  // Version 5 with only a version-4 parameter: the scheme-4 thumbnail.
  auto doc = WithImage();
  ASSERT_EQ(doc->WriteDevelopedThumbnail(false, false, nullptr), 0);
  RavGDevelopParam four(*doc->GetCurrentDevelopParam());
  WriteParam("TELMORAN_QV/IMG.kvr.4.kxd", four);
  UseVersion(50);
  // A new document, opened after the version change and with the version-4 parameter file in
  // place.
  auto later = Document({Path("IMG.kvr")});
  RavZObjContainer<RavZTccb> image;
  EXPECT_EQ(later->ReadDevelopedThumbnail(&image, nullptr), 0);

  // A version-3 parameter file that replaced the default: the key is
  // required; a tag written without one gives -3.
  UseVersion(40);
  RavGDevelopParam replaced(four);
  replaced.REPLACEDEFAULT = true;
  WriteParam("TELMORAN_QV/IMG.kvr.kxd", replaced);
  auto keyed = WithImage();
  // Overwrites the thumbnail left by the first half of the test.
  ASSERT_EQ(keyed->WriteDevelopedThumbnail(false, true, nullptr), 0);
  EXPECT_EQ(keyed->ReadDevelopedThumbnail(&image, nullptr), 0);
  DocBytes bytes = DocReadFile(Thumb(4));
  const size_t tag = bytes.size() - 64;
  // Blanks both parts of the key, 3 bytes from 29 and 10 from 46. The time between them stays
  // valid, so the missing key alone causes the -3.
  for (size_t i = 29; i < 32; ++i) bytes[tag + i] = 0;
  for (size_t i = 46; i < 56; ++i) bytes[tag + i] = 0;
  m_dir.writeFile("TELMORAN_QV/IMG.kvr.4.kxi", bytes.data(), bytes.size());
  EXPECT_EQ(keyed->ReadDevelopedThumbnail(&image, nullptr), -3);
}

TEST_F(DocThumbnail, KeyFollowsTheLookNotTheSharpness) {
  auto doc = Document({Kvr("IMG.kvr")});
  const RavGDevelopParam* p = doc->GetCurrentDevelopParam();
  ASSERT_NE(p, nullptr);
  auto keyOf = [&](const RavGDevelopParam& q) {
    doc->SetDevelopParam(&q, false);
    RavZObjContainer<RavGDevelopParamCacheKey> k;
    EXPECT_EQ(doc->GetDevelopParamCacheKey(&k, false), 0);
    return k->GetKey(true);
  };
  // A copy, because p points at the document's own parameter, which each keyOf call replaces.
  const RavGDevelopParam base(*p);
  const RavZCacheManKey k0 = keyOf(base);
  RavGDevelopParam sharp(base);
  // Picks a method other than the present one, whatever the default is.
  ASSERT_EQ(sharp.Sharp.SetMethod(sharp.Sharp.GetMethod() == 2 ? 3 : 2), 0);
  // Proves that the parameter did change, so the equal key below is no accident.
  ASSERT_NE(sharp.Compare(base), 0u);
  EXPECT_TRUE(keyOf(sharp).IsEqual(k0));
  // Starts from base again, so that tone is the only difference.
  RavGDevelopParam tone(base);
  ASSERT_EQ(tone.Tone.SetMethod(tone.Tone.GetMethod() == 1 ? 2 : 1), 0);
  EXPECT_FALSE(keyOf(tone).IsEqual(k0));
}

}  // namespace

// The ICC profile file cache and the internal working profile, read back
// with lcms2.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RavE/pipeline/RavEICCProfile.h"
#include "RavY/RavYPathSpecUtil.h"
#include "host/RavXcmsProfile.h"
#include "platform/rav_path.h"
#include "support/RavTestTempDir.h"

namespace {

using ProfileBytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty vector, which then fails the comparison with the
// expected bytes.
ProfileBytes ReadProfileFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return ProfileBytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ProfilePosixOf(const RavYPathSpecA& p) {
  std::string s;
  RavPlatformToPosixPath(p.GetPathA(), &s);
  return s;
}

// Copies the bytes out; the result is empty when there is no profile or no data, so the tests
// assert on that first.
ProfileBytes InternalProfileBytes() {
  RavXcmsProfile* p = RavEGetInternalICCProfile();
  if (!p || !p->GetData()) return {};
  return ProfileBytes(p->GetData()->GetBytes(), p->GetData()->GetBytes() + p->GetData()->GetByteCount());
}

// Each test writes into a folder of its own and leaves the cache empty.
class ICCProfileCacheTest : public RavTestTempDirFixture {
 protected:
  void SetUp() override {
    RavYPathSpecDirA dir;
    ASSERT_EQ(dir.SetPath(tempPath().c_str()), 0);
    ASSERT_EQ(RavESetICCProfileFolder(&dir), 0);
  }
  // The files go while their folder is still selected, and only then is the folder released.
  void TearDown() override {
    RavEDeleteICCProfileFiles();
    RavEReleaseICCProfileFolder();
  }
};

TEST_F(ICCProfileCacheTest, OneFilePerBlockRewrittenWhenGone) {
  const ProfileBytes block = InternalProfileBytes();
  ASSERT_FALSE(block.empty());
  RavYPathSpecA a, b;
  ASSERT_EQ(RavEMakeUpICCProfileFile(block.data(), int32_t(block.size()), &a), 0);
  ASSERT_EQ(RavEMakeUpICCProfileFile(block.data(), int32_t(block.size()), &b), 0);
  // Equal bytes lead to the same path and a single list entry, so the second call adds no file.
  EXPECT_STREQ(a.GetPathA(), b.GetPathA());
  EXPECT_EQ(RavEGetICCProfileFileCount(), 1);
  const std::string file = ProfilePosixOf(a);
  EXPECT_EQ(file.substr(0, tempPath().size()), tempPath());
  EXPECT_EQ(file.size(), tempPath().size() + 1 + 13 + 8);  // "/KEY@RAV.icc"
  EXPECT_EQ(file.substr(file.size() - 8), "@RAV.icc");
  EXPECT_EQ(ReadProfileFile(file), block);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file-type bits; what stays is read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // lcms2 opens the cached file.
  cmsHPROFILE h = cmsOpenProfileFromFile(file.c_str(), "r");
  EXPECT_NE(h, nullptr);
  if (h) cmsCloseProfile(h);
  // A file deleted by hand is written again by the next call.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // Being listed depends on the file still existing, not just on an earlier call having made it.
  EXPECT_FALSE(RavEIsICCProfileFileListed(a));
  ASSERT_EQ(RavEMakeUpICCProfileFile(block.data(), int32_t(block.size()), &b), 0);
  EXPECT_EQ(ReadProfileFile(file), block);
  // The rewritten file takes the place of the old entry, so the count stays at 1.
  EXPECT_EQ(RavEGetICCProfileFileCount(), 1);
}

TEST_F(ICCProfileCacheTest, TailBytesNameTheFile) {
  // Blocks of 4, 5, 6 and 7 bytes that differ only in their last one to
  // three bytes get different names.
  std::vector<std::string> names;
  const ProfileBytes base = {1, 2, 3, 4, 5, 6, 7};
  // Lengths 5 to 7, each ending in 0 or 9, give six blocks with the same first four bytes; length
  // 5 gives 1 2 3 4 0 and 1 2 3 4 9. A name made from whole four-byte words alone would be the
  // same for all six.
  for (size_t n = 5; n <= 7; ++n) {
    for (uint8_t last : {uint8_t(0), uint8_t(9)}) {
      ProfileBytes b(base.begin(), base.begin() + long(n));
      b.back() = last;
      RavYPathSpecA p;
      ASSERT_EQ(RavEMakeUpICCProfileFile(b.data(), int32_t(b.size()), &p), 0);
      names.push_back(p.GetPathA());
    }
  }
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]) << i << " " << j;
  EXPECT_EQ(RavEGetICCProfileFileCount(), 6);
  // Deleting empties the list and removes the files.
  std::vector<std::string> files;
  // The POSIX paths are collected before the deletion, so each file can be looked for afterwards.
  for (const std::string& n : names) {
    std::string s;
    RavPlatformToPosixPath(n.c_str(), &s);
    files.push_back(s);
  }
  EXPECT_EQ(RavEDeleteICCProfileFiles(), 0);
  EXPECT_EQ(RavEGetICCProfileFileCount(), 0);
  for (const std::string& f : files) EXPECT_NE(::access(f.c_str(), F_OK), 0) << f;
}

TEST_F(ICCProfileCacheTest, RefusalsAndStaleLinks) {
  RavYPathSpecA p;
  const uint8_t one = 1;
  EXPECT_EQ(RavEMakeUpICCProfileFile(nullptr, 4, &p), -1);
  EXPECT_EQ(RavEMakeUpICCProfileFile(&one, 0, &p), -1);
  // A link standing where the file goes is replaced, its target untouched.
  const ProfileBytes block = {10, 20, 30, 40, 50};
  // This first file only serves to learn the path the cache gives this block; deleting it frees
  // that path for the link.
  ASSERT_EQ(RavEMakeUpICCProfileFile(block.data(), 5, &p), 0);
  const std::string file = ProfilePosixOf(p);
  ASSERT_EQ(RavEDeleteICCProfileFiles(), 0);
  const std::string target = m_tempDir.writeFile("target", "keep", 4);
  ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
  ASSERT_EQ(RavEMakeUpICCProfileFile(block.data(), 5, &p), 0);
  EXPECT_EQ(ReadProfileFile(file), block);
  // Reading the block back through the path would also succeed if the write had followed the link.
  // Only the target tells the two apart: it would then hold 10 20 30 40 50 instead of "keep".
  EXPECT_EQ(ReadProfileFile(target), (ProfileBytes{'k', 'e', 'e', 'p'}));
  // Without a folder nothing is written.
  RavEDeleteICCProfileFiles();
  RavEReleaseICCProfileFolder();
  EXPECT_EQ(RavEMakeUpICCProfileFile(block.data(), 5, &p), -1);
}

TEST(ICCProfileCache, PrivateFolderIsMadeOnceAndRemovedAfterItsFiles) {
  RavTestTempDir tmp;
  const char* old = std::getenv("TMPDIR");
  // Keeps a copy, because setenv may invalidate the string that getenv pointed to.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  ASSERT_EQ(RavESetICCProfileFolder(nullptr), 0);
  RavYPathSpecDirA folder;
  RavEGetICCProfileFolder(&folder);
  EXPECT_TRUE(folder.IsEmpty());  // nothing made before the first file
  const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
  RavYPathSpecA p;
  // The folder is made during this call, so TMPDIR must still point to the test's directory. The
  // status is checked only after the variable is restored, since a failing ASSERT returns at once.
  const int16_t made = RavEMakeUpICCProfileFile(block, 6, &p);
  // The saved text is empty both for an unset and for an empty variable, so the null pointer
  // decides which of the two to restore.
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_EQ(made, 0);
  RavEGetICCProfileFolder(&folder);
  std::string posix;
  ASSERT_TRUE(RavPlatformToPosixPath(folder.GetPath(), &posix));
  EXPECT_EQ(posix.substr(0, tmp.path().size()), tmp.path());
  struct stat st {};
  ASSERT_EQ(::stat(posix.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Made once: a second selection and a second file keep it.
  ASSERT_EQ(RavESetICCProfileFolder(nullptr), 0);
  // A different block forces a new file to be written. TMPDIR is already restored by now, so a
  // folder made a second time would not match the first.
  const uint8_t other[5] = {9, 8, 7, 6, 5};
  ASSERT_EQ(RavEMakeUpICCProfileFile(other, 5, &p), 0);
  RavYPathSpecDirA again;
  RavEGetICCProfileFolder(&again);
  EXPECT_TRUE(again.IsEqualDir(folder));
  // The shut-down's order: the files, then the folder.
  EXPECT_EQ(RavEDeleteICCProfileFiles(), 0);
  RavEReleaseICCProfileFolder();
  EXPECT_NE(::access(posix.c_str(), F_OK), 0);
}

TEST(InternalICCProfile, OpensInLcmsAsALinearWideGamutDisplayProfile) {
  const ProfileBytes bytes = InternalProfileBytes();
  ASSERT_FALSE(bytes.empty());
  // Both calls answer the same object, so callers share one profile and get no copy of their own.
  EXPECT_EQ(RavEGetInternalICCProfile(), RavEGetInternalICCProfile());
  cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(cmsGetColorSpace(h), cmsSigRgbData);
  EXPECT_EQ(cmsGetDeviceClass(h), cmsSigDisplayClass);
  EXPECT_TRUE(cmsIsMatrixShaper(h));
  char text[64] = {};
  cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
  EXPECT_STREQ(text, "TELMORAN Internal Use");
  for (cmsTagSignature sig : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    // The tag belongs to the open profile: it is not freed here and stays valid until the profile
    // is closed.
    auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(h, sig));
    ASSERT_NE(curve, nullptr);
    // A gamma of 1 means a linear curve. cmsEstimateGamma answers -1 when the curve doesn't fit a
    // single power within the given precision, so such a curve fails here too.
    EXPECT_NEAR(cmsEstimateGamma(curve, 0.001), 1.0, 1e-3);
  }
  // The colorants sum to D50; adapted back to D65 (Bradford) they are the
  // working primaries.
  const cmsTagSignature sigs[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  cmsCIEXYZ sum{0, 0, 0};
  // The x and y chromaticities of red, green and blue, in the same order as the tags above.
  const double primaries[3][2] = {{0.71, 0.28}, {0.07, 0.92}, {0.12, 0.02}};
  const cmsCIExyY d65xyY{0.3127, 0.329, 1.0};
  cmsCIEXYZ d65White;
  cmsxyY2XYZ(&d65White, &d65xyY);
  for (int k = 0; k < 3; ++k) {
    auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(h, sigs[k]));
    ASSERT_NE(xyz, nullptr);
    // The sum is taken before the adaptation, because the stored colorants are relative to D50 and
    // full red, green and blue together must give that white.
    sum.X += xyz->X;
    sum.Y += xyz->Y;
    sum.Z += xyz->Z;
    cmsCIEXYZ d65;
    cmsAdaptToIlluminant(&d65, cmsD50_XYZ(), &d65White, xyz);
    // Dividing by X + Y + Z removes the brightness and leaves the chromaticity: red in the ratio
    // 0.71 : 0.28 : 0.01 gives x 0.71 and y 0.28 at any scale.
    const double s = d65.X + d65.Y + d65.Z;
    EXPECT_NEAR(d65.X / s, primaries[k][0], 0.001) << k;
    EXPECT_NEAR(d65.Y / s, primaries[k][1], 0.001) << k;
  }
  // The tags store numbers in steps of 1/65536, about 0.000015, so rounding three colorants moves
  // a sum by at most about 0.000023, well within the 0.0001 allowed.
  EXPECT_NEAR(sum.X, cmsD50_XYZ()->X, 1e-4);
  EXPECT_NEAR(sum.Y, cmsD50_XYZ()->Y, 1e-4);
  EXPECT_NEAR(sum.Z, cmsD50_XYZ()->Z, 1e-4);
  cmsCloseProfile(h);
}

}  // namespace

// The application object and the parameter files of an image: file names,
// the lookup order of an image's parameter, the completion of what was read,
// the display transform and the object's members.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/pipeline/RavEICCProfile.h"
#include "RavGDPTestSupport.h"
#include "host/RavXcmsTransform.h"
#include "parameters/devparam/RavG.h"
#include "support/RavTestTempDir.h"

namespace {

// Every test here runs with a single develop type enabled, the one of the .kvr images, so the
// machine's own settings cannot change the outcome. The enables are shared state outside the
// fixture: SetUp saves them before overwriting them and TearDown puts them back for the tests that
// follow.
class RavGApplicationFiles : public RavTestTempDirFixture {
 protected:
  void SetUp() override {
    RavEGetDevelopTypeEnables(m_enables);
    uint8_t enables[kRavEDevelopTypeEnableCount] = {};
    // The enable argument counts from 1 and the array from 0, hence the minus 1.
    enables[RavEGetDevelopTypeEnableArgument(RAVE_DEVELOP_KVR) - 1] = 1;
    RavESetDevelopTypeEnables(enables);
  }
  void TearDown() override { RavESetDevelopTypeEnables(m_enables); }

  // Resolves a name inside the test's temp folder. The check is an EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  RavYPathSpecA Path(const std::string& name) const {
    RavYPathSpecA p;
    EXPECT_EQ(p.SetFileName(tempFile(name).c_str()), 0) << name;
    return p;
  }
  // Writes a parameter titled after the file it is written to.
  void Write(const std::string& name) const {
    // Names such as TELMORAN_QV/IMG.kvr.kxd need their subfolder first; for a folder that already
    // exists this does nothing.
    std::filesystem::create_directories(std::filesystem::path(tempFile(name)).parent_path());
    RavGDevelopParam p;
    p.SetTitle(name.c_str());
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(p.WriteFile(Path(name), false), 0);
  }
  // Tells which file was read by the title Write gave it. The title starts as "before", so an
  // empty result means the parameter was reset, not left alone. With a null app the free function
  // is used instead of the member.
  std::string TitleRead(RavG* app, uint8_t* usedDefaults, int16_t* status) const {
    RavGDevelopParam p;
    p.SetTitle("before");
    const RavYPathSpecA image = Path("IMG.kvr");
    *status = app ? app->ReadDevelopParam(&p, image, nullptr, nullptr, usedDefaults, true)
                  : RavGReadDevelopParam(&p, image, nullptr, nullptr, usedDefaults, true);
    return std::string(static_cast<const char*>(p.Title));
  }

  uint8_t m_enables[kRavEDevelopTypeEnableCount] = {};
};

std::string AppPathText(const RavYPathSpecA& p) { return std::string(p.GetPathA()); }

// The external form of a path text.
std::string AppExternal(const std::string& text) {
  // Expected texts take the same way through the path class as the actual ones, so a comparison is
  // not upset by a different spelling of the same path.
  RavYPathSpecA p;
  EXPECT_EQ(p.SetFileName(text.c_str()), 0) << text;
  return AppPathText(p);
}

TEST_F(RavGApplicationFiles, FileNames) {
  struct Case {
    const char* image;
    const char* expected;
  };
  // The extension of the parameter file depends on the image type; a .kxt name is already a
  // parameter file and stays as it is.
  const Case cases[] = {{"photo.kxt", "photo.kxt"},
                        {"IMG.kvr", "IMG.kxd"},
                        {"shot.png", "shot.kxo"},
                        {"shot.jpg", "shot.kxj"},
                        {"scan.tif", "scan.kxt"}};
  for (const Case& c : cases) {
    RavYPathSpecA out;
    ASSERT_EQ(RavGGetParamFilePath(&out, Path(c.image)), 0);
    EXPECT_EQ(AppPathText(out), AppExternal(tempFile(c.expected))) << c.image;
  }
  RavYPathSpecA out;
  // Version 4 puts its number into the name, version 3 has a name without one, and version 2 is
  // refused with a nonzero status.
  ASSERT_EQ(RavGGetVersionedParamFilePath(&out, Path("IMG.kvr"), nullptr, 4), 0);
  EXPECT_EQ(AppPathText(out), AppExternal(tempFile("TELMORAN_QV/IMG.kvr.4.kxd")));
  ASSERT_EQ(RavGGetVersionedParamFilePath(&out, Path("IMG.kvr"), nullptr, 3), 0);
  EXPECT_EQ(AppPathText(out), AppExternal(tempFile("TELMORAN_QV/IMG.kvr.kxd")));
  EXPECT_NE(RavGGetVersionedParamFilePath(&out, Path("IMG.kvr"), nullptr, 2), 0);
  ASSERT_EQ(RavGGetIndexFilePathOf(&out, Path("IMG.kvr")), 0);
  EXPECT_EQ(AppPathText(out), AppExternal(tempFile("IMG.kxi")));
  ASSERT_EQ(RavGGetIndexFilePath(&out, Path("IMG.kvr"), nullptr, 4), 0);
  EXPECT_EQ(AppPathText(out), AppExternal(tempFile("TELMORAN_QV/IMG.kvr.4.kxi")));

  // With the index cache: named by the path's key, in the folder of its last
  // character.
  RavGDPTestHost host(40);
  ASSERT_EQ(host.App().m_IndexCacheFolder.SetPath(tempFile("cache").c_str()), 0);
  RavGSetSwitch(RavGSwitch::IndexCache, true);
  // The status is kept and asserted only after the switch is off again; an ASSERT in between would
  // return early and leave the index cache on for later tests.
  const int16_t st = RavGGetIndexFilePath(&out, Path("IMG.kvr"), nullptr, 4);
  RavGSetSwitch(RavGSwitch::IndexCache, false);
  ASSERT_EQ(st, 0);
  const std::string key(static_cast<const char*>(Path("IMG.kvr").GetCacheManKey().GetString()));
  // The folder is what remains of the key from index 12 on; substr throws if the key is shorter
  // than 12 characters.
  EXPECT_EQ(AppPathText(out), AppExternal(tempFile("cache/" + key.substr(12) + "/" + key + ".kxi")));
}

TEST_F(RavGApplicationFiles, LookupOrder) {
  Write("TELMORAN_QV/IMG.kvr.4.kxd");
  Write("TELMORAN_QV/IMG.kvr.kxd");
  Write("IMG.kxd");
  // 9 and -5 differ from the values expected below, so a call that leaves its outputs unwritten is
  // noticed.
  uint8_t used = 9;
  int16_t status = -5;
  {
    RavGDPTestHost host(40);
    EXPECT_EQ(TitleRead(&host.App(), &used, &status), "TELMORAN_QV/IMG.kvr.4.kxd");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(used, 0);
    // Removing the file that won lets the next one in the order show.
    std::filesystem::remove(tempFile("TELMORAN_QV/IMG.kvr.4.kxd"));
    EXPECT_EQ(TitleRead(&host.App(), &used, &status), "TELMORAN_QV/IMG.kvr.kxd");
    // Version 2: the versioned files are not looked at.
    host.App().SetVersion(20);
    // IMG.kvr.kxd still exists here, so reading the plain file proves that the versioned one was
    // skipped, not absent.
    EXPECT_EQ(TitleRead(&host.App(), &used, &status), "IMG.kxd");
  }
  // Without an application object only the plain file is read.
  EXPECT_EQ(TitleRead(nullptr, &used, &status), "IMG.kxd");
  // While the reading switch is off nothing is read: the defaults.
  RavGSetSwitch(RavGSwitch::ParamFileReading, false);
  // IMG.kxd is still on disk, so the empty title comes from the switch alone.
  EXPECT_EQ(TitleRead(nullptr, &used, &status), "");
  RavGSetSwitch(RavGSwitch::ParamFileReading, true);
  EXPECT_EQ(used, 1);

  // Nothing found: a reset parameter that replaces the defaults.
  std::filesystem::remove(tempFile("IMG.kxd"));
  RavGDevelopParam p;
  p.SetTitle("before");
  used = 9;
  // Finding no file is not an error: the status is 0 and only the used-defaults flag tells.
  ASSERT_EQ(RavGReadDevelopParam(&p, Path("IMG.kvr"), nullptr, nullptr, &used, true), 0);
  EXPECT_TRUE(p.Title.IsEmpty());
  EXPECT_TRUE(p.REPLACEDEFAULT);
  EXPECT_EQ(used, 1);
}

TEST_F(RavGApplicationFiles, ReadParameterIsCompletedFromTheDefaults) {
  RavGDPTestHost host(30);
  RavG& app = host.App();
  RavGDevelopParamAppendix camera;
  camera.SetCameraName("K");
  RavGDevelopParam defaults;
  defaults.RAW = true;
  defaults.SetAppendix(&camera);
  defaults.SetTitle("default");
  ASSERT_TRUE(app.m_DefaultDP.AllocWithRetry(1, true, -1));
  // The array and its count are separate members, so both have to be set.
  app.m_DefaultDP[0] = defaults;
  app.m_DefaultDPCount = 1;

  // A file of an older version: tone records on base curve 2.
  RavGDevelopParam stored(defaults);
  // Starts as a copy of the defaults, appendix included; only the title and the two tone records
  // below differ.
  stored.SetTitle("stored");
  for (const auto& [method, gamma] : {std::pair<uint32_t, double>{12, 1.35}, {13, 0.2}}) {
    RavGDPTone tone(*stored.Tone.GetRecord(method));
    ASSERT_EQ(tone.Set(1.0, 0.5, gamma, 2, false, false), 0);
    tone.bSet = true;
    stored.Tone.SetRecord(method, &tone, false);
  }
  ASSERT_EQ(stored.WriteFile(Path("IMG.kxd"), false), 0);

  RavGDevelopParam p;
  uint8_t used = 9;
  ASSERT_EQ(app.ReadDevelopParam(&p, Path("IMG.kvr"), &camera, nullptr, &used, true), 0);
  EXPECT_EQ(used, 0);
  EXPECT_STREQ(p.Title, "stored");
  EXPECT_FALSE(p.REPLACEDEFAULT);  // a raw file's own parameter
  // Going from base curve 2 to 3 takes the gamma from 1.35 to 1.15, a factor of about 0.852. The
  // same factor would take 0.2 to 0.17, so that record keeps its gamma exactly, yet its base curve
  // still becomes 3.
  EXPECT_NEAR(p.Tone.GetRecord(12)->ContrastGamma, 1.15, 1e-12);
  EXPECT_EQ(p.Tone.GetRecord(12)->BaseCurve, 3);
  EXPECT_EQ(p.Tone.GetRecord(13)->ContrastGamma, 0.2);  // 0.17 is out of range
  EXPECT_EQ(p.Tone.GetRecord(13)->BaseCurve, 3);

  // Nothing to read: the default for the appendix.
  std::filesystem::remove(tempFile("IMG.kxd"));
  ASSERT_EQ(app.ReadDevelopParam(&p, Path("IMG.kvr"), &camera, nullptr, &used, true), 0);
  EXPECT_EQ(used, 1);
  // p still held "stored" from the read before, so this title shows that it was replaced.
  EXPECT_STREQ(p.Title, "default");
  EXPECT_TRUE(p.REPLACEDEFAULT);
}

TEST_F(RavGApplicationFiles, DisplayTransform) {
  RavGDPTestHost host(40);
  RavZObjContainer<RavXcmsTransform> container;
  // Starts filled, so that finding it empty afterwards proves the call cleared it.
  container.SetObject(new RavXcmsTransform());
  const char junk[4] = {0, 1, 2, 3};
  // No display profile: an empty container and 0.
  EXPECT_EQ(RavGMakeDisplayTransform(&container, junk, 4), 0);
  EXPECT_FALSE(container);

  const char* const adobePath = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  const char* const srgbPath = "/usr/share/color/icc/sRGB.icc";
  // The checks above have already run by now, and the profile folder is not yet set, so skipping
  // leaves nothing to undo.
  if (::access(adobePath, R_OK) != 0 || ::access(srgbPath, R_OK) != 0)
    GTEST_SKIP() << "the profiles of icc-profiles-free are not installed";
  RavYPathSpecDirA folder;
  ASSERT_EQ(folder.SetPath(tempFile("profiles").c_str()), 0);
  std::filesystem::create_directories(tempFile("profiles"));
  ASSERT_EQ(RavESetICCProfileFolder(&folder), 0);
  ASSERT_EQ(host.App().m_DisplayProfilePath.SetFileName(srgbPath), 0);
  std::ifstream f(adobePath, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> adobe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A profile that does not open gives no transform.
  EXPECT_NE(RavGMakeDisplayTransform(&container, junk, 4), 0);
  EXPECT_FALSE(container);
  ASSERT_EQ(RavGMakeDisplayTransform(&container, adobe.data(), static_cast<int32_t>(adobe.size())), 0);
  ASSERT_TRUE(container);

  // A 16-bit ramp through the transform equals lcms2's own transform of the
  // two profiles with the perceptual intent.
  std::vector<_RAVZPIXEL48> ramp(4096), out(ramp.size()), expected(ramp.size());
  for (size_t i = 0; i < ramp.size(); ++i) {
    // The first channel rises to 65520 and the second falls to 20490, both without wrapping; the
    // third wraps, first at i = 1772, where 65564 becomes 28.
    ramp[i].ch[0] = static_cast<uint16_t>(i * 16);
    ramp[i].ch[1] = static_cast<uint16_t>(65535 - i * 11);
    ramp[i].ch[2] = static_cast<uint16_t>((i * 37) & 0xFFFF);
  }
  ASSERT_TRUE(container->Translate16To16(ramp.data(), out.data(), static_cast<int32_t>(ramp.size())));
  std::ifstream g(srgbPath, std::ios::binary);
  const std::vector<uint8_t> srgb((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
  cmsHPROFILE a = cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size()));
  // The results are compared bit for bit below, so a change of intent, flags or channel order on
  // one side alone can break the match.
  cmsHTRANSFORM direct =
      cmsCreateTransform(a, TYPE_BGR_16, b, TYPE_BGR_16, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
  // lcms2 allows the profiles to be closed once the transform exists.
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  ASSERT_NE(direct, nullptr);
  cmsDoTransform(direct, ramp.data(), expected.data(), static_cast<cmsUInt32Number>(ramp.size()));
  cmsDeleteTransform(direct);
  EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), out.size() * sizeof(_RAVZPIXEL48)));
  container.SetObject(nullptr);
  RavEDeleteICCProfileFiles();
  // Undoes the RavESetICCProfileFolder call above, whose folder lies in this test's temp
  // directory.
  RavEReleaseICCProfileFolder();
}

// The environment a layer above installs, and what its releaser saw.
int g_appReleased = 0;
void AppReleaser(RavGEnvironment* environment) {
  if (environment) ++g_appReleased;
}

TEST(RavGApplication, MembersAndFreeFunctions) {
  // These checks need that no application object is installed: the free functions then answer with
  // null, or with 0 and an empty container.
  EXPECT_EQ(RavGGetEnvironment(), nullptr);
  EXPECT_EQ(RavGGetFolder(0), nullptr);
  RavZObjContainer<RavXcmsTransform> conversion;
  EXPECT_EQ(RavGGetDisplayConversion(&conversion, 1), 0);
  EXPECT_FALSE(conversion);
  {
    RavGDPTestHost host(40);
    // The argument is a folder code, not an index: 10 gives element 2, while 2 itself gives null.
    EXPECT_EQ(RavGGetFolder(10), &host.App().m_Folders[2]);
    EXPECT_EQ(RavGGetFolder(2), nullptr);
    RavYPathSpecDirA folder;
    EXPECT_EQ(host.App().GetIndexCacheFolder(&folder), -1);
  }
  RavGSetEnvironmentReleaser(&AppReleaser);
  g_appReleased = 0;
  int environment = 0;
  RavG* app = new RavG();
  // The address of a local int is enough here, since the environment is only compared and counted,
  // and AppReleaser does not dereference it.
  app->m_Environment = reinterpret_cast<RavGEnvironment*>(&environment);
  // Passing true hands over ownership, so app must not be used once another object, or null, is
  // installed.
  RavGSetApplication(app, true);
  EXPECT_EQ(RavGGetEnvironment(), app->m_Environment);
  RavGSetApplication(nullptr, false);  // the owned object is deleted
  EXPECT_EQ(g_appReleased, 1);
  // The releaser outlives the application object, so it is removed here to keep it from being
  // called in other tests.
  RavGSetEnvironmentReleaser(nullptr);

  RavGPathList paths;
  RavYPathSpecA a, b;
  a.SetFileName("/tmp/a.kxd");
  b.SetFileName("/tmp/b.kxd");
  paths.AddTail(a);
  paths.AddTail(b);
  // Positions count from 0: 1 is the second path, and 2, just past the end, gives null.
  ASSERT_NE(paths.GetAt(1), nullptr);
  EXPECT_EQ(AppPathText(*paths.GetAt(1)), AppExternal("/tmp/b.kxd"));
  EXPECT_EQ(paths.GetAt(2), nullptr);
}

}  // namespace

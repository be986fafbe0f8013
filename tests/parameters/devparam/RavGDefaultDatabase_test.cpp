// The default parameter database: the staged choice, the lazy loading of
// stored defaults and the default parameter of an image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavGDPTestSupport.h"
#include "RavZ/foundation/RavZDebug.h"
#include "parameters/devparam/RavG.h"
#include "parameters/devparam/RavGDefaultDatabase.h"
#include "support/RavTestTempDir.h"

namespace {

// Checks how a default parameter is chosen for an image, first on plain candidate lists, then
// through a whole application object. The helpers build appendices and raw parameters whose titles
// say what they stand for, so a test reads the winner off the title. The later tests install a
// RavGDPTestHost and fill its database, readers and templates directly: m_DefaultDP must be
// allocated before it is indexed, and m_DefaultDPCount is set by hand to the entries in use. Log
// text is collected in the global g_dbLog while a DbLogCapture lives.
RavGDevelopParamAppendix DbAppendix(const char* camera, double iso = 0, double exposure = 0) {
  RavGDevelopParamAppendix a;
  a.SetCameraName(camera);
  a.SetISO(iso);
  a.SetExposureTime(exposure);
  return a;
}

// A raw parameter titled after itself, with an appendix.
RavGDevelopParam DbParam(const char* title, const RavGDevelopParamAppendix& appendix) {
  RavGDevelopParam p;
  p.RAW = true;
  p.SetTitle(title);
  p.SetAppendix(&appendix);
  return p;
}

// The title of the candidate RavGSelectDefault chooses ("" when none).
std::string DbChoose(const std::vector<RavGDevelopParam>& candidates, const RavGDevelopParamAppendix* image,
                     bool allowPrefix) {
  RavGDevelopParam out;
  // A failed choice and a winner with an empty title would both give "", so each candidate in
  // these tests carries a title.
  if (RavGSelectDefault(&out, candidates.data(), static_cast<int32_t>(candidates.size()), image, allowPrefix) != 0)
    return "";
  return std::string(static_cast<const char*>(out.Title));
}

// Collects what the engine logs.
std::string g_dbLog;
void DbLogHook(const char* text) { g_dbLog += text ? text : ""; }

// Clears the log and installs the hook for a scope. The text stays in g_dbLog until the next
// capture starts. Captures must not overlap: they share the one buffer, and the first to end
// removes the hook for both. Copying is forbidden because the copy's destructor would also remove
// it.
class DbLogCapture {
 public:
  DbLogCapture() {
    g_dbLog.clear();
    RavZDebugSetOutputHook(&DbLogHook);
  }
  ~DbLogCapture() { RavZDebugSetOutputHook(nullptr); }
  DbLogCapture(const DbLogCapture&) = delete;
  DbLogCapture& operator=(const DbLogCapture&) = delete;
};

TEST(RavGDefaultDatabase, ChoosesByCameraName) {
  RavGDevelopParam unnamed;
  unnamed.RAW = true;
  unnamed.SetTitle("unnamed");
  const std::vector<RavGDevelopParam> candidates = {DbParam("A1", DbAppendix("A1")), DbParam("A1X", DbAppendix("A1X")),
                                                    unnamed};
  // Both "A1" and "A1X" are prefixes of this name, and "A1" comes first in the list, so the result
  // below depends on length and not on order. Without prefixes the unnamed candidate does not step
  // in for a named camera.
  const RavGDevelopParamAppendix pro = DbAppendix("A1X Pro");
  EXPECT_EQ(DbChoose(candidates, &pro, false), "");  // no exact name
  EXPECT_EQ(DbChoose(candidates, &pro, true), "A1X");  // the longest prefix
  const RavGDevelopParamAppendix exact = DbAppendix("  a1 ");
  EXPECT_EQ(DbChoose(candidates, &exact, false), "A1");  // trimmed, any case
  const RavGDevelopParamAppendix anonymous = DbAppendix("");
  EXPECT_EQ(DbChoose(candidates, &anonymous, false), "unnamed");
  EXPECT_EQ(DbChoose(candidates, nullptr, false), "unnamed");
  // The TIFF/JPEG flag must match.
  RavGDevelopParamAppendix tiff = DbAppendix("A1");
  // The name matches "A1" exactly, so only the flag, which no candidate sets, explains the empty
  // result.
  tiff.SetTiffJpegDevelop(true);
  EXPECT_EQ(DbChoose(candidates, &tiff, false), "");
}

TEST(RavGDefaultDatabase, ChoosesByShootingConditions) {
  const std::vector<RavGDevelopParam> candidates = {DbParam("100", DbAppendix("K", 100)),
                                                    DbParam("400", DbAppendix("K", 400)),
                                                    DbParam("none", DbAppendix("K"))};
  // The ISO stage works on pointers, so the survivors can be checked by address below.
  std::vector<const RavGDevelopParam*> pointers;
  for (const RavGDevelopParam& p : candidates) pointers.push_back(&p);
  const RavGDevelopParamAppendix iso320 = DbAppendix("K", 320);
  RavGDPBuffer<const RavGDevelopParam*> kept;
  // For 320 the distances are 220 to ISO 100 and 80 to ISO 400. The entry for 100 is dropped, 400
  // is kept, and the one without a speed is kept whatever the distance.
  ASSERT_EQ(RavGSelectByISO(&kept, pointers.data(), 3, &iso320), 0);
  ASSERT_EQ(kept.GetValidCount(), 2);
  EXPECT_EQ(kept[0], &candidates[2]);  // those without an ISO speed first
  EXPECT_EQ(kept[1], &candidates[1]);  // then the nearest
  EXPECT_EQ(DbChoose(candidates, &iso320, false), "none");

  struct Case {
    std::vector<double> isos;
    const char* expected;
  };
  // Distances to 100 in the first case are 300, 10 and 100, so 90 wins from the middle of the
  // list. In the second both are 20 away and the earlier entry is taken.
  const Case cases[] = {
      {{400, 90, 200}, "90"},  // no image ISO: nearest to 100
      {{80, 120}, "80"},       // a tie: the first
  };
  const RavGDevelopParamAppendix noIso = DbAppendix("K");
  for (const Case& c : cases) {
    std::vector<RavGDevelopParam> list;
    for (const double iso : c.isos) list.push_back(DbParam(std::to_string(static_cast<int>(iso)).c_str(), DbAppendix("K", iso)));
    EXPECT_EQ(DbChoose(list, &noIso, false), c.expected);
  }

  // Exposure time: candidates recording none are preferred.
  const std::vector<RavGDevelopParam> timed = {DbParam("timed", DbAppendix("K", 0, 0.01)),
                                               DbParam("untimed", DbAppendix("K"))};
  // "timed" stands first in the list, so "untimed" can't win by order alone.
  EXPECT_EQ(DbChoose(timed, &noIso, false), "untimed");
}

TEST(RavGDefaultDatabase, FullDatabaseRefusesToLoad) {
  RavGDPTestHost host(40);
  RavG& app = host.App();
  // Room for one entry, which is used up at once, so the reader for "Y" has nowhere to put its
  // parameter.
  ASSERT_TRUE(app.m_DefaultDP.AllocWithRetry(1, true, -1));
  app.m_DefaultDP[0] = DbParam("loaded", DbAppendix("X"));
  app.m_DefaultDPCount = 1;
  RavGDevelopParamReader reader;
  reader.m_Appendix.SetObject(new RavGDevelopParamAppendix(DbAppendix("Y")));
  ASSERT_EQ(app.m_Readers.AssignFrom(&reader, 1, 0), 0);

  DbLogCapture log;
  RavGDevelopParam out;
  const RavGDevelopParamAppendix y = DbAppendix("Y");
  EXPECT_EQ(app.GetDefaultDevelopParam(&out, &y, nullptr, 0), -1);
  // The status -1 is also what a mismatched index gives in LoadsStoredDefaultsLazily; the logged
  // text is what ties this failure to the size of the database.
  EXPECT_NE(g_dbLog.find("RavG(1385)"), std::string::npos);
  EXPECT_NE(g_dbLog.find("m_DefaultDP のサイズが小さすぎて"), std::string::npos);
  EXPECT_EQ(app.m_DefaultDPCount, 1);
}

class RavGDefaultDatabaseFiles : public RavTestTempDirFixture {};

TEST_F(RavGDefaultDatabaseFiles, LoadsStoredDefaultsLazily) {
  RavGDPTestHost host(40);
  RavG& app = host.App();
  // Four slots leave room to spare, so a refusal in this test can't come from a full database.
  ASSERT_TRUE(app.m_DefaultDP.AllocWithRetry(4, true, -1));
  RavYPathSpecA file;
  ASSERT_EQ(file.SetFileName(tempFile("K.kxd").c_str()), 0);
  ASSERT_EQ(DbParam("stored", DbAppendix("K", 200)).WriteFile(file, false), 0);

  // Gives each reader its own copies of the path and the appendix. The file is captured by
  // reference, so the lambda must not outlive it.
  auto readerFor = [&file](const RavGDevelopParamAppendix& a) {
    RavGDevelopParamReader r;
    r.m_Path.SetObject(new RavYPathSpecA(file));
    r.m_Appendix.SetObject(new RavGDevelopParamAppendix(a));
    return r;
  };
  // An index whose appendix differs from the file's: refused and logged.
  {
    // The reader claims camera "L" while the file records "K". The image below asks for "L" too,
    // so the reader is tried and the difference comes out when the file is read; nothing is added
    // to the database.
    const RavGDevelopParamReader wrong = readerFor(DbAppendix("L"));
    ASSERT_EQ(app.m_Readers.AssignFrom(&wrong, 1, 0), 0);
    DbLogCapture log;
    RavGDevelopParam out;
    const RavGDevelopParamAppendix l = DbAppendix("L");
    EXPECT_EQ(app.GetDefaultDevelopParam(&out, &l, nullptr, 0), -1);
    EXPECT_NE(g_dbLog.find("RavGDevelopParamReader(147)"), std::string::npos);
    EXPECT_NE(g_dbLog.find("kxd インデックスの Appendix が一致していません。"), std::string::npos);
    EXPECT_EQ(app.m_DefaultDPCount, 0);
  }
  // The right one is read once and then chosen from the database.
  const RavGDevelopParamReader right = readerFor(DbAppendix("K", 200));
  ASSERT_EQ(app.m_Readers.AssignFrom(&right, 1, 0), 0);
  const RavGDevelopParamAppendix k = DbAppendix("K", 200);
  // The first pass takes the count from 0 to 1 by reading the file. The second must find the
  // stored entry: loading it again would make the count 2.
  for (int pass = 0; pass < 2; ++pass) {
    RavGDevelopParam out;
    ASSERT_EQ(app.GetDefaultDevelopParam(&out, &k, nullptr, 0), 0);
    EXPECT_STREQ(out.Title, "stored");
    EXPECT_TRUE(out.REPLACEDEFAULT);
    EXPECT_EQ(app.m_DefaultDPCount, 1);
  }
  // A reader without a recorded appendix reads nothing.
  RavGDevelopParamReader bare;
  RavGDevelopParam target;
  EXPECT_EQ(bare.Get(&target), -1);
}

TEST(RavGDefaultDatabase, ParamIdFollowsTheVersion) {
  struct Case {
    int32_t version;
    int32_t paramId;
  };
  // Four versions have an id of their own. Version 20 is none of them and yields -1, yet the
  // lookup itself still succeeds.
  const Case cases[] = {{10, 0}, {15, 1}, {30, 2}, {40, 3}, {20, -1}};
  for (const Case& c : cases) {
    // Built anew for each case, so its destructor has removed the application object by the time
    // the call after the loop expects a failure.
    RavGDPTestHost host(c.version);
    RavG& app = host.App();
    ASSERT_TRUE(app.m_DefaultDP.AllocWithRetry(1, true, -1));
    app.m_DefaultDP[0] = DbParam("d", DbAppendix("K"));
    app.m_DefaultDPCount = 1;
    RavGDevelopParam out;
    const RavGDevelopParamAppendix k = DbAppendix("K");
    ASSERT_EQ(RavGGetDefaultDevelopParam(&out, &k, nullptr, 0), 0);
    EXPECT_EQ(out.PARAM_ID, c.paramId) << c.version;
  }
  RavGDevelopParam out;
  EXPECT_EQ(RavGGetDefaultDevelopParam(&out, nullptr, nullptr, 0), -1);  // no application object
}

TEST(RavGDefaultDatabase, WhiteBalanceTitlesAndTemplates) {
  RavGDPTestHost host(40);
  RavG& app = host.App();
  ASSERT_TRUE(app.m_DefaultDP.AllocWithRetry(2, true, -1));
  RavGDevelopParam titled = DbParam("d", DbAppendix("K"));
  // Starts from a copy of the existing record, so the fields not set here keep their values when
  // it is stored back.
  RavGDPWB record(*titled.WB.GetRecord(RavGDPTypeDefine::WB_C_FINE));
  record.bSet = true;
  record.SetTitle("Daylight");
  titled.WB.SetRecord(RavGDPTypeDefine::WB_C_FINE, &record, false);
  // Slot 0 is left as allocated, without this title, so the search has to go on past it to the
  // second entry.
  app.m_DefaultDP[1] = titled;
  app.m_DefaultDPCount = 2;
  RavZString title;
  EXPECT_EQ(RavGGetWBPresetTitle(&title, RavGDPTypeDefine::WB_C_FINE), 0);
  EXPECT_STREQ(title, "Daylight");
  EXPECT_EQ(RavGGetWBPresetTitle(&title, RavGDPTypeDefine::WB_C_SHADY), -1);
  EXPECT_EQ(RavGGetWBPresetTitle(&title, 48), -1);

  RavGDevelopParam out;
  EXPECT_EQ(app.GetDefaultTemplate1(&out, false), -1);
  // Only this slot is filled: the second template for TIFF/JPEG, which the call below selects with
  // true. The first template was still empty when it was asked for above.
  app.m_Templates[RavG::kTemplateSecondTiffJpeg].SetObject(new RavGDevelopParam(titled));
  ASSERT_EQ(app.GetDefaultTemplate2(&out, true), 0);
  EXPECT_TRUE(out.REPLACEDEFAULT);
  EXPECT_STREQ(out.Title, "d");
}

TEST(RavGDefaultDatabase, TemplatesLendAnAutomaticWhiteBalanceForTheirImport) {
  RavGDPTestHost host(40);
  RavG& app = host.App();
  ASSERT_TRUE(app.m_DefaultDP.AllocWithRetry(1, true, -1));
  app.m_DefaultDP[0] = DbParam("d", DbAppendix("K"));
  app.m_DefaultDPCount = 1;
  // A template whose white balance is automatic and has several records.
  RavGDevelopParam t = DbParam("template", DbAppendix("K"));
  t.PresetCategoryMask = 0x2;  // the white-balance category
  RavGDPWB set(*t.WB.GetRecord(RavGDPTypeDefine::WB_SET));
  set.bSet = true;
  set.SetGains(2.0, 1.5);
  t.WB.SetRecord(RavGDPTypeDefine::WB_SET, &set, false);
  // The method points to the automatic record, which the test never marks as set; the record it
  // does mark is WB_SET.
  t.WB.SetMethod(RavGDPTypeDefine::WB_AUTO);
  app.m_Templates[RavG::kTemplateFirstRaw].SetObject(new RavGDevelopParam(t));

  RavERawInfo raw;
  RavGDevelopParam out;
  const RavGDevelopParamAppendix k = DbAppendix("K");
  ASSERT_EQ(app.GetDefaultDevelopParam(&out, &k, &raw, 0), 0);
  // The template's method is taken; the automatic record lent for the
  // import (the daylight gains of the image's colour modes) is absent again.
  EXPECT_EQ(out.WB.GetMethod(), RavGDPTypeDefine::WB_AUTO);
  const RavGDPWB& automatic = *out.WB.GetRecord(RavGDPTypeDefine::WB_AUTO);
  EXPECT_FALSE(automatic.bSet);
  double r = 0, b = 0;
  // The expected gains come from the result's own colour modes, so exact equality is right. They
  // remain in the record although bSet is cleared again.
  ASSERT_EQ(out.CM.TempTintToGain(&r, &b, 6500.0, 0.003), 0);
  EXPECT_EQ(automatic.WBR, r);
  EXPECT_EQ(automatic.WBB, b);
}

TEST(RavGDefaultDatabase, BuffersAssign) {
  RavGDPBuffer<int32_t> buffer;
  const int32_t values[3] = {1, 2, 3};
  // The third argument adds room behind the copied values: 3 valid elements and 2 spare make a
  // count of 5.
  ASSERT_EQ(buffer.AssignFrom(values, 3, 2), 0);
  EXPECT_EQ(buffer.GetCount(), 5);
  EXPECT_EQ(buffer.GetValidCount(), 3);
  EXPECT_EQ(buffer.AssignFrom(buffer.m_data, 3, 0), 0);  // itself: nothing
  EXPECT_EQ(buffer.GetCount(), 5);
  // The source lies inside the buffer's own storage, so its values 2 and 3 must be saved before
  // that storage is released or overwritten.
  ASSERT_EQ(buffer.AssignFrom(buffer.m_data + 1, 2, 0), 0);  // a part of itself
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[1], 3);
  // A negative amount of extra room is refused, whereas a null source is accepted and empties the
  // buffer, even with a count of 3.
  EXPECT_EQ(buffer.AssignFrom(values, 3, -1), -1);
  EXPECT_EQ(buffer.AssignFrom(nullptr, 3, 0), 0);
  EXPECT_EQ(buffer.GetCount(), 0);
}

}  // namespace

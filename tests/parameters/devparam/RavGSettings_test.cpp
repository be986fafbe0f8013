// Process-wide settings: version tests with and without a host, the gain
// maximum, the exposure-bias bounds and the title translator.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "RavGDPTestSupport.h"
#include "parameters/devparam/RavGDPRecordsTone.h"

namespace {

TEST(RavGSettings, VersionTestsFollowTheHostsVersion) {
  struct Case {
    int32_t version;  // -1: no host
    int32_t major;
    bool v2, v3, v30;
  };
  // The major number is the version divided by ten without the rest, so 15 gives 1. The test for
  // 30 is exact: 40 passes as 3 or later but not as 30.
  const Case cases[] = {{-1, 0, false, false, false}, {10, 1, false, false, false}, {15, 1, true, false, false},
                        {20, 2, false, false, false}, {30, 3, true, true, true},    {40, 4, true, true, false}};
  for (const Case& c : cases) {
    // The host lives for one pass of the loop. Once it is gone no application is left, which the
    // checks after the loop rely on.
    std::unique_ptr<RavGDPTestHost> host;
    if (c.version >= 0) host = std::make_unique<RavGDPTestHost>(c.version);
    EXPECT_EQ(RavGGetVersionMajor(), c.major) << c.version;
    EXPECT_EQ(RavGIsVersion2OrLater(), c.v2) << c.version;
    EXPECT_EQ(RavGIsVersion3OrLater(), c.v3) << c.version;
    EXPECT_EQ(RavGIsVersion30(), c.v30) << c.version;
  }
  EXPECT_EQ(RavGGetApplication(), nullptr);
  EXPECT_EQ(RavGGetLanguage(), RAVG_LANGUAGE_JAPANESE);
  EXPECT_TRUE(RavGGetSwitch(RavGSwitch::ParamFileReading));
  EXPECT_FALSE(RavGGetSwitch(RavGSwitch::TitleTranslation));
}

TEST(RavGSettings, GainMaximumAndBiasBounds) {
  // This is the maximum without a host; the host created below raises it to 99.
  EXPECT_DOUBLE_EQ(RavGGetMaxWBGain(), 9.9);
  double lo = 0;
  double hi = 0;
  {
    RavGDPTestHost host(10, true);
    EXPECT_DOUBLE_EQ(RavGGetMaxWBGain(), 99.0);
    RavGDPBrightness record;  // refreshes the bounds
    RavGDPGetBiasEVBounds(&lo, &hi);
    EXPECT_EQ(lo, -2.0);
    EXPECT_EQ(hi, 2.0);
  }
  // The bounds are stored values that change when a record is constructed. Without this new record
  // they would still be the host's -2 to 2 after the host has gone.
  RavGDPBrightness record;
  RavGDPGetBiasEVBounds(&lo, &hi);
  EXPECT_EQ(lo, -3.0);
  EXPECT_EQ(hi, 3.0);
}

TEST(RavGSettings, OwnedApplicationIsDeletedWhenReplaced) {
  // The counter lives outside the object, so it can still be read once the object has been
  // deleted.
  struct Counted : RavG {
    explicit Counted(int* n) : deleted(n) {}
    ~Counted() override { ++*deleted; }
    int* deleted;
  };
  int deleted = 0;
  // Passing true hands the object over to the settings, so the test must not delete it. Setting
  // null then deletes it exactly once and clears the ownership flag.
  RavGSetApplication(new Counted(&deleted), true);
  EXPECT_TRUE(RavGIsApplicationOwned());
  RavGSetApplication(nullptr, false);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(RavGIsApplicationOwned());
}

TEST(RavGSettings, TranslatorReplacesOnlyWhatItAnswers) {
  EXPECT_STREQ(static_cast<const char*>(RavGTranslateText("<@QMT_G_A#x@>")), "<@QMT_G_A#x@>");
  // A result other than 0 means the translator has no answer, and the caller gets its own text
  // back, as "other" does below.
  RavGSetTextTranslator([](const char* text, RavZString* out) -> int16_t {
    if (std::strcmp(text, "<@QMT_G_A#x@>") != 0) return -1;
    *out = "A";
    return 0;
  });
  EXPECT_STREQ(static_cast<const char*>(RavGTranslateText("<@QMT_G_A#x@>")), "A");
  EXPECT_STREQ(static_cast<const char*>(RavGTranslateText("other")), "other");
  // The translator is shared by the whole process, so it is removed before other tests run.
  RavGSetTextTranslator(nullptr);
}

}  // namespace

// The rule of what a development can use of an opened raw input, beside
// each of its bounds: a usable description, then one value changed.
#include "RavE/inputs/RavERawValueRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "RavE/pipeline/RavERawInfo.h"

namespace {

// One row of the table: an edit applied to a usable description, and the exact text the rule must
// then return. The whole string is compared, so the wording and the way numbers are printed are
// under test too.
struct RuleCase {
  const char* name;
  // Receives the values and the description their raw pointer already refers to, so an edit to
  // either reaches the rule. A std::function holds both the plain lambdas and the one that
  // captures nan.
  std::function<void(RavERawValues&, RavERawInfo&)> change;
  // The fault's text, empty when the values are usable.
  std::string fault;
};

TEST(RavERawValueRule, EachBoundAndJustInsideIt) {
  // Captured by reference in one case below, so it must outlive the table. NaN compares false with
  // both limits, so a rule asking only whether a gain is too large or too small would let it pass.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RuleCase cases[] = {
      {"usable", [](RavERawValues&, RavERawInfo&) {}, ""},
      // The picture.
      {"an image of no column", [](RavERawValues& v, RavERawInfo&) { v.image.right = 0; },
       "the image of 0 x 24 pixels holds no pixel"},
      {"an active area of no row", [](RavERawValues& v, RavERawInfo&) { v.valid = RavZRect(8, 8, 24, 8); },
       "the active area of 8,8 to 24,8 holds no pixel of the 40 x 24 image"},
      {"an active area beside the image", [](RavERawValues& v, RavERawInfo&) { v.valid = RavZRect(40, 0, 48, 24); },
       "the active area of 40,0 to 48,24 holds no pixel of the 40 x 24 image"},
      {"an active area of one pixel", [](RavERawValues& v, RavERawInfo&) { v.valid = RavZRect(39, 23, 40, 24); }, ""},
      {"a crop beside the image", [](RavERawValues& v, RavERawInfo&) { v.crop = RavZRect(-8, 0, 0, 24); },
       "the crop of -8,0 to 0,24 holds no pixel of the 40 x 24 image"},
      {"a crop of one pixel", [](RavERawValues& v, RavERawInfo&) { v.crop = RavZRect(0, 0, 1, 1); }, ""},
      // The whites.
      {"a red white of 0", [](RavERawValues& v, RavERawInfo&) { v.maxima.ch[2] = 0; },
       "the red white level is 0 (at least 1 expected)"},
      {"a white of 1 over blacks of 0",
       [](RavERawValues& v, RavERawInfo& r) {
         v.maxima.SetAll(1);
         // The starting blacks of 256 would lie above a white of 1, so they have to drop as well
         // for this case to reach the white's lower bound alone.
         r.m_blackLevels.Set(0, 0, 0, 0);
       },
       ""},
      // The blacks, each against its own colour's white: 4095 leaves
      // 1024 levels, 2000 leaves 500.
      {"a black a working range below the white",
       [](RavERawValues&, RavERawInfo& r) { r.m_blackLevels.Set(3071, 3071, 3071, 3071); }, ""},
      {"a green black one level closer", [](RavERawValues&, RavERawInfo& r) { r.m_blackLevels.m_levels[1] = 3072; },
       "the first green black level of 3072 is not at least 1024 levels below its white level of 4095"},
      {"a black at the white", [](RavERawValues&, RavERawInfo& r) { r.m_blackLevels.m_levels[0] = 4095; },
       "the red black level of 4095 is not at least 1024 levels below its white level of 4095"},
      {"a blue black against the blue white",
       [](RavERawValues& v, RavERawInfo& r) {
         // The whites are indexed blue, green, red, while the black levels start at red and have
         // blue at 3. Only blue's white drops here: 2000 - 1500 = 500, exactly the levels
         // required.
         v.maxima.ch[0] = 2000;
         r.m_blackLevels.m_levels[3] = 1500;
       },
       ""},
      {"one level closer",
       [](RavERawValues& v, RavERawInfo& r) {
         v.maxima.ch[0] = 2000;
         // 2000 - 1501 = 499, one short of 500. Measured against the 4095 of the other colours the
         // message would name other numbers.
         r.m_blackLevels.m_levels[3] = 1501;
       },
       "the blue black level of 1501 is not at least 500 levels below its white level of 2000"},
      {"blacks the input does not give",
       [](RavERawValues&, RavERawInfo& r) {
         r.m_blackLevels.Set(65535, 65535, 65535, 65535);
         // Cleared after Set, so nothing Set does to the flag can undo it. Blacks of 65535 above a
         // white of 4095 pass only because they count as not given.
         r.m_blackLevels.m_valid = 0;
       },
       ""},
      // The gains as shot, within a factor of 16 of green's.
      {"gains of 16 and 1/16", [](RavERawValues&, RavERawInfo& r) { r.m_wbAsShot.Set(16, 1.0 / 16, 0, -10); }, ""},
      {"a red gain past 16", [](RavERawValues&, RavERawInfo& r) { r.m_wbAsShot.Set(16.0001, 1, 0, -10); },
       "the as-shot white-balance gains of red 16.0001 and blue 1 lie beyond a factor of 16 from green's"},
      {"a blue gain below 1/16", [](RavERawValues&, RavERawInfo& r) { r.m_wbAsShot.Set(1, 0.0624, 0, -10); },
       "the as-shot white-balance gains of red 1 and blue 0.0624 lie beyond a factor of 16 from green's"},
      {"a red gain that is not a number", [&nan](RavERawValues&, RavERawInfo& r) { r.m_wbAsShot.Set(nan, 1, 0, -10); },
       "the as-shot white-balance gains of red nan and blue 1 lie beyond a factor of 16 from green's"},
      {"a balance by colour temperature", [](RavERawValues&, RavERawInfo& r) { r.m_wbAsShot.Set(0, 0, 5200, -10); },
       ""},
      {"gains of 0 without a temperature", [](RavERawValues&, RavERawInfo& r) { r.m_wbAsShot.Set(0, 0, 0, -10); },
       "the as-shot white-balance gains of red 0 and blue 0 lie beyond a factor of 16 from green's"},
      {"the second balance", [](RavERawValues&, RavERawInfo& r) { r.m_wbAsShot2.Set(1, 1000, 0, -10); },
       "the second as-shot white-balance gains of red 1 and blue 1000 lie beyond a factor of 16 from green's"},
      {"gains the input does not give",
       [](RavERawValues&, RavERawInfo& r) {
         r.m_wbAsShot.Set(1000, 1000, 0, -10);
         // As with the blacks, the flag goes last: gains of 1000 are far past 16 and pass only
         // while marked as not given.
         r.m_wbAsShot.m_valid = 0;
       },
       ""},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no edit leaks into the next, and declared before the values
    // that point to it.
    RavERawInfo raw;
    // 4095 - 256 leaves 3839 levels, well over the 1024 required, so a case fails only through its
    // own edit.
    raw.m_blackLevels.Set(256, 256, 256, 256);
    raw.m_wbAsShot.Set(2.0, 1.5, 0, -10);
    RavERawValues v;
    v.image = RavZRect(0, 0, 40, 24);
    // Right and bottom are exclusive: this area spans columns 2 to 37 and rows 2 to 21 of the 40 x
    // 24 image.
    v.valid = RavZRect(2, 2, 38, 22);
    v.crop = v.image;
    v.maxima.SetAll(4095);
    v.raw = &raw;
    // Runs after all defaults are in place, since a later assignment would overwrite the edit.
    c.change(v, raw);
    EXPECT_EQ(RavERawValueFault(v), c.fault);
  }
  // Without a description only the picture and the whites are judged.
  RavERawValues bare;
  // The raw pointer is not set here, so there are no blacks or gains to judge.
  bare.image = bare.valid = bare.crop = RavZRect(0, 0, 4, 4);
  bare.maxima.SetAll(4095);
  EXPECT_EQ(RavERawValueFault(bare), "");
  bare.maxima.ch[1] = 0;
  EXPECT_EQ(RavERawValueFault(bare), "the green white level is 0 (at least 1 expected)");
}

}  // namespace

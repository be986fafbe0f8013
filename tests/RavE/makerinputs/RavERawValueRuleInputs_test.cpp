// One table across the raw inputs: a file whose values no camera writes (a
// black at or above its white, a size or active area that leaves no pixel,
// white-balance gains far from green's) fails the opening with the input's
// damage status and the value named, and the same file with the value just
// inside the bound opens.  The bounds themselves are the raw-value rule's
// (tests/RavE/inputs/RavERawValueRule_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerDNG.h"
#include "RavE/makerinputs/RavEISInputBayerCRW.h"
#include "RavE/makerinputs/RavEISInputBayerERF.h"
#include "RavE/makerinputs/RavEISInputBayerNEF.h"
#include "RavE/makerinputs/RavEISInputBayerORF.h"
#include "RavE/makerinputs/RavEISInputBayerPanaRAW.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "support/dng_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Ifd = RavTestTiffBuilder::IfdId;

// A 12-bit DNG with a change to its tags.
Bytes RuleDng(std::function<void(RavTestTiffBuilder&, Ifd ifd0, Ifd raw)> edit) {
  DngBuilderOptions o;
  o.bits = 12;
  o.edit = std::move(edit);
  return DngBuilder(o).Build();
}
Bytes RuleDngLevels(uint32_t black) {
  return RuleDng([black](RavTestTiffBuilder& t, Ifd, Ifd raw) {
    t.setLongs(raw, 50714, {black});
    t.setLongs(raw, 50717, {4095});
  });
}
// AsShotNeutral of (1 / red gain, 1, 1).
Bytes RuleDngNeutral(uint32_t redGain) {
  return RuleDng([redGain](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
    t.setRationals(ifd0, 50728, {{1, redGain}, {1, 1}, {1, 1}});
  });
}

// A NEF of 12-bit rows (the model's active area leaves a border of 8) with
// its as-shot red level.
Bytes RuleNef(int width, int height, double red) {
  RavTestNefOptions o;
  o.width = width;
  o.height = height;
  o.compression = 1;
  o.data = rav_test::PackTwelve(RavTestNoisyImage(width, height, 12, 3), width, height, true);
  rav_test::NikonValues v = rav_test::NikonKind(0);
  v.wbRed = red;
  v.wbBlue = 1.5;
  return rav_test::WithNikonNote(RavTestNefFile(o, nullptr), v);
}

// A CRW of 32 x 16 whose sensor record places the active area from column
// left to column right (inclusive).
Bytes RuleCrw(uint16_t left, uint16_t right) {
  return RavTestD30Crw(RavTestNoisyImage(32, 16, 12, 9), 32, 16, {left, 1, right, 14, 2, 2, 5, 12});
}

// An ORF of 16-bit rows with its as-shot gains.
Bytes RuleOrf(double red) {
  const std::vector<uint16_t> image = RavTestNoisyImage(28, 8, 12, 12);
  std::vector<uint16_t> words;
  for (uint16_t v : image) words.push_back(static_cast<uint16_t>(v << 4));
  rav_test::OlympusValues note;
  note.newer = false;
  note.cameraType = "SX851";
  note.outputSize = std::make_pair(24u, 6u);
  note.wbGains = std::make_pair(red, 1.3);
  return x02::OrfFile("", 28, 8, 16, rav_test::PackWords(words, false), note);
}

// A Panasonic file of 16-bit words with its as-shot red level (of 256) and
// its black levels (tags 28 to 30).
Bytes RulePana(uint16_t red, uint16_t black) {
  const std::vector<uint16_t> image = x02::SmoothImage(40, 6, 18);
  Bytes data;
  for (uint16_t v : image) {
    const uint16_t word = static_cast<uint16_t>(v << 4 | 5);
    data.push_back(static_cast<uint8_t>(word));
    data.push_back(static_cast<uint8_t>(word >> 8));
  }
  x02::PanaTags tags;
  tags.red = red;
  tags.shorts = {{28, {black}}, {29, {black}}, {30, {black}}};
  return x02::PanaFile(40, 6, data, nullptr, tags);
}

struct RuleCase {
  const char* name;
  std::function<RavEISInputBayerBase*()> make;
  Bytes refused;
  Bytes inside;  // the same with the value just inside the bound
  const char* fault;
};

template <class Input>
std::function<RavEISInputBayerBase*()> RuleMake() {
  return [] { return new Input; };
}

TEST(RavERawValueRuleInputs, EveryInputRefusesWhatNoCameraWrites) {
  const x02::PanaModels models;
  const RuleCase cases[] = {
      {"dng black at the white", RuleMake<RavEISInputBayerDNG>(), RuleDngLevels(4095), RuleDngLevels(3071),
       "the red black level of 4095 is not at least 1024 levels below its white level of 4095"},
      {"dng black a level too close", RuleMake<RavEISInputBayerDNG>(), RuleDngLevels(3072), RuleDngLevels(3071),
       "black level of 3072"},
      {"dng as-shot neutral near 0", RuleMake<RavEISInputBayerDNG>(), RuleDngNeutral(100000), RuleDngNeutral(16),
       "the as-shot white-balance gains of red 100000 and blue 1"},
      {"dng red gain past the spread", RuleMake<RavEISInputBayerDNG>(), RuleDngNeutral(17), RuleDngNeutral(16),
       "gains of red 17 and blue 1 lie beyond a factor of 16"},
      {"nef of no active pixel", RuleMake<RavEISInputBayerNEF>(), RuleNef(16, 16, 2.0), RuleNef(17, 17, 2.0),
       "the active area of 0,0 to 0,0 holds no pixel of the 16 x 16 image"},
      {"nef red level 1000 x green", RuleMake<RavEISInputBayerNEF>(), RuleNef(24, 24, 1000.0), RuleNef(24, 24, 16.0),
       "the as-shot white-balance gains of red 1000"},
      {"crw of no active pixel", RuleMake<RavEISInputBayerCRW>(), RuleCrw(33, 40), RuleCrw(31, 40),
       "the active area of 0,0 to 0,0 holds no pixel of the 32 x 16 image"},
      {"orf red gain past the spread", RuleMake<RavEISInputBayerORF>(), RuleOrf(16.5), RuleOrf(16.0),
       "the as-shot white-balance gains of red 16.5 and blue 1.3"},
      {"panasonic black at the white", RuleMake<RavEISInputBayerPanaRAW>(), RulePana(512, 4095), RulePana(512, 3071),
       "black level of 4095 is not at least 1024 levels below its white level of 4095"},
      {"panasonic red level past the spread", RuleMake<RavEISInputBayerPanaRAW>(), RulePana(16 * 256 + 1, 0),
       RulePana(16 * 256, 0), "the as-shot white-balance gains of red 16.0039"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::unique_ptr<RavEISInputBayerBase> input(c.make());
      MemoryFile file(c.refused);
      EXPECT_EQ(input->OpenInternalProfiled(&file.storage, -2), RAVE_INPUT_DAMAGED);
      EXPECT_NE(input->GetOpenFault().find(c.fault), std::string::npos) << input->GetOpenFault();
      EXPECT_FALSE(input->IsOpened());
      int16_t st = 0;
      EXPECT_TRUE(ReadInputRows(*input, nullptr, &st).empty());
      EXPECT_NE(st, 0);
    }
    std::unique_ptr<RavEISInputBayerBase> input(c.make());
    MemoryFile file(c.inside);
    EXPECT_EQ(input->OpenInternalProfiled(&file.storage, -2), 0) << input->GetOpenFault();
    EXPECT_TRUE(input->GetOpenFault().empty());
    int16_t st = 0;
    EXPECT_FALSE(ReadInputRows(*input, nullptr, &st).empty());
    EXPECT_EQ(st, 0);
  }
}

}  // namespace

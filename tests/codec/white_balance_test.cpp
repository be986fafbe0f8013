// White balance on the sample as a user chooses it: each named white point
// develops with the preset of its own light, a preset and a Kelvin
// development at the preset's own temperature agree, and a chosen preset the
// file cannot give is refused.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/KVRFileCheck.h"
#include "codec/KVRRawSettings.h"
#include "codec_test_support.h"
#include "frontend_test_support.h"

namespace {

class WhiteBalance : public CodecFrontEnd {};

// The mean red / green and blue / green of the sample's grey ramp (the top
// rows) as the frame develops it at full size with the settings given.
struct Balance {
  HRESULT hr = E_FAIL;
  double red = 0, blue = 0;
};
Balance DevelopRamp(const std::vector<uint8_t>& bytes, const std::function<HRESULT(IWICDevelopRaw*)>& settings) {
  const DecodedFile d = DecodeFile(bytes, 1, settings);
  Balance out;
  out.hr = d.hr;
  if (FAILED(out.hr)) return out;
  double r = 0, g = 0, b = 0;
  // Columns away from the black and white ends of the ramp.
  const UINT w = d.width;
  for (UINT y = 2; y + 2 < static_cast<UINT>(kKvrSampleRampRows); ++y) {
    for (UINT x = w / 4; x < w * 3 / 4; ++x) {
      const size_t at = (static_cast<size_t>(y) * w + x) * 3;
      r += d.pixels[at];
      g += d.pixels[at + 1];
      b += d.pixels[at + 2];
    }
  }
  out.red = r / g;
  out.blue = b / g;
  return out;
}

struct Named {
  WICNamedWhitePoint wp;
  int32_t id;  // the maker's preset id (tag 525 + id)
  const char* name;
};
const Named kNamed[] = {{WICWhitePointDaylight, 0, "daylight"},
                        {WICWhitePointShade, 1, "shade"},
                        {WICWhitePointCloudy, 2, "cloudy"},
                        {WICWhitePointTungsten, 3, "tungsten"},
                        {WICWhitePointFluorescent, 4, "fluorescent"}};

TEST_F(WhiteBalance, EachPresetAndItsOwnTemperatureDevelopAlike) {
  const std::vector<uint8_t> sample = KvrSampleBuilder().Build();
  auto note = ReadNote(KvrSampleBuilder());
  ASSERT_TRUE(note);
  Balance daylight, shade, cloudy, tungsten;
  for (const Named& n : kNamed) {
    double r = 0, b = 0, g = 0, kelvin = 0, tint = 0;
    ASSERT_EQ(note->GetWBPresetGainsByTag(static_cast<uint16_t>(525 + n.id), r, b, g, kelvin, tint), 0);
    // The sample's presets are the calculator's gains at their temperature.
    EXPECT_NEAR(kelvin, kKvrPresets[n.id].kelvin, 5.0) << n.name;
    EXPECT_NEAR(tint, 0.0, 0.0005) << n.name;
    const Balance preset = DevelopRamp(sample, [&](IWICDevelopRaw* raw) { return raw->SetNamedWhitePoint(n.wp); });
    const Balance byKelvin = DevelopRamp(sample, [&](IWICDevelopRaw* raw) {
      const HRESULT hr = raw->SetWhitePointKelvin(static_cast<UINT>(std::lround(kelvin)));
      return FAILED(hr) ? hr : raw->SetTint(0.0);
    });
    ASSERT_EQ(preset.hr, S_OK) << n.name;
    ASSERT_EQ(byKelvin.hr, S_OK) << n.name;
    EXPECT_NEAR(byKelvin.red / preset.red, 1.0, 0.01) << n.name;
    EXPECT_NEAR(byKelvin.blue / preset.blue, 1.0, 0.01) << n.name;
    if (n.id == 0) daylight = preset;
    if (n.id == 1) shade = preset;
    if (n.id == 2) cloudy = preset;
    if (n.id == 3) tungsten = preset;
  }
  // The sample's scene is lit for its as-shot balance, near daylight: the
  // daylight preset keeps the ramp grey; warmer presets for cooler lights
  // and the reverse, each named point its own light.
  EXPECT_NEAR(daylight.red, 1.0, 0.05);
  EXPECT_NEAR(daylight.blue, 1.0, 0.05);
  EXPECT_LT(tungsten.red, daylight.red);
  EXPECT_LT(daylight.red, cloudy.red);
  EXPECT_LT(cloudy.red, shade.red);
  EXPECT_GT(tungsten.blue, daylight.blue);
  EXPECT_GT(daylight.blue, cloudy.blue);
  EXPECT_GT(cloudy.blue, shade.blue);
}

TEST_F(WhiteBalance, AChosenPresetTheFileCannotGiveIsRefused) {
  // A preset tag that holds no green (unreadable), gains beyond 16 times
  // green's or gains that leave a colour short of the output (red 1/16 of
  // green's: its white at a sixteenth): the file decodes as shot, the named
  // white point of that preset is refused (the others are not), and a
  // development that chooses it (the file's saved settings) is refused at
  // every size.  A preset at the edge of the gain spread (16 times green's)
  // develops.
  struct Case {
    std::vector<uint8_t> words;
    bool refused;
  };
  const Case cases[] = {{KvrWords({0, 0, 0, 0}), true},
                        {KvrWords({511, 8192, 8192, 12288}), true},
                        {KvrWords({16384, 8192, 8192, 511}), true},
                        {KvrWords({512, 8192, 8192, 12288}), true},
                        {KvrWords({16384, 1024, 1024, 16384}), false}};
  for (const Named& n : kNamed) {
    for (const Case& c : cases) {
      const std::string name = std::string(n.name) + (c.refused ? " damaged" : " at the edge");
      auto change = [&](KvrBuilder& b) { b.SetNoteBytes(static_cast<uint16_t>(525 + n.id), c.words); };
      KvrBuilder plain = KvrSampleBuilder();
      change(plain);
      const std::vector<uint8_t> bytes = plain.Build();
      ComPtr<IStream> stream;
      stream.p = KvrStream(bytes);
      EXPECT_EQ(KVRCheckFile(stream.p).verdict, KVRFileVerdict::kDecodes) << name;
      for (const Named& other : kNamed) {
        OpenFile file(bytes);
        ASSERT_EQ(file.initialize, S_OK) << name;
        const HRESULT hr = file.raw->SetNamedWhitePoint(other.wp);
        if (c.refused && other.id == n.id) {
          EXPECT_EQ(hr, WINCODEC_ERR_BADIMAGE) << name;
        } else {
          EXPECT_EQ(hr, S_OK) << name << ", " << other.name;
        }
      }
      // The file's saved settings choose the preset.
      KVRRawSettings saved;
      saved.namedWhitePoint = static_cast<UINT>(n.wp);
      KvrBuilder chosen = KvrSampleBuilder([&](KvrBuilderOptions& o) {
        o.settingsBlob.assign(kKVRSettingsBlobBytes, 0);
        saved.WriteBlob(o.settingsBlob.data());
      });
      change(chosen);
      const std::vector<uint8_t> saving = chosen.Build();
      for (const UINT factor : {1u, 2u, 4u, 8u})
        EXPECT_EQ(FAILED(DecodeFile(saving, factor).hr), c.refused) << name << " at 1/" << factor;
    }
  }
}

// A note whose white-balance calculator cannot be set up (its camera
// matrix, tag 541, all zero) cannot give a colour temperature's gains: a
// temperature is refused when it is set, as one out of range (the flash,
// a temperature, and a custom white point as well), and the settings stay
// as they were, so the copy after it develops; the presets, an RGB white
// point and the shot's own balance develop.
TEST_F(WhiteBalance, ATemperatureTheNoteCannotGiveIsRefused) {
  KvrBuilder builder = KvrSampleBuilder();
  builder.SetNoteBytes(541, KvrWords({0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const std::vector<uint8_t> bytes = builder.Build();
  const std::vector<uint16_t> asShot = DecodeFile(bytes, 1).pixels;
  ASSERT_FALSE(asShot.empty());
  EXPECT_EQ(DecodeFile(bytes, 1, [](IWICDevelopRaw* raw) { return raw->SetNamedWhitePoint(WICWhitePointDaylight); }).hr,
            S_OK);
  EXPECT_EQ(DecodeFile(bytes, 1, [](IWICDevelopRaw* raw) { return raw->SetWhitePointRGB(1, 1, 1); }).hr, S_OK);
  OpenFile file(bytes);
  ASSERT_EQ(file.initialize, S_OK);
  UINT kelvin = 0;
  WICNamedWhitePoint before = WICWhitePointCustom;
  ASSERT_EQ(file.raw->GetWhitePointKelvin(&kelvin), S_OK);
  ASSERT_EQ(file.raw->GetNamedWhitePoint(&before), S_OK);
  for (const UINT asked : {2500u, 5000u, 10000u})
    EXPECT_EQ(file.raw->SetWhitePointKelvin(asked), E_INVALIDARG) << asked;
  EXPECT_EQ(file.raw->SetNamedWhitePoint(WICWhitePointFlash), WINCODEC_ERR_VALUEOUTOFRANGE);
  EXPECT_EQ(file.raw->SetNamedWhitePoint(WICWhitePointCustom), WINCODEC_ERR_VALUEOUTOFRANGE);
  WICRawCapabilitiesInfo info{};
  info.cbSize = sizeof info;
  ASSERT_EQ(file.raw->QueryRawCapabilitiesInfo(&info), S_OK);
  EXPECT_EQ(info.NamedWhitePointSupportMask, 0x17Fu & ~UINT{WICWhitePointFlash | WICWhitePointCustom});
  UINT after = 0;
  WICNamedWhitePoint named = WICWhitePointCustom;
  EXPECT_EQ(file.raw->GetWhitePointKelvin(&after), S_OK);
  EXPECT_EQ(file.raw->GetNamedWhitePoint(&named), S_OK);
  EXPECT_EQ(after, kelvin);
  EXPECT_EQ(named, before);
  HRESULT copied = E_FAIL;
  const std::vector<uint16_t> pixels = file.Copy(&copied);
  EXPECT_EQ(copied, S_OK);
  EXPECT_EQ(pixels, asShot);
}

// The sample as a file of another model: the presets of models 11 to 15
// are the records of tag 557 with the lights of tag 556 (the writer's are
// the same presets), those of the others tags 525 to 532.
std::vector<uint8_t> SampleOfModel(int32_t model, const std::function<void(KvrBuilder&)>& change = {}) {
  KvrBuilder b =
      KvrSampleBuilder([model](KvrBuilderOptions& o) { o.modelId = static_cast<uint32_t>(10000 + 10 * model); });
  if (change) change(b);
  return b.Build();
}

// The tint a codec client sets for the calculator's tint t.
double ClientTint(double t) { return t / -0.05; }

TEST_F(WhiteBalance, EachModelsCalculatorMeetsItsOwnPresets) {
  // Every model's calculator gives a preset's own light the preset's gains:
  // a temperature (and tint) and the preset of that light develop alike.
  // Model 1 keeps no reference gains; its calculator stands on its daylight
  // preset at that preset's fixed light (5295 K, tint -0.0023).  The
  // others stand on the reference gains of tag 542 at 5500 K, whose
  // calculator the writer's presets come from.
  struct Case {
    int32_t model;
    Named preset;
    double kelvin, tint;
  };
  const Case cases[] = {
      {1, kNamed[0], RavZTiffExifKorvel::kModel1DaylightKelvin, RavZTiffExifKorvel::kModel1DaylightTint},
      {2, kNamed[1], kKvrPresets[1].kelvin, 0.0},
      {8, kNamed[3], kKvrPresets[3].kelvin, 0.0},
      {14, kNamed[0], kKvrPresets[0].kelvin, 0.0},
      {15, kNamed[2], kKvrPresets[2].kelvin, 0.0},
  };
  for (const Case& c : cases) {
    const std::string name = "model " + std::to_string(c.model) + ", " + c.preset.name;
    const std::vector<uint8_t> file = SampleOfModel(c.model);
    const Balance preset = DevelopRamp(file, [&](IWICDevelopRaw* raw) { return raw->SetNamedWhitePoint(c.preset.wp); });
    const Balance byKelvin = DevelopRamp(file, [&](IWICDevelopRaw* raw) {
      const HRESULT hr = raw->SetWhitePointKelvin(static_cast<UINT>(std::lround(c.kelvin)));
      return FAILED(hr) ? hr : raw->SetTint(ClientTint(c.tint));
    });
    ASSERT_EQ(preset.hr, S_OK) << name;
    ASSERT_EQ(byKelvin.hr, S_OK) << name;
    EXPECT_NEAR(byKelvin.red / preset.red, 1.0, 0.01) << name;
    EXPECT_NEAR(byKelvin.blue / preset.blue, 1.0, 0.01) << name;
  }
}

TEST_F(WhiteBalance, EachModelClassRefusesOnlyThePresetItCannotGive) {
  // A preset whose gains leave red a sixteenth of the output, kept where
  // the model keeps its presets, and the newer models' records unreadable
  // as a whole: the file develops as shot (the verdict is the decoder's),
  // the preset is refused when chosen (WINCODEC_ERR_BADIMAGE) and the
  // others are not; an unreadable tag 557 refuses every preset it holds,
  // never the file.  A preset the note does not hold (no tag where the
  // model keeps it, or no record of that light), which would develop with
  // unit gains, no balance at all, is refused as a white point this file
  // cannot give (WINCODEC_ERR_VALUEOUTOFRANGE).
  const std::vector<uint8_t> dim = KvrWords({512, 8192, 8192, 12288});
  // The newer models' records with daylight's (id 0) as given, or of
  // another light (9).
  const auto recordsWith = [](const std::optional<std::vector<uint8_t>>& daylight) {
    std::vector<uint8_t> records = {9};
    for (int i = 0; i < 9; ++i) {
      const std::vector<uint8_t> words =
          i == 0 && daylight ? *daylight
                             : KvrWords({i < kKvrPresetCount ? kKvrPresets[i].red : uint16_t{16384}, 8192, 8192,
                                         i < kKvrPresetCount ? kKvrPresets[i].blue : uint16_t{12288}});
      records.push_back(static_cast<uint8_t>(i == 0 && !daylight ? 9 : i));
      records.insert(records.end(), words.begin(), words.end());
    }
    return records;
  };
  const std::vector<uint8_t> dimRecords = recordsWith(dim), noDaylight = recordsWith(std::nullopt);
  struct Case {
    std::string name;
    int32_t model;
    std::function<void(KvrBuilder&)> change;
    int32_t id;  // the preset refused; -1: all
    HRESULT refusal;
  };
  // (Model 1's daylight preset is its calculator's reference: judged as
  // tag 542 is, with the file.)
  const Case cases[] = {
      {"model 1, tag 528", 1, [&](KvrBuilder& b) { b.SetNoteBytes(528, dim); }, 3, WINCODEC_ERR_BADIMAGE},
      {"model 4, tag 525", 4, [&](KvrBuilder& b) { b.SetNoteBytes(525, dim); }, 0, WINCODEC_ERR_BADIMAGE},
      {"model 14, a record of tag 557", 14, [&](KvrBuilder& b) { b.SetNoteBytes(557, dimRecords); }, 0,
       WINCODEC_ERR_BADIMAGE},
      {"model 14, tag 557 unreadable", 14,
       [](KvrBuilder& b) {
         b.SetNoteBytes(557, {9, 0, 1, 2});
       },
       -1, WINCODEC_ERR_BADIMAGE},
      {"model 1, no tag 528", 1, [](KvrBuilder& b) { b.RemoveNoteTag(528); }, 3, WINCODEC_ERR_VALUEOUTOFRANGE},
      {"model 4, no tag 525", 4, [](KvrBuilder& b) { b.RemoveNoteTag(525); }, 0, WINCODEC_ERR_VALUEOUTOFRANGE},
      {"model 4, no tag 527", 4, [](KvrBuilder& b) { b.RemoveNoteTag(527); }, 2, WINCODEC_ERR_VALUEOUTOFRANGE},
      {"model 14, no record of daylight", 14, [&](KvrBuilder& b) { b.SetNoteBytes(557, noDaylight); }, 0,
       WINCODEC_ERR_VALUEOUTOFRANGE},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = SampleOfModel(c.model, c.change);
    ComPtr<IStream> stream;
    stream.p = KvrStream(bytes);
    const KVRFileCheck check = KVRCheckFile(stream.p);
    EXPECT_EQ(check.verdict, KVRFileVerdict::kDecodes) << c.name << ": " << check.fault;
    for (const Named& n : kNamed) {
      OpenFile file(bytes);
      ASSERT_EQ(file.initialize, S_OK) << c.name;
      const bool refused = c.id < 0 || n.id == c.id;
      // The capability record leaves out a light the note does not hold
      // (the setter answers it out of range), never a damaged one.
      WICRawCapabilitiesInfo info{};
      info.cbSize = sizeof info;
      ASSERT_EQ(file.raw->QueryRawCapabilitiesInfo(&info), S_OK);
      EXPECT_EQ((info.NamedWhitePointSupportMask & n.wp) != 0, !refused || c.refusal != WINCODEC_ERR_VALUEOUTOFRANGE)
          << c.name << ", " << n.name;
      EXPECT_EQ(file.raw->SetNamedWhitePoint(n.wp), refused ? c.refusal : S_OK) << c.name << ", " << n.name;
    }
    for (const UINT factor : {1u, 2u, 4u, 8u})
      EXPECT_EQ(DecodeFile(bytes, factor).hr, S_OK) << c.name << " at 1/" << factor;
    // The file's saved settings choosing the refused preset: the
    // development that takes it is refused as the setter refuses it,
    // never developed with unit gains.
    const Named& chosen = *std::find_if(std::begin(kNamed), std::end(kNamed),
                                        [&](const Named& n) { return n.id == (c.id < 0 ? 0 : c.id); });
    KVRRawSettings saved;
    saved.namedWhitePoint = static_cast<UINT>(chosen.wp);
    KvrBuilder saving = KvrSampleBuilder([&](KvrBuilderOptions& o) {
      o.modelId = static_cast<uint32_t>(10000 + 10 * c.model);
      o.settingsBlob.assign(kKVRSettingsBlobBytes, 0);
      saved.WriteBlob(o.settingsBlob.data());
    });
    c.change(saving);
    const std::vector<uint8_t> savingBytes = saving.Build();
    for (const UINT factor : {1u, 2u, 4u, 8u})
      EXPECT_TRUE(FAILED(DecodeFile(savingBytes, factor).hr))
          << c.name << ", saved " << chosen.name << " at 1/" << factor;
  }
}

}  // namespace

// Maker-note values no camera writes, with counts, types and offsets whole:
// the decoder refuses each at every size and the information tool's verdict
// (KVRCheckFile) names it; missing tags keep their defaults and decode.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "codec/KVRFileCheck.h"
#include "frontend_test_support.h"

namespace {

class NoteValues : public CodecFrontEnd {};

// Two matrices of tag 515, every word w.
void MatricesOf(KvrBuilder& b, uint16_t w) { b.SetNoteSShorts(515, std::vector<int16_t>(18, static_cast<int16_t>(w))); }

// As-shot gains of tag 513 (red, green, green, blue over 8192).
void Gains(KvrBuilder& b, uint16_t r, uint16_t g, uint16_t blue) { b.SetNoteBytes(513, KvrWords({r, g, g, blue})); }

HRESULT DecodeAt(const std::vector<uint8_t>& bytes, UINT factor) { return DecodeFile(bytes, factor).hr; }

// A picture is flat when one of its colours spans less than 1/16 of the
// 16-bit range (black, white or one colour lost).
bool Flat(const std::vector<uint16_t>& pixels) {
  for (size_t c = 0; c < 3; ++c) {
    uint16_t low = 65535, high = 0;
    for (size_t i = c; i < pixels.size(); i += 3) {
      low = std::min(low, pixels[i]);
      high = std::max(high, pixels[i]);
    }
    if (pixels.empty() || high - low < 4096) return true;
  }
  return false;
}

KVRFileCheck Check(const std::vector<uint8_t>& bytes) {
  ComPtr<IStream> stream;
  stream.p = KvrStream(bytes);
  return KVRCheckFile(stream.p);
}

struct Case {
  const char* name;
  std::function<void(KvrBuilder&)> change;
  const char* fault;  // a part of the named fault; null: the file decodes
};

TEST_F(NoteValues, EachDamageIsRefusedAtEverySizeAndNamed) {
  const std::vector<uint8_t> gamma = KvrGammaToneTable();
  const Case cases[] = {
      {"the writer's file", [](KvrBuilder&) {}, nullptr},
      // Colour matrices.
      {"matrices all 0", [](KvrBuilder& b) { MatricesOf(b, 0); }, "colour matrix 1 (tag 515) is singular"},
      {"matrices all 0xFF", [](KvrBuilder& b) { MatricesOf(b, 0xFFFF); }, "colour matrix 1 (tag 515) is singular"},
      {"matrix words 1", [](KvrBuilder& b) { MatricesOf(b, 1); }, "colour matrix 1 (tag 515) is singular"},
      {"matrix words 32768", [](KvrBuilder& b) { MatricesOf(b, 32768); }, "colour matrix 1 (tag 515) is singular"},
      {"second matrix 0",
       [](KvrBuilder& b) {
         std::vector<int16_t> m = {8192, 0, 0, 0, 8192, 0, 0, 0, 8192};
         m.resize(18, 0);
         b.SetNoteSShorts(515, m);
       },
       "colour matrix 2 (tag 515) is singular"},
      {"matrices unreadable",
       [](KvrBuilder& b) {
         b.SetNoteSShorts(515, {8192, 0, 0, 0});
       },
       "colour matrices (tag 515) cannot be read"},
      {"no matrices", [](KvrBuilder& b) { b.RemoveNoteTag(515); }, nullptr},
      // The camera's tone table.
      {"tone table 0", [](KvrBuilder& b) { b.SetNoteBytes(1026, std::vector<uint8_t>(4096, 0)); },
       "tone table (tag 1026) is flat (every entry 0)"},
      {"tone table constant", [](KvrBuilder& b) { b.SetNoteBytes(1026, std::vector<uint8_t>(4096, 128)); },
       "tone table (tag 1026) is flat (every entry 128)"},
      {"tone table falling",
       [&](KvrBuilder& b) {
         std::vector<uint8_t> t = gamma;
         t[3000] = 10;
         b.SetNoteBytes(1026, t);
       },
       "tone table (tag 1026) falls at entry 3000"},
      {"tone table short",
       [&](KvrBuilder& b) { b.SetNoteBytes(1026, std::vector<uint8_t>(gamma.begin(), gamma.end() - 1)); },
       "tone table (tag 1026) cannot be read"},
      // Levels.
      {"white level at the black", [](KvrBuilder& b) { b.SetNoteShorts(126, {256}); },
       "red black level (tag 512) of 256 is not at least 1024 levels below the white level (tag 126) of 256"},
      {"white level below the black", [](KvrBuilder& b) { b.SetNoteShorts(126, {100}); },
       "levels below the white level (tag 126) of 100"},
      {"blue black at the samples' white",
       [](KvrBuilder& b) {
         b.RemoveNoteTag(126);
         b.SetNoteShorts(512, {256, 256, 256, 4095});
       },
       "blue black level (tag 512) of 4095 is not at least 1024 levels below the samples' white of 4095"},
      {"black levels unreadable",
       [](KvrBuilder& b) {
         b.SetNoteShorts(512, {256, 256, 256});
       },
       "black levels (tag 512) cannot be read"},
      {"white level unreadable", [](KvrBuilder& b) { b.SetNoteShorts(126, {}); },
       "white level (tag 126) cannot be read"},
      {"no levels",
       [](KvrBuilder& b) {
         b.RemoveNoteTag(512);
         b.RemoveNoteTag(126);
       },
       nullptr},
      // Each colour alone: one green at the white is not hidden by the
      // other's black.
      {"one green black at the white",
       [](KvrBuilder& b) {
         b.SetNoteShorts(512, {0, 0, 4094, 0});
       },
       "second green black level (tag 512) of 4094"},
      // As-shot white balance.
      {"green gains 0", [](KvrBuilder& b) { Gains(b, 16384, 0, 12288); },
       "white-balance gains (tag 513) cannot be read"},
      {"three gain words",
       [](KvrBuilder& b) {
         b.SetNoteBytes(513, KvrWords({16384, 8192, 8192}));
       },
       "white-balance gains (tag 513) cannot be read"},
      {"blue gain 0", [](KvrBuilder& b) { Gains(b, 16384, 8192, 0); },
       "gains (tag 513) of red 2 and blue 0 lie beyond"},
      {"blue gain 1/8192", [](KvrBuilder& b) { Gains(b, 16384, 8192, 1); }, "lie beyond a factor of 16"},
      {"blue gain 2/8192", [](KvrBuilder& b) { Gains(b, 16384, 8192, 2); }, "lie beyond a factor of 16"},
      {"red gain 32", [](KvrBuilder& b) { Gains(b, 32768, 1024, 1024); }, "gains (tag 513) of red 32 and blue 1"},
      // At the gain rule's low edge, in a camera whose red and blue are 16
      // times as sensitive as the writer's and whose exposure factor makes
      // it up: with the writer's own exposure and gains everywhere else,
      // red and blue would reach only a sixteenth of the output.
      {"gains 1/16 of green",
       [](KvrBuilder& b) {
         KvrDivideGains(b, 16);
         b.SetNoteLongs(61, {16 * 8192});
         Gains(b, 512, 8192, 512);
       },
       nullptr},
      {"gains 16 times green", [](KvrBuilder& b) { Gains(b, 16384, 1024, 16384); }, nullptr},
      {"no gains", [](KvrBuilder& b) { b.RemoveNoteTag(513); }, nullptr},
  };
  for (const Case& c : cases) {
    KvrBuilder builder;
    c.change(builder);
    const std::vector<uint8_t> bytes = builder.Build();
    const KVRFileCheck check = Check(bytes);
    if (c.fault) {
      EXPECT_EQ(check.verdict, KVRFileVerdict::kDamaged) << c.name;
      EXPECT_NE(check.fault.find(c.fault), std::string::npos) << c.name << ": " << check.fault;
    } else {
      EXPECT_EQ(check.verdict, KVRFileVerdict::kDecodes) << c.name << ": " << check.fault;
    }
    for (const UINT factor : {1u, 2u, 4u, 8u}) {
      const HRESULT hr = DecodeAt(bytes, factor);
      if (c.fault) {
        EXPECT_TRUE(FAILED(hr)) << c.name << " at 1/" << factor;
      } else {
        EXPECT_EQ(hr, S_OK) << c.name << " at 1/" << factor;
      }
    }
  }
}

// The verdict and the decode at every size of a file whose fault must be
// named: damaged, the fault holding `fault`, refused at 1, 1/2, 1/4, 1/8.
void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& fault, const std::string& name) {
  const KVRFileCheck check = Check(bytes);
  EXPECT_EQ(check.verdict, KVRFileVerdict::kDamaged) << name << ": " << check.fault;
  EXPECT_NE(check.fault.find(fault), std::string::npos) << name << ": " << check.fault;
  for (const UINT factor : {1u, 2u, 4u, 8u}) EXPECT_TRUE(FAILED(DecodeAt(bytes, factor))) << name << " at 1/" << factor;
}

// A file that must develop at every size into a picture that is not flat.
void ExpectDevelops(const std::vector<uint8_t>& bytes, const std::string& name) {
  const KVRFileCheck check = Check(bytes);
  EXPECT_EQ(check.verdict, KVRFileVerdict::kDecodes) << name << ": " << check.fault;
  for (const UINT factor : {1u, 2u, 4u, 8u}) {
    const DecodedFile d = DecodeFile(bytes, factor);
    EXPECT_EQ(d.hr, S_OK) << name << " at 1/" << factor;
    if (factor == 1) {
      EXPECT_FALSE(Flat(d.pixels)) << name;
    }
  }
}

TEST_F(NoteValues, EntriesTheReaderLeavesOutAreRefusedNamingTheirTag) {
  // A judged tag whose entry the note's reader cannot take (a type of no
  // known size, a value too large to hold, a value past the end of the
  // file) is there and unreadable: refused, named, at every size, never
  // developed with the tag's default.
  struct Tag {
    uint16_t tag;
    const char* fault;
  };
  const Tag tags[] = {{512, "black levels (tag 512) cannot be read"},
                      {126, "white level (tag 126) cannot be read"},
                      {513, "white-balance gains (tag 513) cannot be read"},
                      {515, "colour matrices (tag 515) cannot be read"},
                      {1026, "tone table (tag 1026) cannot be read"},
                      {61, "exposure factor (tag 61) cannot be read"},
                      {546, "fine white-balance factors (tag 546) cannot be read"},
                      {56, "active area (tags 56 and 57) cannot be read"},
                      {57, "active area (tags 56 and 57) cannot be read"}};
  struct Entry {
    const char* name;
    std::optional<uint16_t> type;
    std::optional<uint32_t> count;
    std::optional<uint32_t> value;
  };
  const Entry entries[] = {{"type 0", uint16_t{0}, std::nullopt, std::nullopt},
                           {"type 99", uint16_t{99}, std::nullopt, std::nullopt},
                           {"2^31 values", std::nullopt, 0x80000000u, std::nullopt},
                           {"value past the end", std::nullopt, 16u, 0x7FFFFF00u}};
  for (const Tag& t : tags) {
    for (const Entry& e : entries) {
      KvrBuilder builder = KvrSampleBuilder();
      builder.SetNoteEntryFields(t.tag, e.type, e.count, e.value);
      ExpectRefused(builder.Build(), t.fault, "tag " + std::to_string(t.tag) + ", " + e.name);
    }
  }
}

// The sample with one change.
std::vector<uint8_t> SampleWith(const std::function<void(KvrBuilder&)>& change) {
  KvrBuilder builder = KvrSampleBuilder();
  change(builder);
  return builder.Build();
}

// Colour matrices of tag 515: the first the given nine words (as the note
// stores them, over 8192: word 8 - 3i - j is the matrix's row j, column i,
// so words 8, 4 and 0 are the red, green and blue diagonal and words 5, 4
// and 3 the column of green), the second the identity.
void FirstMatrix(KvrBuilder& b, const std::vector<int16_t>& m) {
  std::vector<int16_t> both = m;
  for (int16_t v : {8192, 0, 0, 0, 8192, 0, 0, 0, 8192}) both.push_back(v);
  b.SetNoteSShorts(515, both);
}
std::vector<int16_t> IdentityWith(std::initializer_list<std::pair<int, int16_t>> changes) {
  std::vector<int16_t> m = {8192, 0, 0, 0, 8192, 0, 0, 0, 8192};
  for (const auto& [at, v] : changes) m[static_cast<size_t>(at)] = v;
  return m;
}

// A tone table rising evenly from 0 to top.
std::vector<uint8_t> ToneTo(int top) {
  std::vector<uint8_t> t(4096);
  for (int i = 0; i < 4096; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i * top / 4095);
  return t;
}

// Tag 546: the sample's factors with factor k replaced, and its steps.
std::vector<uint8_t> FineFactors(int k, uint16_t word, int8_t step1 = 1, int8_t step2 = -2) {
  std::vector<uint16_t> f = {0x20A8, 0x1F5E, 0x1F7C, 0x209E, 0x2148, 0x20F8, 0x1F36, 0x1F0E};
  if (k >= 0) f[static_cast<size_t>(k)] = word;
  std::vector<uint8_t> bytes = KvrWords(f);
  bytes.push_back(static_cast<uint8_t>(step1));
  bytes.push_back(static_cast<uint8_t>(step2));
  return bytes;
}

TEST_F(NoteValues, TheValueNextToEachBoundDevelopsAndTheFirstBeyondIsRefused) {
  // Each rule is a range a camera writes, each colour alone: the value at
  // the range's edge develops the sample into a picture (no colour flat),
  // the first one beyond it is refused at every size, named.
  struct Bound {
    std::string name;
    std::function<void(KvrBuilder&)> accepted, refused;
    std::string fault;
  };
  std::vector<Bound> bounds;
  // Black levels: at most 3071, a quarter of the 12-bit scale below white.
  // The quarter of the range left takes an exposure factor of 3 to reach
  // the output's white, and a green's black its pair's (the development
  // takes the two greens' mean from both).
  static const char* const kColours[4] = {"red", "first green", "second green", "blue"};
  for (int c = 0; c < 4; ++c) {
    auto black = [c](uint16_t v) {
      return [c, v](KvrBuilder& b) {
        std::vector<uint16_t> levels = {256, 256, 256, 256};
        if (c == 1 || c == 2) levels[1] = levels[2] = 3071;
        levels[static_cast<size_t>(c)] = v;
        b.SetNoteShorts(512, levels);
        b.SetNoteLongs(61, {3 * 8192});
      };
    };
    bounds.push_back({std::string(kColours[c]) + " black", black(3071), black(3072),
                      std::string(kColours[c]) + " black level (tag 512) of 3072 is not at least 1024 levels below"});
  }
  // The white level over blacks of 256: at least 1280.
  bounds.push_back({"white level", [](KvrBuilder& b) { b.SetNoteShorts(126, {1280}); },
                    [](KvrBuilder& b) { b.SetNoteShorts(126, {1279}); },
                    "is not at least 1024 levels below the white level (tag 126) of 1279"});
  // As-shot gains: red and blue each within 1/16 to 16 of green's; at the
  // low edge in a camera whose gains are a sixteenth of the writer's and
  // whose exposure factor makes them up (see "gains 1/16 of green").
  auto dim = [](uint16_t r, uint16_t blue) {
    return [r, blue](KvrBuilder& b) {
      KvrDivideGains(b, 16);
      b.SetNoteLongs(61, {16 * 8192});
      Gains(b, r, 8192, blue);
    };
  };
  bounds.push_back({"red gain 1/16", dim(512, 768), dim(511, 768), "white-balance gains (tag 513) of red"});
  bounds.push_back({"blue gain 1/16", dim(1024, 512), dim(1024, 511), "white-balance gains (tag 513) of red"});
  bounds.push_back({"red gain 16", [](KvrBuilder& b) { Gains(b, 16384, 1024, 1536); },
                    [](KvrBuilder& b) { Gains(b, 16385, 1024, 1536); }, "lie beyond a factor of 16"});
  // Colour matrices: each colour of a neutral grey 1/8 to 8 of the grey.
  bounds.push_back({"matrix red of grey 1/8",
                    [](KvrBuilder& b) {
                      FirstMatrix(b, IdentityWith({{8, 1024}}));
                    },
                    [](KvrBuilder& b) {
                      FirstMatrix(b, IdentityWith({{8, 1023}}));
                    },
                    "colour matrix 1 (tag 515) gives a neutral grey a red of"});
  bounds.push_back({"matrix blue of grey 1/8",
                    [](KvrBuilder& b) {
                      FirstMatrix(b, IdentityWith({{0, 1024}}));
                    },
                    [](KvrBuilder& b) {
                      FirstMatrix(b, IdentityWith({{0, 1023}}));
                    },
                    "colour matrix 1 (tag 515) gives a neutral grey a blue of"});
  bounds.push_back({"matrix green of grey 8",
                    [](KvrBuilder& b) {
                      FirstMatrix(b, IdentityWith({{5, 32767}, {4, 32767}, {3, 2}}));
                    },
                    [](KvrBuilder& b) {
                      FirstMatrix(b, IdentityWith({{5, 32767}, {4, 32767}, {3, 3}}));
                    },
                    "gives a neutral grey a green of"});
  // ... and a condition number of at most 100: red and green mixed until
  // they are nearly one colour.
  bounds.push_back({"matrix condition 100",
                    [](KvrBuilder& b) {
                      FirstMatrix(b, IdentityWith({{0, 4137}, {1, 4055}, {3, 4055}, {4, 4137}}));
                    },
                    [](KvrBuilder& b) {
                      FirstMatrix(b, IdentityWith({{0, 4136}, {1, 4055}, {3, 4055}, {4, 4136}}));
                    },
                    "colour matrix 1 (tag 515) is nearly singular"});
  // The exposure factor from 1/16 to 16 (tag 61 over 8192): at 1/16 with
  // a tone table that lifts it back, at 16 in a camera whose gains it
  // makes up.
  auto exposure = [](uint32_t v) {
    return [v](KvrBuilder& b) {
      b.SetNoteLongs(61, {v});
      if (v < 8192) b.SetNoteBytes(1026, KvrLiftedToneTable(16));
      if (v > 8192) KvrDivideGains(b, 16);
    };
  };
  bounds.push_back({"exposure 1/16", exposure(512), exposure(511), "exposure factor (tag 61) of 0.0623779"});
  bounds.push_back({"exposure 16", exposure(131072), exposure(131073), "exposure factor (tag 61) of 16.0001"});
  // Every fine factor from 0.8 to 1.25 a step, the camera's steps -9 to 9.
  for (int k = 0; k < 8; ++k) {
    const std::string which = "fine white-balance factor " + std::to_string(k + 1) + " (tag 546)";
    bounds.push_back({"fine factor " + std::to_string(k + 1) + " 0.8",
                      [k](KvrBuilder& b) { b.SetNoteBytes(546, FineFactors(k, 6554)); },
                      [k](KvrBuilder& b) { b.SetNoteBytes(546, FineFactors(k, 6553)); }, which + " of 0.799927"});
    bounds.push_back({"fine factor " + std::to_string(k + 1) + " 1.25",
                      [k](KvrBuilder& b) { b.SetNoteBytes(546, FineFactors(k, 10240)); },
                      [k](KvrBuilder& b) { b.SetNoteBytes(546, FineFactors(k, 10241)); }, which + " of 1.25012"});
  }
  bounds.push_back({"fine step 9", [](KvrBuilder& b) { b.SetNoteBytes(546, FineFactors(-1, 0, 9, -2)); },
                    [](KvrBuilder& b) { b.SetNoteBytes(546, FineFactors(-1, 0, 10, -2)); },
                    "fine white-balance step 1 (tag 546) of 10"});
  bounds.push_back({"fine step -9", [](KvrBuilder& b) { b.SetNoteBytes(546, FineFactors(-1, 0, 1, -9)); },
                    [](KvrBuilder& b) { b.SetNoteBytes(546, FineFactors(-1, 0, 1, -10)); },
                    "fine white-balance step 2 (tag 546) of -10"});
  for (const Bound& bound : bounds) {
    ExpectDevelops(SampleWith(bound.accepted), bound.name + " (accepted)");
    ExpectRefused(SampleWith(bound.refused), bound.fault, bound.name + " (beyond)");
  }
  // The tone table spans at least 128 levels; one that spans fewer than
  // the reach asks of the output (160, its black at most 32 and its white
  // at least 192) is refused by the reach, naming the table.
  ExpectRefused(SampleWith([](KvrBuilder& b) { b.SetNoteBytes(1026, ToneTo(127)); }),
                "tone table (tag 1026) spans only 127 levels", "tone table span 127");
  ExpectRefused(SampleWith([](KvrBuilder& b) { b.SetNoteBytes(1026, ToneTo(128)); }),
                "of the 256 output levels (at least 160 expected) through its tone table (tag 1026)",
                "tone table span 128");
  // Beyond the matrix rules' ranges, the cases they were made for.
  ExpectRefused(SampleWith([](KvrBuilder& b) {
                  FirstMatrix(b, IdentityWith({{0, 1}, {4, 1}, {8, 1}}));
                }),
                "gives a neutral grey a red of 0.00012207", "matrix diagonal 1/8192");
  ExpectRefused(SampleWith([](KvrBuilder& b) {
                  FirstMatrix(b, IdentityWith({{4, -8192}}));
                }),
                "gives a neutral grey a green of -1", "matrix negative diagonal");
  ExpectRefused(SampleWith([](KvrBuilder& b) {
                  FirstMatrix(b, IdentityWith({{3, static_cast<int16_t>(0x8001)}}));
                }),
                "gives a neutral grey a green of -2.99988", "matrix word 0x8001");
}

// A tone table from its entries' function.
std::vector<uint8_t> ToneOf(const std::function<uint8_t(int)>& entry) {
  std::vector<uint8_t> t(4096);
  for (int i = 0; i < 4096; ++i) t[static_cast<size_t>(i)] = entry(i);
  return t;
}

// Tag 546 with every factor given, and the camera's steps.
std::vector<uint8_t> AllFineFactors(const std::vector<uint16_t>& f, int8_t step1, int8_t step2) {
  std::vector<uint8_t> bytes = KvrWords(f);
  bytes.push_back(static_cast<uint8_t>(step1));
  bytes.push_back(static_cast<uint8_t>(step2));
  return bytes;
}

TEST_F(NoteValues, WhatTheValuesMakeTogetherMustReachTheOutput) {
  // Values each inside its range that together develop a blank picture
  // are refused at every size, named, on 12-bit packed rows (the sample)
  // and on 14-bit words; at the reach's edges (160 levels, a black at 32,
  // a white at 192 of 255) the combination on one side develops and the
  // next is refused.
  const std::vector<uint8_t> gamma = KvrGammaToneTable();
  const auto table = [](std::vector<uint8_t> t) { return [t](KvrBuilder& b) { b.SetNoteBytes(1026, t); }; };
  const auto toe = [&](uint8_t floor) {
    return table(ToneOf([&, floor](int i) { return std::max(gamma[static_cast<size_t>(i)], floor); }));
  };
  struct Combination {
    std::string name;
    std::function<void(KvrBuilder&)> change;
    const char* fault;  // null: the file develops
    bool twelveBitOnly = false;
  };
  const std::vector<Combination> cases = {
      {"tone table flat but its last entry", table(ToneOf([](int i) { return i == 4095 ? 255 : 0; })),
       "output levels (at least 160 expected) through its tone table (tag 1026)"},
      {"tone table 0 for ten entries, then 255", table(ToneOf([](int i) { return i < 10 ? 0 : 255; })),
       "output levels (at least 160 expected) through its tone table (tag 1026)"},
      {"tone table one step at entry 2048", table(ToneOf([](int i) { return i < 2048 ? 0 : 255; })),
       "output levels (at least 160 expected) through its tone table (tag 1026)"},
      // Each factor at 0.8 or 1.25, nine steps on both axes: red x 55,
      // blue x 0.018 as shot.
      {"fine steps that multiply to 55 and 0.018",
       [](KvrBuilder& b) {
         b.SetNoteBytes(546, AllFineFactors({6554, 6554, 6554, 10240, 6554, 10240, 6554, 10240}, 9, 9));
       },
       "develops red as shot into only 38 of the 256 output levels (at least 160 expected) through its fine "
       "white-balance steps (tag 546)"},
      {"white level 4096 over 12-bit samples", [](KvrBuilder& b) { b.SetNoteShorts(126, {4096}); },
       "white level (tag 126) of 4096 lies above the 12-bit samples' white of 4095", true},
      {"white level 16382 over 12-bit samples", [](KvrBuilder& b) { b.SetNoteShorts(126, {16382}); },
       "white level (tag 126) of 16382 lies above the 12-bit samples' white of 4095", true},
      {"reference gains missing", [](KvrBuilder& b) { b.RemoveNoteTag(542); },
       "has no reference white-balance gains (tag 542)"},
      {"reference gains zeroed", [](KvrBuilder& b) { b.SetNoteBytes(542, std::vector<uint8_t>(8, 0)); },
       "reference white-balance gains (tag 542) cannot be read"},
      {"reference gains 0xFF", [](KvrBuilder& b) { b.SetNoteBytes(542, std::vector<uint8_t>(8, 0xFF)); },
       "reference white-balance gains (tag 542) hold no value"},
      {"reference blue 1/16 of green",
       [](KvrBuilder& b) {
         b.SetNoteBytes(542, KvrWords({16384, 8192, 8192, 511}));
       },
       "reference white-balance gains (tag 542) of red 2 and blue 0.0623779 lie beyond a factor of 16"},
      // A camera's exposure factor of 4 is within reach as shot, but the
      // writer's calculator gives blue 6.9 times green at 2500 K.
      {"exposure 4 at the calculator's 2500 K", [](KvrBuilder& b) { b.SetNoteLongs(61, {4 * 8192}); },
       "develops blue at 2500 K into only 143 of the 256 output levels (at least 160 expected) through its "
       "white-balance calculator (its reference gains, tag 542, and colour matrix, tag 541)"},
      // The calculator of each model class: model 1's stands on its
      // daylight preset, the others' on tag 542.
      {"exposure 4 at model 1's 2500 K",
       [](KvrBuilder& b) {
         b.SetNoteLongs(5, {10010});
         b.SetNoteLongs(61, {4 * 8192});
       },
       "through its white-balance calculator (its daylight preset, tag 525, and colour matrix, tag 541)"},
      {"exposure 4 at model 14's 2500 K",
       [](KvrBuilder& b) {
         b.SetNoteLongs(5, {10140});
         b.SetNoteLongs(61, {4 * 8192});
       },
       "white-balance calculator (its reference gains, tag 542, and colour matrix, tag 541)"},
      {"model 1's daylight preset 0xFF",
       [](KvrBuilder& b) {
         b.SetNoteLongs(5, {10010});
         b.SetNoteBytes(525, std::vector<uint8_t>(8, 0xFF));
       },
       "reference white-balance gains (on model 1 its daylight preset, tag 525) hold no value"},
      // The edges: a black at output level 32 and 33 (a tone table with a
      // toe) ...
      {"black at output level 32", toe(32), nullptr},
      {"black at output level 33", toe(33),
       "develops red as shot with its black at output level 33 (at most 32 expected) through its tone table "
       "(tag 1026)"},
  };
  // ... and the edges that move with the samples' depth: as-shot blue
  // whose white develops to level 192 and 191 of 255, as-shot red with 160
  // and 159 levels (exposure 1.5, red near 16 times green).
  struct Edge {
    int bits;
    uint16_t whiteBlue, levelsRed;
  };
  for (const Edge& e : {Edge{12, 5035, 16357}, Edge{14, 4795, 16357}}) {
    std::vector<Combination> edges = cases;
    const auto blue = [](uint16_t w) { return [w](KvrBuilder& b) { Gains(b, 16384, 8192, w); }; };
    const auto red = [](uint16_t w) {
      return [w](KvrBuilder& b) {
        b.SetNoteLongs(61, {12288});
        Gains(b, w, 1024, 1536);
      };
    };
    edges.push_back({"blue white at 192", blue(e.whiteBlue), nullptr});
    edges.push_back({"blue white at 191", blue(static_cast<uint16_t>(e.whiteBlue - 1)),
                     "develops blue as shot with its white at output level 191 of 255 (at least 192 expected) "
                     "through its white-balance gains (tag 513)"});
    edges.push_back({"red at 160 levels", red(e.levelsRed), nullptr});
    edges.push_back({"red at 159 levels", red(static_cast<uint16_t>(e.levelsRed - 1)),
                     "develops red as shot into only 159 of the 256 output levels (at least 160 expected) through "
                     "its white-balance gains (tag 513)"});
    for (const Combination& c : edges) {
      if (c.twelveBitOnly && e.bits != 12) continue;
      KvrBuilderOptions fourteen;
      fourteen.bits = 14;
      fourteen.height = 48;
      KvrBuilder builder = e.bits == 12 ? KvrSampleBuilder() : KvrBuilder(fourteen);
      c.change(builder);
      const std::string name = c.name + ", " + std::to_string(e.bits) + " bits";
      if (c.fault) {
        ExpectRefused(builder.Build(), c.fault, name);
      } else {
        ExpectDevelops(builder.Build(), name);
      }
    }
  }
}

TEST_F(NoteValues, SmallTotalMultipliersDevelopAtEverySize) {
  // A legal --ev on a legal file: the gain x exposure factor x 2^ev of a
  // colour can leave less than one level of the range at the tone stage.
  // Full size develops as the reduced sizes do (a dark picture), never
  // "damaged"; the file's verdict is the full-size decode's.
  struct Case {
    const char* name;
    std::function<void(KvrBuilder&)> change;
    double ev;
  };
  // Each in a file whose tone table lifts the small factors back, so the
  // file develops (as shot, a factor of 1/16 alone leaves a colour a
  // sixteenth of the output: the reach refuses it); the gains at 1/16 in a
  // camera whose gains are a sixteenth of the writer's.
  const auto lifted = [](int factor) {
    return [factor](KvrBuilder& b) { b.SetNoteBytes(1026, KvrLiftedToneTable(factor)); };
  };
  const Case cases[] = {
      {"exposure 1/16 at -10 EV",
       [&](KvrBuilder& b) {
         b.SetNoteLongs(61, {512});
         lifted(16)(b);
       },
       -10.0},
      {"exposure 1/4 at -9 EV",
       [&](KvrBuilder& b) {
         b.SetNoteLongs(61, {2048});
         lifted(4)(b);
       },
       -9.0},
      {"red gain 1/16 at -9 EV",
       [&](KvrBuilder& b) {
         KvrDivideGains(b, 16);
         lifted(16)(b);
         Gains(b, 512, 8192, 768);
       },
       -9.0},
      {"blue gain 1/16 at -10 EV",
       [&](KvrBuilder& b) {
         KvrDivideGains(b, 16);
         lifted(16)(b);
         Gains(b, 1024, 8192, 512);
       },
       -10.0},
  };
  const auto ev = [](double stops) {
    return [stops](IWICDevelopRaw* raw) { return raw->SetExposureCompensation(stops); };
  };
  for (const Case& c : cases) {
    // The sample (12-bit packed rows) and a 14-bit file of 16-bit words.
    KvrBuilderOptions fourteen;
    fourteen.bits = 14;
    fourteen.height = 48;
    for (KvrBuilder builder : {KvrSampleBuilder(), KvrBuilder(fourteen)}) {
      c.change(builder);
      const std::vector<uint8_t> bytes = builder.Build();
      const std::string name = std::string(c.name) + ", " + std::to_string(builder.Options().bits) + " bits";
      const KVRFileCheck check = Check(bytes);
      EXPECT_EQ(check.verdict, KVRFileVerdict::kDecodes) << name << ": " << check.fault;
      for (const UINT factor : {1u, 2u, 4u, 8u})
        EXPECT_EQ(DecodeFile(bytes, factor, ev(c.ev)).hr, S_OK) << name << " at 1/" << factor;
    }
  }
  // Factors no camera writes, which emptied the full-size chain while the
  // reduced sizes and the verdict went on: the verdict and every size agree.
  for (const uint32_t factor : {1u, 2u, 4u}) {
    ExpectRefused(SampleWith([factor](KvrBuilder& b) { b.SetNoteLongs(61, {factor}); }), "exposure factor (tag 61) of",
                  "exposure " + std::to_string(factor) + "/8192");
  }
  // An exposure factor and a gain each at 1/16 leave red 1/256 of the
  // output, which no tone table lifts back: refused, the verdict and every
  // size alike.
  ExpectRefused(SampleWith([&](KvrBuilder& b) {
                  b.SetNoteLongs(61, {512});
                  lifted(16)(b);
                  Gains(b, 512, 8192, 12288);
                }),
                "develops red as shot into only", "exposure 1/16 and red gain 1/16");
}

}  // namespace

// Maker-note values no camera writes, with counts, types and offsets whole:
// the decoder refuses each at every size and the information tool's verdict
// (KVRCheckFile) names it; missing tags keep their defaults and decode.
#include <functional>
#include <string>

#include "codec/KVRFileCheck.h"
#include "frontend_test_support.h"

namespace {

class NoteValues : public CodecFrontEnd {};

// 16-bit words as the builder stores its UNDEFINED blobs (big-endian).
std::vector<uint8_t> BigWords(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    bytes.push_back(static_cast<uint8_t>(w & 255));
  }
  return bytes;
}

// Two matrices of tag 515, every word w.
void MatricesOf(KvrBuilder& b, uint16_t w) { b.SetNoteSShorts(515, std::vector<int16_t>(18, static_cast<int16_t>(w))); }

// As-shot gains of tag 513 (red, green, green, blue over 8192).
void Gains(KvrBuilder& b, uint16_t r, uint16_t g, uint16_t blue) { b.SetNoteBytes(513, BigWords({r, g, g, blue})); }

// The decode of the whole picture at 1 / factor: the decoder's status from
// initialising to copying.
HRESULT DecodeAt(const std::vector<uint8_t>& bytes, UINT factor) {
  OpenFile file(bytes);
  if (FAILED(file.initialize)) return file.initialize;
  UINT w = 0, h = 0;
  HRESULT hr = file.frame->GetSize(&w, &h);
  ComPtr<IWICBitmapSourceTransform> transform;
  if (SUCCEEDED(hr)) hr = file.frame->QueryInterface(IID_IWICBitmapSourceTransform, transform.Out());
  if (SUCCEEDED(hr) && factor > 1) {
    // Sides just below W / factor and H / factor ask for that reduction.
    w = w / factor - 1;
    h = h / factor - 1;
    hr = transform->GetClosestSize(&w, &h);
  }
  if (FAILED(hr)) return hr;
  std::vector<uint16_t> pixels(static_cast<size_t>(w) * h * 3);
  return transform->CopyPixels(nullptr, w, h, nullptr, WICBitmapTransformRotate0, w * 6, w * h * 6,
                               reinterpret_cast<BYTE*>(pixels.data()));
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
       "red black level (tag 512) of 256 is not below the white level (tag 126) of 256"},
      {"white level below the black", [](KvrBuilder& b) { b.SetNoteShorts(126, {100}); },
       "is not below the white level (tag 126) of 100"},
      {"blue black at the samples' white",
       [](KvrBuilder& b) {
         b.RemoveNoteTag(126);
         b.SetNoteShorts(512, {256, 256, 256, 4095});
       },
       "blue black level (tag 512) of 4095 is not below the samples' white of 4095"},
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
      {"one green black at the white",
       [](KvrBuilder& b) {
         b.SetNoteShorts(512, {0, 4095, 4094, 0});
       },
       nullptr},
      // As-shot white balance.
      {"green gains 0", [](KvrBuilder& b) { Gains(b, 16384, 0, 12288); },
       "white-balance gains (tag 513) cannot be read"},
      {"three gain words",
       [](KvrBuilder& b) {
         b.SetNoteBytes(513, BigWords({16384, 8192, 8192}));
       },
       "white-balance gains (tag 513) cannot be read"},
      {"blue gain 0", [](KvrBuilder& b) { Gains(b, 16384, 8192, 0); },
       "gains (tag 513) of red 2 and blue 0 lie beyond"},
      {"blue gain 1/8192", [](KvrBuilder& b) { Gains(b, 16384, 8192, 1); }, "lie beyond a factor of 16"},
      {"blue gain 2/8192", [](KvrBuilder& b) { Gains(b, 16384, 8192, 2); }, "lie beyond a factor of 16"},
      {"red gain 32", [](KvrBuilder& b) { Gains(b, 32768, 1024, 1024); }, "gains (tag 513) of red 32 and blue 1"},
      {"gains 1/16 of green", [](KvrBuilder& b) { Gains(b, 512, 8192, 512); }, nullptr},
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

}  // namespace

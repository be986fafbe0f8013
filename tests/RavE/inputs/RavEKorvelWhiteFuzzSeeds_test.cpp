// Seeds of the fuzz targets that read the maker's ".kvr" files (kvr_input,
// kvr_note_to_rawread, quickraw_kvr, kvr_decoder) whose note gives a white
// level (tag 126) below the 12-bit white: the samples are scaled from it
// onto the working scale.  The test checks that the input takes the scale
// and the quick reader opens each; with RAV_WRITE_KVR_WHITE_SEEDS=
// corpus-folder they are written to the targets' folders, each in its
// target's framing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "input_test_support.h"
#include "rawread/RavBRawReadKorvelKVR.h"
#include "support/kvr_builder.h"

namespace {

void WriteSeed(const std::filesystem::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(RavEKorvelWhiteFuzzSeeds, InputAndQuickReaderOpen) {
  struct Form {
    const char* name;
    int compression, bits;
    bool big;
    uint16_t white;
  };
  const Form kForms[] = {{"white2000_words12", 1, 12, true, 2000},
                         {"white3000_packed12", 32773, 12, false, 3000},
                         {"white9000_words14", 1, 14, false, 9000}};
  const char* root = std::getenv("RAV_WRITE_KVR_WHITE_SEEDS");
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    KvrBuilderOptions o;
    o.compression = f.compression;
    o.bits = f.bits;
    o.bigEndian = f.big;
    o.width = 48;
    o.height = 24;
    KvrBuilder b(o);
    b.SetNoteShorts(126, {f.white});
    const std::vector<uint8_t> file = b.Build();
    {
      MemoryFile bytes(file);
      RavEISInputBayerKVR input;
      ASSERT_EQ(input.OpenInternalProfiled(&bytes.storage, 17), 0) << input.GetOpenFault();
      EXPECT_TRUE(input.IsScalingTableInUse());
      input.CloseInput();
    }
    {
      MemoryFile bytes(file);
      RavBRawReadKorvelKVR reader;
      int32_t w = 0, h = 0;
      ASSERT_EQ(reader.Open(&bytes.storage, &w, &h, nullptr, nullptr, nullptr), 0);
      for (int32_t y = 0; y < h; ++y) ASSERT_NE(reader.ReadLine(), nullptr);
      reader.Close();
    }
    if (!root) continue;
    const std::filesystem::path dir(root);
    const std::string kvr = std::string(f.name) + ".kvr";
    std::vector<uint8_t> framed = file;
    framed.push_back(1);  // the last byte's choice of kvr_input and kvr_note_to_rawread
    WriteSeed(dir / "kvr_input", kvr, framed);
    WriteSeed(dir / "kvr_note_to_rawread", kvr, framed);
    std::vector<uint8_t> quick = {0x21};  // quickraw_kvr's crop choice first
    quick.insert(quick.end(), file.begin(), file.end());
    WriteSeed(dir / "quickraw_kvr", std::string(f.name) + ".bin", quick);
    // kvr_decoder takes a route by the size's parity: the pair takes both.
    WriteSeed(dir / "kvr_decoder", kvr, file);
    std::vector<uint8_t> frame = file;
    frame.push_back(0);
    WriteSeed(dir / "kvr_decoder", std::string(f.name) + "_frame.kvr", frame);
  }
}

}  // namespace

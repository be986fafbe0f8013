// Seeds of the fuzz targets maker_notes and maker_inputs for the formats
// that keep their orientation outside IFD 0's tag 274: a CRW's
// image-information record (0x1810), an MRW's later camera settings, an
// X3F's header and a Phase One block's tag 256, each turned by a quarter
// turn.  The test checks that the maker's note parser and the input both
// answer the turn; with RAV_WRITE_TURNED_SEEDS=corpus-folder the seeds are
// written to its maker_notes/ and maker_inputs/ folders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RavE/makerinputs/RavEMakerInputRegistry.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifCanon.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifPhaseOne.h"
#include "RavZ/makernote/RavZTiffExifSigma.h"
#include "support/RavTestTurnedRawFiles.h"
#include "support/maker_inputs_seed.h"

namespace {

struct TurnedSeed {
  int32_t type;               // the maker input's develop type
  uint8_t noteSelector;       // maker_notes' first byte for the parser
  uint8_t inputSelector;      // maker_inputs' first byte for the input
  const char* name;           // the seeds' file name
  RavZTiffExif* (*parser)();  // the maker's note parser
};

template <typename T>
RavZTiffExif* Make() {
  return new T;
}

void WriteSeed(const std::filesystem::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(RavETurnedFuzzSeeds, ParserAndInputAnswerTheTurn) {
  const TurnedSeed kSeeds[] = {
      {202, 0, 0, "crw_turned6.bin", &Make<RavZTiffExifCanon>},
      {232, 4, 9, "mrw_turned6.bin", &Make<RavZTiffExifMinolta>},
      {360, 105, 17, "x3f_turned6.bin", &Make<RavZTiffExifSigma>},
      {352, 107, 16, "phaseone_turned6.bin", &Make<RavZTiffExifPhaseOne>},
  };
  const char* root = std::getenv("RAV_WRITE_TURNED_SEEDS");
  const std::vector<RavTestTurnedInput> inputs = RavTestTurnedInputs();
  for (const TurnedSeed& s : kSeeds) {
    SCOPED_TRACE(s.name);
    const RavTestTurnedInput* in = nullptr;
    for (const RavTestTurnedInput& r : inputs)
      if (r.type == s.type && r.file) in = &r;
    ASSERT_NE(in, nullptr);
    const std::vector<uint8_t> file = in->file(6);
    {
      MemoryFile bytes(file);
      std::unique_ptr<RavZTiffExif> parser(s.parser());
      ASSERT_EQ(parser->Read(&bytes.storage), 0);
      EXPECT_EQ(parser->GetOrientation(0), 6);
    }
    {
      MemoryFile bytes(file);
      std::unique_ptr<RavEISInputBayerBase> input(RavECreateMakerInput(s.type));
      ASSERT_NE(input, nullptr);
      ASSERT_EQ(input->OpenInternalProfiled(&bytes.storage, -2), 0);
      EXPECT_EQ(input->GetImageInfo()->GetOrientation(), 6);
      input->CloseInput();
    }
    if (root) {
      std::vector<uint8_t> note = {s.noteSelector};
      note.insert(note.end(), file.begin(), file.end());
      WriteSeed(std::filesystem::path(root) / "maker_notes", s.name, note);
      WriteSeed(std::filesystem::path(root) / "maker_inputs", s.name, rav_test::MakerInputsSeed(s.inputSelector, file));
    }
  }
}

}  // namespace

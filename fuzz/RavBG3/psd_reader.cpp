// Photoshop document bytes through its reader: composite and layers in both
// row orders, with a background colour for the layers, and the thumbnail.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavBG3/RavBGIOR_PSD.h"
#include "fuzz/RavBG3/reader_fuzz_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RavFuzzReader::Drive(
      [] {
        auto reader = std::make_unique<RavBGIOR_PSD>(0);
        const uint8_t background[4] = {1, 2, 3, 0};
        reader->SetBackgroundColor(background);
        return std::unique_ptr<RavBGIOR>(std::move(reader));
      },
      data, size,
      [](RavBGIOR& reader) {
        const int32_t bytes = reader.GetThumbnailSize();
        if (bytes > 0 && bytes < (1 << 24)) {
          std::vector<uint8_t> thumbnail(static_cast<size_t>(bytes));
          reader.GetThumbnail(thumbnail.data());
        }
        RavBFormatValue value;
        reader.EnumFormatStrings(2, &value);
      });
  return 0;
}

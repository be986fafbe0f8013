// The generic codec reader (the image file reader over the decoding bridge)
// in the calling order of an image file reader.  The first byte's low three
// bits choose how it opens the rest, the file:
//   0-2  over the caller's byte reader (the bridge's stream adaptor), for
//        the MAG, TRP and GIF cores (codes 14, 25, 12);
//   3    by path with code 0 and no known extension: the bridge probes
//        every core's content;
//   4    by path with code 0 and the .hpi extension;
//   5-7  by path for the TIFF (its bit-depth rule), PNG and MAG cores
//        (codes 31, 19, 14).
// Then for each image (up to four): its size, the size chosen, the bitmap
// header into the bytes the reader asks for, rows into a caller's buffer and
// into the reader's own, a rewind and the rows again, the format texts and
// the image position.  Images over 4 Mpixels are refused by the decode
// limits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGIOR_G3NoExifDLL.h"
#include "RavBG3/RavBMDevice.h"
#include "fuzz/RavBG3/reader_fuzz_drive.h"
#include "fuzz/RavFuzzTempFolder.h"

namespace {

struct G3Mode {
  int32_t code;
  const char* name;  // null: over the byte reader
};

constexpr G3Mode kG3Modes[8] = {
    {14, nullptr},    {25, nullptr},     {12, nullptr},     {0, "image.dat"},
    {0, "image.hpi"}, {31, "image.tif"}, {19, "image.png"}, {14, "image.mag"},
};

void DriveImages(RavBGIOR_G3NoExifDLL& reader) {
  int32_t images = reader.GetImageCount();
  if (images > 4) images = 4;
  for (int32_t i = 0; i < images; ++i) {
    if (reader.SelectImage(i) != 0) continue;
    int32_t width = 0, height = 0, x = 0, y = 0;
    reader.GetImagePosition(&x, &y);
    if (reader.GetImageSize(&width, &height, -1) == 0 && reader.SelectSize(width, height) == 0) {
      const int32_t infoSize = reader.GetImageInfoSize();
      if (infoSize >= static_cast<int32_t>(sizeof(RavBBitmapInfoHeader)) && infoSize <= (1 << 16)) {
        std::vector<uint8_t> info(static_cast<size_t>(infoSize));
        reader.GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(info.data()));
      }
      reader.GetImageBytes();
      if (reader.BeginRead() == 0) {
        RavFuzzReader::ReadRows(reader, false);
        reader.Rewind();
        RavFuzzReader::ReadRows(reader, true);
        reader.EndRead();
      }
    }
    for (int32_t k = 0; k < 6; ++k) {
      RavBFormatValue value;
      reader.EnumFormatStrings(k, &value);
    }
    reader.Close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  RavFuzzReader::LimitImages();
  const G3Mode& mode = kG3Modes[data[0] & 7];
  const uint8_t* file = data + 1;
  const int32_t fileSize = static_cast<int32_t>(size - 1);
  RavBGIOR_G3NoExifDLL reader(mode.code);
  if (mode.name == nullptr) {
    RavBMDevice_Mem device;
    RavBMRead* bytes = device.NewReader();
    if (bytes == nullptr) return 0;
    if (bytes->Open(nullptr, file, fileSize) == 0) {
      reader.SetByteReader(bytes);
      if (reader.OpenFile(nullptr, nullptr, 0) == 0) {
        DriveImages(reader);
        reader.CloseFile();
      }
      reader.SetByteReader(nullptr);
      bytes->Close();
    }
    device.DeleteReader(bytes);
    return 0;
  }
  static const std::string folder = RavFuzzTempFolder("rav_fuzz_g3_reader");
  if (folder.empty()) return 0;
  const std::string path = folder + "/" + mode.name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  const bool written = std::fwrite(file, 1, static_cast<size_t>(fileSize), out) == static_cast<size_t>(fileSize);
  if (std::fclose(out) != 0 || !written) return 0;
  const RavBFilePath filePath(path.c_str());
  if (reader.OpenFile(&filePath, nullptr, 0) == 0) {
    DriveImages(reader);
    reader.CloseFile();
  }
  std::remove(path.c_str());
  return 0;
}

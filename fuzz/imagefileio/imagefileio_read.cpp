// The engine's image-file reader over the full reader registry: the first
// byte chooses an extension (every format of the registry, so every reader
// is reached by name) or, past the last, JPEG bytes from memory; the rest is
// the file, written to the target's working folder under that extension.
// Then, for every image (up to four): the layer information, and the rows
// of the whole image and of each of its first three sizes as 32-bit pixels
// (each byte read, so uninitialised output shows); last the size probe of
// the file (its own header probes for "bmp" and "tif").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "RavBG3/RavBGIOAccess.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "fuzz/RavFuzzTempFolder.h"
#include "imagefileio/RavNImageFileIO.h"

namespace {

constexpr const char* kFileIOExtensions[] = {"bmp", "jpg", "jpeg", "jfif", "jpe", "fpx", "pcd", "pct",
                                             "pic", "psd", "pdd",  "img",  "tga", "pcx", "dcx", "hpi",
                                             "mag", "q0",  "rgb",  "trp",  "png", "tif", "gif"};
constexpr size_t kFileIOExtensionCount = sizeof kFileIOExtensions / sizeof kFileIOExtensions[0];
constexpr int32_t kFileIOMaxRows = 2048;

volatile uint32_t g_fileIOSink = 0;

struct FileIORegistries {
  RavBMDeviceAccess devices;
  RavBGIORAccessAllNoExifDLL readers;
};

FileIORegistries& Registries() {
  static FileIORegistries* registries = [] {
    RavZDecodeLimits limits;
    limits.maxPixels = int64_t{1} << 20;
    RavZSetDefaultDecodeLimits(limits);
    return new FileIORegistries;
  }();
  return *registries;
}

bool WriteFileIOFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && whole;
}

void FileIORows(RavNImageFileIORead& reader, int32_t image, int32_t layer, int32_t width) {
  if (reader.BeginRead(32, image, layer) != 0) return;
  uint32_t sum = 0;
  const size_t bytes = width > 0 ? static_cast<size_t>(width) * 4 : 0;
  for (int32_t y = 0; y < kFileIOMaxRows; ++y) {
    const uint8_t* row = reader.ReadLine();
    if (row == nullptr) break;
    for (size_t i = 0; i < bytes; ++i) sum += row[i];
  }
  reader.EndRead();
  g_fileIOSink = g_fileIOSink + sum;
}

void FileIOImages(RavNImageFileIORead& reader) {
  int32_t images = reader.GetImageCount();
  if (images > 4) images = 4;
  for (int32_t i = 0; i < images; ++i) {
    RavZImageFileIOLayerInfo* info = reader.NewLayerInfo();
    if (info == nullptr) return;
    if (reader.GetLayerInfo(info, i) == 0) {
      int32_t w = 0, h = 0;
      info->GetLayerSize(&w, &h, -1);
      // Rows are only read when the layer's width is the one the row
      // buffer holds; other sizes are read without looking at the bytes.
      FileIORows(reader, i, -1, w);
      const int32_t layers = info->GetLayerCount();
      for (int32_t layer = 0; layer < layers && layer < 3; ++layer) FileIORows(reader, i, layer, 0);
    }
    reader.DeleteLayerInfo(info);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  FileIORegistries& registries = Registries();
  RavNImageFileIORead reader(&registries.devices, &registries.readers, 0);
  const size_t kind = data[0] % (kFileIOExtensionCount + 1);
  const uint8_t* file = data + 1;
  const size_t fileSize = size - 1;
  if (kind == kFileIOExtensionCount) {
    if (reader.OpenMemory(file, static_cast<int32_t>(fileSize), "jpg") == 0) {
      FileIOImages(reader);
      reader.Close();
    }
    return 0;
  }
  const std::string& folder = RavFuzzTempFolder("imagefileio_read_fuzz");
  if (folder.empty()) return 0;
  const std::string path = folder + "/input." + kFileIOExtensions[kind];
  if (!WriteFileIOFile(path, file, fileSize)) return 0;
  if (reader.Open(path.c_str()) == 0) {
    FileIOImages(reader);
    reader.Close();
  }
  int32_t w = 0, h = 0;
  if (reader.GetImageSizeOfFile(path.c_str(), &w, &h) == 0)
    g_fileIOSink = g_fileIOSink + static_cast<uint32_t>(w) + static_cast<uint32_t>(h);
  return 0;
}

// TRP files for the decoder tests: kind "A" (one run-coded image), "F" (a
// stack of one size) and "G" (a stack with sizes and positions).  Image
// blocks are a 60-byte layer record followed by runs (4-byte groups count,
// red, green, blue; the caller ends them) or by a BITMAPINFOHEADER, palette
// and bottom-up DIB rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RavTestTrpImage {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 1;
  int32_t height = 1;
  uint8_t depthCode = 4;
  int32_t layer[7] = {1, 2, 3, 4, 5, 6, 7};  // the seven ints of the layer record
  std::vector<uint8_t> runs;                  // run-coded images
  std::vector<uint8_t> dib;                   // uncompressed images: palette, then bottom-up rows
};

inline void RavTestPut16Big(std::vector<uint8_t>& b, int32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

inline std::vector<uint8_t> RavTestTrpLayer(const RavTestTrpImage& image) {
  std::vector<uint8_t> b(60, 0);
  const int at[7] = {0, 4, 8, 44, 48, 52, 56};
  for (int i = 0; i < 7; ++i) {
    for (int k = 0; k < 4; ++k) b[static_cast<size_t>(at[i] + k)] = static_cast<uint8_t>(static_cast<uint32_t>(image.layer[i]) >> (8 * k));
  }
  return b;
}

inline void RavTestTrpBlock(std::vector<uint8_t>& b, const RavTestTrpImage& image, bool runCoded, bool kindG) {
  const std::vector<uint8_t> layer = RavTestTrpLayer(image);
  b.insert(b.end(), layer.begin(), layer.end());
  if (runCoded) {
    if (kindG) b.insert(b.end(), 40, 0);
    b.insert(b.end(), image.runs.begin(), image.runs.end());
  } else {
    b.insert(b.end(), 40, 0);
    b.insert(b.end(), image.dib.begin(), image.dib.end());
  }
}

// Kind "A": width and height, then the runs.
inline std::vector<uint8_t> RavTestTrpKindA(int32_t width, int32_t height, const std::vector<uint8_t>& runs) {
  std::vector<uint8_t> b = {'A', 0, 0, 0, 0};
  RavTestPut16Big(b, width);
  RavTestPut16Big(b, height);
  b.insert(b.end(), runs.begin(), runs.end());
  return b;
}

// Kind "F": images.size() = n + 1 images of the first image's size.
inline std::vector<uint8_t> RavTestTrpKindF(const std::vector<RavTestTrpImage>& images, bool runLength) {
  std::vector<uint8_t> b(100, 0);
  b[0] = 'F';
  b[6] = static_cast<uint8_t>(images[0].width >> 8);
  b[7] = static_cast<uint8_t>(images[0].width);
  b[8] = static_cast<uint8_t>(images[0].height >> 8);
  b[9] = static_cast<uint8_t>(images[0].height);
  b[10] = static_cast<uint8_t>(images.size() - 1);
  for (size_t i = 0; i < images.size(); ++i) b[11 + i] = images[i].depthCode;
  b[99] = runLength ? 0 : 1;
  for (const RavTestTrpImage& image : images) RavTestTrpBlock(b, image, runLength && image.depthCode == 4, false);
  return b;
}

// Kind "G": n image records, then the blocks at 25 + 15 n.
inline std::vector<uint8_t> RavTestTrpKindG(const std::vector<RavTestTrpImage>& images, bool runLength) {
  const int32_t n = static_cast<int32_t>(images.size());
  std::vector<uint8_t> b = {'G', 0, static_cast<uint8_t>(runLength ? 0 : 1)};
  RavTestPut16Big(b, n);
  b.insert(b.end(), 5, 0);
  for (const RavTestTrpImage& image : images) {
    RavTestPut16Big(b, image.x);
    RavTestPut16Big(b, image.y);
    RavTestPut16Big(b, image.width);
    RavTestPut16Big(b, image.height);
    b.push_back(image.depthCode);
    b.insert(b.end(), 6, 0);
  }
  b.resize(25 + 15 * static_cast<size_t>(n), 0);
  for (const RavTestTrpImage& image : images) RavTestTrpBlock(b, image, runLength && image.depthCode == 4, true);
  return b;
}

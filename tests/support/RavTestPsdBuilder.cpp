/*
 * Writes Photoshop documents section by section: header, colour mode data, image resources, layers
 * and composite, with all numbers big-endian. The resources and layers are first built in vectors
 * of their own, because their byte lengths have to stand before them. PsdChannelData runs twice
 * for a layer channel, once for the length in the layer record and once for the data itself, and
 * both calls give the same bytes.
 */
#include "support/RavTestPsdBuilder.h"

#include <algorithm>
#include <cstddef>

namespace {

void Be16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void Be32(std::vector<uint8_t>& b, uint32_t v) {
  Be16(b, v >> 16);
  Be16(b, v & 0xFFFF);
}

void AppendPsd(std::vector<uint8_t>& b, const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }

// A layer channel's data after its compression field: the samples as they
// are, or per row a byte count and then the rows in literal runs.
std::vector<uint8_t> PsdChannelData(const RavTestPsdLayer& l, const RavTestPsdChannel& c) {
  if (!c.packed) return c.samples;
  const size_t rows = static_cast<size_t>(l.bottom - l.top);
  const size_t width = rows == 0 ? 0 : c.samples.size() / rows;
  std::vector<uint8_t> counts;
  std::vector<uint8_t> runs;
  for (size_t y = 0; y < rows; ++y) {
    const size_t before = runs.size();
    for (size_t x = 0; x < width; x += 128) {
      const size_t n = std::min<size_t>(128, width - x);
      // A literal run starts with its length less one and holds at most 128 bytes. A row of 130
      // bytes becomes 127 and 128 bytes, then 1 and 2 bytes, so its count is 132.
      runs.push_back(static_cast<uint8_t>(n - 1));
      runs.insert(runs.end(), c.samples.begin() + static_cast<std::ptrdiff_t>(y * width + x),
                  c.samples.begin() + static_cast<std::ptrdiff_t>(y * width + x + n));
    }
    Be16(counts, static_cast<uint32_t>(runs.size() - before));
  }
  AppendPsd(counts, runs);
  return counts;
}

}  // namespace

std::vector<uint8_t> RavTestBuildPsd(const RavTestPsdLayout& layout) {
  std::vector<uint8_t> b = {'8', 'B', 'P', 'S'};
  Be16(b, 1);
  b.insert(b.end(), 6, 0);
  Be16(b, layout.channels);
  Be32(b, layout.rows);
  Be32(b, layout.columns);
  Be16(b, layout.depth);
  Be16(b, layout.mode);
  Be32(b, static_cast<uint32_t>(layout.colourModeData.size()));
  AppendPsd(b, layout.colourModeData);
  std::vector<uint8_t> resources;
  for (const auto& [id, data] : layout.resources) {
    AppendPsd(resources, {'8', 'B', 'I', 'M'});
    Be16(resources, id);
    Be16(resources, 0);  // empty name, padded to two bytes
    Be32(resources, static_cast<uint32_t>(data.size()));
    AppendPsd(resources, data);
    // The pad byte keeps the next resource on an even offset and is not part of the size just
    // written.
    if (data.size() % 2 != 0) resources.push_back(0);
  }
  Be32(b, static_cast<uint32_t>(resources.size()));
  AppendPsd(b, resources);
  std::vector<uint8_t> layers;
  if (!layout.layers.empty()) {
    std::vector<uint8_t> info;
    const int32_t count = static_cast<int32_t>(layout.layers.size());
    // Two layers with merged transparency give -2, stored as 0xFFFE.
    Be16(info, static_cast<uint32_t>(layout.mergedTransparency ? -count : count) & 0xFFFFu);
    for (const RavTestPsdLayer& l : layout.layers) {
      Be32(info, static_cast<uint32_t>(l.top));
      Be32(info, static_cast<uint32_t>(l.left));
      Be32(info, static_cast<uint32_t>(l.bottom));
      Be32(info, static_cast<uint32_t>(l.right));
      Be16(info, static_cast<uint32_t>(l.channels.size()));
      for (const RavTestPsdChannel& c : l.channels) {
        Be16(info, static_cast<uint16_t>(c.id));
        // The length includes the two-byte compression field in front of the data.
        Be32(info, static_cast<uint32_t>(PsdChannelData(l, c).size() + 2));
      }
      AppendPsd(info, {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
      if (l.mask.empty()) {
        Be32(info, 0);
      } else {
        // Mask record, no blending ranges, an empty name padded to four.
        Be32(info, static_cast<uint32_t>(4 + l.mask.size() + 4 + 4));
        // With a 20-byte mask the extra length just written is 4 + 20 + 4 + 4 = 32.
        Be32(info, static_cast<uint32_t>(l.mask.size()));
        AppendPsd(info, l.mask);
        Be32(info, 0);
        AppendPsd(info, {0, 0, 0, 0});
      }
    }
    // Channel data starts after the last layer record and keeps the same layer and channel order,
    // since nothing but that order and the lengths ties it to its record.
    for (const RavTestPsdLayer& l : layout.layers) {
      for (const RavTestPsdChannel& c : l.channels) {
        Be16(info, c.packed ? 1 : 0);
        AppendPsd(info, PsdChannelData(l, c));
      }
    }
    Be32(layers, static_cast<uint32_t>(info.size()));
    AppendPsd(layers, info);
    Be32(layers, 0);  // global layer mask
  }
  Be32(b, static_cast<uint32_t>(layers.size()));
  AppendPsd(b, layers);
  Be16(b, 0);
  AppendPsd(b, layout.composite);
  return b;
}

std::vector<uint8_t> RavTestPsdThumbnailResource(uint32_t width, uint32_t height, const std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> b;
  Be32(b, 1);  // JPEG
  Be32(b, width);
  Be32(b, height);
  // Rows of 24-bit pixels rounded up to four bytes: width 5 gives 151 / 32 * 4 = 16. The next
  // field is that times the height.
  Be32(b, (width * 24 + 31) / 32 * 4);
  Be32(b, (width * 24 + 31) / 32 * 4 * height);
  Be32(b, static_cast<uint32_t>(jpeg.size()));
  Be16(b, 24);
  Be16(b, 1);
  AppendPsd(b, jpeg);
  return b;
}

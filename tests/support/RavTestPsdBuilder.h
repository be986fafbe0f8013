// Builds small Photoshop documents in memory for the reader tests: any
// colour mode and channel list, layers with raw or run-length channels and
// optional user-mask records, optional colour mode data and image resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RavTestPsdChannel {
  int16_t id = 0;
  std::vector<uint8_t> samples;  // width x height (of the layer), row by row
  bool packed = false;           // written run-length coded (compression 1)
};

struct RavTestPsdLayer {
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
  std::vector<RavTestPsdChannel> channels;
  // The layer's user-mask record (its rectangle, default colour and flags)
  // in the extra data; empty writes none.
  std::vector<uint8_t> mask = {};
};

struct RavTestPsdLayout {
  uint16_t channels = 3;
  uint32_t rows = 2;
  uint32_t columns = 2;
  uint16_t depth = 8;
  uint16_t mode = 3;
  std::vector<uint8_t> colourModeData;
  // Image resources: (id, data) pairs, each written with an empty name.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> resources;
  std::vector<RavTestPsdLayer> layers;
  // The layer count written negative (layers must not be empty): the
  // composite's first channel after its colour channels is then its
  // transparency.
  bool mergedTransparency = false;
  // Composite planes, raw; channels x rows x columns bytes.
  std::vector<uint8_t> composite;
};

std::vector<uint8_t> RavTestBuildPsd(const RavTestPsdLayout& layout);

// The data of a 1033 thumbnail resource around JPEG bytes.
std::vector<uint8_t> RavTestPsdThumbnailResource(uint32_t width, uint32_t height, const std::vector<uint8_t>& jpeg);

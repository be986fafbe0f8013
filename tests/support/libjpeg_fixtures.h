// DCT JPEG fixtures made with the system libjpeg, and its coefficients for
// comparison.
#pragma once

#include <cstdint>
#include <vector>

namespace rav_test {

enum class JpegSpace { Grey, YCbCr, RGB, CMYK, YCCK };

struct LibjpegOptions {
    JpegSpace space = JpegSpace::YCbCr;
    int h0 = 2, v0 = 2;       // first component's sampling factors
    int quality = 75;
    bool forceBaseline = true;
    int restartInterval = 0;  // in MCUs
    bool optimize = false;
    bool progressive = false;
    bool multiScan = false;   // sequential, one scan per component
};

std::vector<uint8_t> MakeLibjpegFile(int width, int height, const LibjpegOptions& options);

struct LibjpegCoefficients {
    int components = 0;
    int blocksAcross[4] = {};
    int blocksDown[4] = {};
    std::vector<int16_t> blocks[4];  // natural order, raster over each component's grid
};

bool ReadLibjpegCoefficients(const std::vector<uint8_t>& jpeg, LibjpegCoefficients& out);

}  // namespace rav_test

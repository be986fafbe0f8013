// DCT JPEG fixtures made with the system libjpeg, and its coefficients for
// comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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
    // Factors of components 1..3 (0 keeps 1x1).
    int h[4] = {0, 0, 0, 0};
    int v[4] = {0, 0, 0, 0};
    bool smooth = false;      // slow gradients in place of the busy pattern
    // Sample (x, y, component) in place of the built-in patterns.
    std::function<int(int, int, int)> pixel;
};

std::vector<uint8_t> MakeLibjpegFile(int width, int height, const LibjpegOptions& options);

struct LibjpegCoefficients {
    int components = 0;
    int blocksAcross[4] = {};
    int blocksDown[4] = {};
    std::vector<int16_t> blocks[4];  // natural order, raster over each component's grid
};

bool ReadLibjpegCoefficients(const std::vector<uint8_t>& jpeg, LibjpegCoefficients& out);

// The pixels libjpeg decodes (islow IDCT, fancy upsampling off, scale
// 1 / scaleDenom), as blue, green, red rows; false when it refuses.
bool DecodeLibjpegPixels(const std::vector<uint8_t>& jpeg, int scaleDenom, std::vector<uint8_t>& bgr, int& width,
                         int& height);

// The rows libjpeg decodes with its defaults (accurate integer IDCT, fancy
// upsampling), unpadded: blue, green, red for colour, one byte for grey,
// the four stored bytes for CMYK and YCCK; false when it refuses.
bool DecodeLibjpegNative(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& rows, int& width, int& height,
                         int& components);

// One marker segment of a JPEG stream: the marker byte, the offset of its
// 0xFF and its length field (0 for markers without one).
struct JpegSegment {
    uint8_t marker = 0;
    size_t offset = 0;
    size_t length = 0;
};
// The segments from SOI to EOI; entropy-coded data after each SOS is skipped
// (restart markers are not listed).  Stops at the first malformed byte.
std::vector<JpegSegment> ListJpegSegments(const std::vector<uint8_t>& jpeg);

// A sample (red, green, blue) whose luma varies everywhere while its chroma
// is flat over each 16 x 16 block: libjpeg makes 4:2:0 chroma at one eighth
// with a 2 x 2 transform, which equals the DC value only on flat blocks.
int BlockFlatChromaPixel(int x, int y, int c);

// The image djpeg writes for a JPEG file (extra arguments such as "-scale
// 1/8 -nosmooth"), as blue, green, red rows (grey replicated); false when
// djpeg fails.
bool DjpegPixels(const std::vector<uint8_t>& jpeg, const std::string& arguments, std::vector<uint8_t>& bgr,
                 int& width, int& height);

// PSNR in dB of two 24-bit images over the common area (rows of their own
// widths); 99 when equal.
double Psnr24(const std::vector<uint8_t>& a, int aWidth, const std::vector<uint8_t>& b, int bWidth, int width,
              int height);

}  // namespace rav_test

// Frame description shared by the JPEG decoder core, the lossless decoder,
// the coefficient writers and the pixel sinks.
#pragma once

#include <cstdint>

struct RavBHJFrameComponent {
    int32_t id = 0;
    int32_t dcTable = 0;
    int32_t acTable = 0;
    int32_t quantTable = 0;
    int32_t h = 1;              // sampling factors
    int32_t v = 1;
    int32_t expandH = 1;        // largest factor / own factor
    int32_t expandV = 1;
    int32_t blocksPerMcu = 1;   // h x v
    int32_t blocksAcross = 0;   // blocks of the component's own grid (non-interleaved scans)
    int32_t blocksDown = 0;
};

struct RavBHJFrameHeader {
    int32_t frameMarker = 0;    // 0xC0 .. 0xCF
    int32_t precision = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t densityX = 0;       // JFIF densities
    int32_t densityY = 0;
    int32_t densityUnit = 0;
    int32_t components = 0;
    RavBHJFrameComponent comp[4];
    // 0 not derived, 1 YCbCr, 2 grey, 3 RGB, 4 four components, 5 two components, 6 YCCK
    int32_t colourCode = 0;
    // 0 4:2:2, 1 4:4:0, 2 4:2:0, 3 4:4:4, 10 grey, 11 RGB, 12 CMYK, 14 YCCK, -1 other
    int32_t samplingCode = -1;
    bool jfif = false;
    bool exif = false;
    int32_t adobeTransform = -1;  // APP14 transform, -1 without APP14
    uint16_t baseQuant[4][64] = {};  // natural order
    uint16_t quant[4][64] = {};
    int32_t quantTables = 0;         // one more than the highest index seen
    int32_t restartInterval = 0;
    // MCU geometry (DCT frames)
    int32_t blocksPerMcu = 0;
    int32_t maxH = 1;
    int32_t maxV = 1;
    int32_t mcuWidth = 1;       // in blocks
    int32_t mcuHeight = 1;
    int32_t mcusPerRow = 0;
    int32_t mcuRows = 0;
    int32_t dcTables = 0;       // one more than the highest index seen
    int32_t acTables = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;

    bool IsLossless() const { return frameMarker == 0xC3; }
    bool IsProgressive() const { return frameMarker == 0xC2; }
};

// Scan header: spectral selection, approximation and the frame components it
// holds (bit i for frame component i), with their order in the scan.
struct RavBHJScanHeader {
    int32_t Ss = 0;
    int32_t Se = 63;
    int32_t Ah = 0;
    int32_t Al = 0;
    int32_t componentMask = 0;
    int32_t count = 0;          // components in the scan
    int32_t order[4] = {};      // frame index of each scan component
    int32_t dcTable[4] = {};
    int32_t acTable[4] = {};
};

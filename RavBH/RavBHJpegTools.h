// One-call helpers of the JPEG library.
#pragma once

#include "RavBH/RavBHJByteSource.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorage.h"

#include <cstdint>

class RavZJpegAppContainer;
class RavZProgress;
class RavZTccb;
class RavZTiffExif;
template <typename T>
class RavZBuffer;

class RavBHJpegTools {
public:
    // Width and height of the JPEG at the source's position, -1 and -1 when
    // its header does not parse; the source's position is restored.
    static void GetJpegSize(RavBHJByteSource* source, int32_t* width, int32_t* height);
    static void GetJpegSize(RavZStorage* storage, int32_t* width, int32_t* height);

    // Decodes the JPEG at the storage's position into the holder's tiled
    // image of 4-byte pixels (blue, green, red, 255; its valid rectangle
    // grows by the image).  flag and value are accepted and not used.  The
    // progress (may be null) gets the MCU rows as its total and position; a
    // cancel stops the decode.  0, or -1 for any failure (also a part of the
    // image that could not be written, or a cancel).
    static int16_t ReadJpeg(RavZStorage* storage, RavZObjContainer<RavZTccb>* holder, int32_t flag, int32_t value,
                            RavZProgress* progress);

    // Encodes the Tccb's valid rectangle (4-byte pixels) as JPEG into the
    // storage at the given quality (0..100) with optimised Huffman tables.
    // mode: 0 4:2:0, 1 4:2:2, 2 4:4:4 (4, 16, 32 the Exif forms of 1, 0, 2).
    // script 1 sequential, 2 progressive, 4 progressive with successive
    // approximation; restartRows MCU rows per restart interval (0 none);
    // thumbnail a complete JPEG file (JFXX) or null; averaging makes chroma
    // by averaging (else decimation).  0, -1 for a quality above 100 or any
    // failure without a status of its own, -2 for mode -1 or 8, a script
    // other than 1, 2, 4 or negative restart rows, else the encoder's status
    // (-1000 thumbnail over 64000 bytes, -1001, -1002, a storage status).
    static int16_t StoreJpeg(RavZTccb* tccb, RavZStorage* storage, int32_t quality, int32_t mode, RavZTiffExif* exif,
                             RavZJpegAppContainer* container, int32_t script, int32_t restartRows,
                             const RavZBuffer<uint8_t>* thumbnail, bool averaging);

    // Cuts the dark bands of a thumbnail of 4-byte pixels that does not have
    // the proportions width : height: when it is too tall, the rows at top
    // and bottom whose every pixel has blue, green and red at most
    // darkLimit are counted (up to half the surplus rows plus one); when
    // both counts reach a quarter of the surplus (and differ by more than
    // one, the larger becomes the smaller) the rows between go into a new
    // tiled image of the same section; likewise with columns when it is too
    // wide.  Null when nothing is cut (also for bad arguments).
    static RavZTccb* CropBlackBands(RavZTccb* image, int32_t width, int32_t height, int32_t darkLimit);
};

// Ready images of the pictures a file carries (its EXIF thumbnail, the
// maker's preview, the image of a further IFD), made by the inputs in place
// of a full development when the caller asks for a thumbnail or a preview.
//
// RavEMakeJpegInput and RavEMakeTiffInput open a reader input on a picture
// inside an open storage; the inputs' MakeEmbeddedImage chooses the picture
// by flag bits and either hands out such a reader (reading the file in
// place) or a tiled-image stage holding a picture decoded from memory.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEImageServerInputJpeg.h"
#include "RavE/inputs/RavEImageServerInputTiff.h"

// A JPEG reader opened on the stream at offset (from the storage's start),
// accepting any colour space, its reduction chosen for size (the least
// larger side; below 0 none), with orientation in its information.  Null
// when it cannot be opened.
RavEImageServerInputJpegBase* RavEMakeJpegInput(RavZStorage* storage, int32_t orientation, int64_t offset,
                                                int32_t size);
// A TIFF reader opened on an IFD (offsets relative to baseOffset) for a
// pixel format (-2: the data's own), as above.  Null when it cannot be
// opened.
RavEImageServerInputTiffBase* RavEMakeTiffInput(RavZStorage* storage, int32_t orientation, const RavZTiffExifIFD& ifd,
                                                int32_t baseOffset, bool bigEndian, int32_t size,
                                                int32_t pixelFormat);

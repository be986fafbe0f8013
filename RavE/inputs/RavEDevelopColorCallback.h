// The process-wide development colour callback: a function and a 32-bit
// value that the JPEG and TIFF development inputs call for a file's camera
// colour (two matrices into the working space and two tone curves), so that
// a front end that knows the camera can supply them.  The codec's engine
// initialisation installs its own.
#pragma once

#include <cstdint>

class RavZCurve;
class RavZMatrix3;
class RavZTiffExif;

// Called as (value, TIFF structure, out: matrix 1, out: matrix 2, out: tone
// curve 1, out: tone curve 2); answers a status.
using RavEDevelopColorCallback = int16_t (*)(int32_t value, RavZTiffExif* exif, RavZMatrix3* matrix1,
                                            RavZMatrix3* matrix2, RavZCurve* curve1, RavZCurve* curve2);

// Stores the callback (null: none) and its value.  0.
int16_t RavESetDevelopColorCallback(RavEDevelopColorCallback callback, int32_t value);
// The stored callback (null when none) and, when asked, its value.
RavEDevelopColorCallback RavEGetDevelopColorCallback(int32_t* value);

// Generated test images in place of a file: the pseudo paths "@macbeth"
// (a colour chart) and "@circle" (a chromaticity diagram), each with its
// options after the name, which a development manager opens as a raw
// input while the process-wide test-image switch is on.  The switch is off
// unless a caller (a test, a tool) sets it, so a development always opens
// the file it is given.
//
// Options, compared without regard to case:
//   "@macbeth"                      the 24-patch chart, solid patches
//   "@macbeth-grad"                 19 patches of 512 x 128 in 3 columns
//   "@macbeth-grad" + "-RGB-L", "-RGB-S", "-LUV-L", "-LUV-S", "-LAB-L",
//                     "-LAB-S"      drawn as ramps (modes 1 to 6)
//   "@circle" + "-1931xy", "-1960uv", "-1976uv"   diagram modes 0, 1, 2
// Anything else after a name keeps that name's defaults.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEImageServerInput.h"
#include "RavY/RavYPathSpecA.h"
#include "RavZ/foundation/RavZObjContainer.h"

// The process-wide test-image switch (0 after start-up).
void RavESetTestImageSwitch(uint8_t on);
uint8_t RavEGetTestImageSwitch();

// Whether the path's file name begins with a pseudo path while the switch
// is on.
bool RavEIsTestImagePath(const RavYPathSpecA& path);

// The raw input of the path's test image: a colour chart or diagram set up
// by the path's options, with its channel maxima, handed to a new
// generator input that reports the generator's maxima.  0 with the input in
// container; -1 for a path that is not a pseudo path (the switch is not
// consulted) or when memory runs out.
int16_t RavECreateTestImageInput(RavZObjContainer<RavEImageServerInput>* container, const RavYPathSpecA& path);

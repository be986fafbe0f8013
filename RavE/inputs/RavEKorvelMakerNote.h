// The maker's maker note turned into development settings.
//
// RavEKorvelMakerNoteToRawReadParam rewrites the camera-style groups of a
// raw-read record (white balance by colour temperature, the camera's colour
// matrices, saturation, sharpness and contrast steps, the picture mode, the
// tone adjustment and a deferred colour-limit request) into ordinary methods
// the development chain understands, reading the file's maker note.
// RavEKorvelMakerNoteDefaults derives from the maker note alone what the
// camera itself would use: its colour matrix for each colour space and its
// tone curve.
//
// Maker-note values are untrusted: every index, count, mode and sub-value is
// range-checked before use, and no NaN reaches an integer conversion.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZWBCalc.h"
#include <string>

#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "parameters/develop/RavBRawReadParam.h"

class RavEImageInfo;

// White-balance gains (the two ratios to green) for a colour temperature and
// tint, both first brought into the calculator's ranges.  A light whose
// gains the camera cannot have (beyond its primaries or the calculator's
// gain limits) takes the nearest one it can have on the way to the
// calculator's reference light: the temperature first, then the tint.  0,
// or non-zero (gains untouched) when the calculator cannot give even its
// reference light (it is not set up) or the temperature or tint is not a
// number.
int16_t RavEClampedTempTintToGain(RavZWBCalc& calc, double* gain1, double* gain2, double kelvin, double tint);

// Fills the camera-style groups of record from the maker note.  The image
// information is not consulted.  calc converts colour temperatures (the
// callers pass one set up from the maker note); developedSource is true for
// inputs whose pixels the camera already developed (JPEG, TIFF).
//
// 0 on success; -1 when the model is not supported or tag 79, the ISO speed
// or tag 55 is missing, the white-balance presets are unusable, or the
// record asks for a colour temperature that calc cannot give (it is not set
// up) (the record is then untouched); -1 also when a tone curve could not be found or made
// (every other change is then still made).  Where fault is given, a -1
// also leaves there a sentence naming what the note lacks.
int16_t RavEKorvelMakerNoteToRawReadParam(RavBRawReadParam& record, const RavEImageInfo* info,
                                          const RavZTiffExifKorvel& note, RavZWBCalc& calc, bool developedSource,
                                          std::string* fault = nullptr);

// The camera's matrices for the first and second colour space and its tone
// curve.  0, or -1 with nothing written for a missing argument, an
// unsupported model or a missing tag 79.
int16_t RavEKorvelMakerNoteDefaults(RavZTiffExifKorvel* note, RavZMatrix3* first, RavZMatrix3* second,
                                    RavZCurve* curve);

// The facade's develop parameter and the file's maker note turned into the
// engine's raw-read parameter record, group by group, and the neutral
// (linear) copy of a record that the development manager takes as its
// second record.
//
// Maker-note values are file data: the maker-note getters check them, and
// every division by and every conversion of a value taken from the note is
// guarded here (a reference gain of 0 is not divided by, a temperature or
// shifted mired not above 0 falls back to the camera's white balance).
#pragma once

#include <cstdint>

class RavBRawReadParam;
class RavEKorvelDevelopParameter;
class RavYPathSpecA;
class RavZTiffExifKorvel;

// Converts param (and note, which may be null: every maker-note value then
// takes its neutral value) into a record that is assigned to out at the end;
// linear (may be null) receives the neutral copy.  fixedDemosaic adds the
// fixed demosaic method, cmVariant chooses the colour-mode methods 101 and
// 102 over 10 and 11, full adds highlight, lens corrections, rotation and
// the demosaic levels (the facade passes false, true, true).
// 0; -1 (nothing written) for a missing out or param, or when the maker's
// reference gains cannot be read in white-balance modes 30 and 33.
int16_t RavEKorvelMakeUpRawReadParam(RavBRawReadParam* out, const RavEKorvelDevelopParameter* param,
                                     bool fixedDemosaic, bool cmVariant, bool full, RavZTiffExifKorvel* note,
                                     RavBRawReadParam* linear);

// target := source, neutralised: brightness method 1, white balance gains
// 1.0 and 1.0, linear tone tables, no tone, contrast, saturation (level
// 100) or sharpness, colour mode 0 with gamma 1.0.  0; -1 for a missing
// target or source.
int16_t RavEKorvelMakeUpLinearRawReadParam(RavBRawReadParam* target, const RavBRawReadParam* source);

// The conversion of the develop-by-maker-note path: the camera's own mode
// parameters and presets for the newer models, built-in tone, sharpness and
// white-balance tables for the others.  Runs only while the maker-note
// development option is on (off in the codec): -1 otherwise, for a missing
// out, param, path or note, or a note without a known model index.
int16_t RavEKorvelMakeUpRawReadParam2(RavBRawReadParam* out, const RavEKorvelDevelopParameter* param,
                                      const RavYPathSpecA* path, RavBRawReadParam* linear,
                                      RavZTiffExifKorvel* note);

// The maker-note development option (the JPEG/TIFF development option of
// the engine initialisation), kept process-wide.
void RavEKorvelSetMakerNoteDevelopOption(uint8_t on);
uint8_t RavEKorvelGetMakerNoteDevelopOption();

// The common text layout of the parameter sets: the method section and the
// record sections (see RavGDPSets.h).  Shared by the sets' ReadIni and
// WriteIni and by the white-balance, sharpness and fine-colour-control sets,
// which name their record operations ReadRecord and WriteRecord.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZString.h"

// The keyword of a code: the name of the first table entry carrying it, or
// null.
const char* RavGDPKeywordOf(const RavZKeywordTable* table, int32_t code);

// Reads the method of section "<prefix>_METHOD", key methodKey, by keyword
// (the first token only).  0 with *method set when it lies in 0..count-1;
// -25001 for a keyword outside; -25002 for a missing section, key or
// keyword.  *method is left alone on failure.
int16_t RavGDPReadMethod(RavZIniFileIO* ini, const char* prefix, const char* methodKey,
                         const RavZKeywordTable* table, int32_t count, int32_t* method);
// Adds (or replaces in place) section "<prefix>_METHOD" with the method's
// keyword; -1 (nothing added) for a method without keyword.
int16_t RavGDPWriteMethod(RavZIniFileIO* ini, const char* prefix, const char* methodKey,
                          const RavZKeywordTable* table, int32_t method);
// "<prefix>_<keyword of code>" into out; false for a code without keyword.
bool RavGDPRecordSectionName(RavZString* out, const char* prefix, const RavZKeywordTable* table, int32_t code);

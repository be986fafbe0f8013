// Key readers and writers shared by the record sections of the parameter
// text.  A getter answers true only when the key holds the number of values
// asked for; the caller then applies its range and default.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZMatrix3.h"

class RavZCurve;

bool RavGDPGetInt(const RavZIniFileIOSection* s, const char* key, int32_t* out);
bool RavGDPGetDouble(const RavZIniFileIOSection* s, const char* key, double* out);
bool RavGDPGetBool(const RavZIniFileIOSection* s, const char* key, bool* out);
// The first token of the value looked up in the table.
bool RavGDPGetKeyword(const RavZIniFileIOSection* s, const char* key, const RavZKeywordTable* table, int32_t* out);

// A curve stored as a count key n and a points key of 2n doubles x0, y0, ...
// The count is checked against the values the points key holds before
// anything is allocated: a count below 0 or needing more values than the
// key holds is a short read.  Only a full read of exactly n points (n != 1)
// replaces the curve: 0; otherwise the curve stays and the answer is 1.
int16_t RavGDPReadCurveInline(const RavZIniFileIOSection* s, const char* countKey, const char* pointsKey,
                              RavZCurve* curve);
// Writes the count and the points when the curve has at least one point.
int16_t RavGDPWriteCurveInline(RavZIniFileIOSection* s, const char* countKey, const char* pointsKey,
                               const RavZCurve& curve);

// The point count n of a list of three-double points under a count key and
// a values key, checked against the values the key holds before the caller
// allocates: n when n > 0 and at least 3n values are present, else 0.
int32_t RavGDPCountPointList(const RavZIniFileIOSection* s, const char* countKey, const char* valuesKey);

// The matrix keys "MatrixR", "MatrixG", "MatrixB" (three doubles each; the
// record holds the elements in reverse order of the text's rows: "MatrixR"
// is m8, m5, m2, "MatrixG" m7, m4, m1, "MatrixB" m6, m3, m0).  True only
// when all three keys hold three values.  A suffix follows each key name
// (the colour-mode record's reference matrices: "MatrixRReference00").
bool RavGDPReadMatrixKeys(const RavZIniFileIOSection* s, RavZMatrix3* out, const char* suffix = "");
int16_t RavGDPWriteMatrixKeys(RavZIniFileIOSection* s, const RavZMatrix3& m, const char* suffix = "");

// A new section of the given name, to be filled and added.
int16_t RavGDPNewSection(RavZIniFileIOSection* s, const char* name);
// Adds (or replaces in place) a section.
int16_t RavGDPAddSection(RavZIniFileIO* ini, const RavZIniFileIOSection& s);

// Built-in colour matrices of the maker's picture modes: a base matrix per
// camera model group, one matrix per picture mode and group, and the default
// conversion between the camera's two colour spaces.  The conversion of the
// maker note into raw-read parameters and the facade's maker-note defaults
// put them in place of the camera's matrix for some modes and models.
//
// Matrices are RavZMatrix3 in storage order m0..m8, applied to a colour
// (c0, c1, c2) in the engine's order blue, green, red as output j =
// m[j]·c0 + m[3+j]·c1 + m[6+j]·c2.  Every mode matrix keeps neutral colours
// neutral (each output's three weights add up to 1).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

// The tables are named by picture mode; 0 names the base table.
constexpr int32_t kRavEKvrBaseTable = 0;

// Model group of a camera model index: 0..6 for groups A (1..6), B (7),
// C (8), D (9, 10), E (11), F (12), G (13); -1 for any other index.
int32_t RavEKvrModelGroup(int32_t modelIndex);

// The matrix of table `table` (kRavEKvrBaseTable, 1, 16, 17, 18, 20, 23 or
// 24) for a model group: true with out set, false with out untouched when
// the table has no row for the group (Base, 1, 16, 17, 18 and 20 stop at
// group D, 23 at group F).
bool RavEKvrTableMatrix(int32_t table, int32_t group, RavZMatrix3& out);
// The same, by model index.
bool RavEKvrTableMatrixForModel(int32_t table, int32_t modelIndex, RavZMatrix3& out);

// The conversion from the first colour space's camera colours to the
// second's, used when the camera's own is not available.
RavZMatrix3 RavEKvrDefaultConversionMatrix();

// A matrix from nine values in storage order, and back.
RavZMatrix3 RavEKvrMatrixFromValues(const double values[9]);
void RavEKvrMatrixToValues(const RavZMatrix3& m, double values[9]);

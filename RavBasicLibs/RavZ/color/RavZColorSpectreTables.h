// Spectral tables at 5-nm steps (RavZColorSpectreTables.cpp).
#pragma once

namespace RavZColorSpectreTables {

// x̄, ȳ, z̄ from 360 to 830 nm.
extern const double kColorMatching[95][3];
// Relative spectral power from 380 to 780 nm; columns D65, C, A, D50, D55, D75.
extern const double kIlluminants[81][6];
// Chart reflectance of a patch at row r (380 + 5r nm): stand-in, see the
// source.
double ChartRow_stub(int row, int patch);

}  // namespace RavZColorSpectreTables

// Spectral tables at 5-nm steps (RavZColorSpectreTables.cpp).
#pragma once

namespace RavZColorSpectreTables {

// x̄, ȳ, z̄ from 360 to 830 nm.
extern const double kColorMatching[95][3];
// Relative spectral power from 380 to 780 nm; columns D65, C, A, D50, D55, D75.
extern const double kIlluminants[81][6];
// Reflectance (0 .. 1) of the 24 chart patches from 380 to 780 nm; measured
// values, cited at the table.
extern const double kChartReflectances[81][24];

}  // namespace RavZColorSpectreTables

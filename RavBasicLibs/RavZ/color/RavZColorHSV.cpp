/*
 * Finds the largest and smallest channel by three comparisons and places hue in one of six
 * sectors, then undoes this by rebuilding the channels from the largest value and the spread.
 */
#include "RavZ/color/RavZColorHSV.h"

// Equal channels make all three comparisons false, so no branch runs and the defaults stand: hue
// 0, saturation 0, value r. Black is thus kept away from the divisions. Blue 0, green 0.5, red 1
// gives hue 0.5 / 1 / 6 = 0.0833, saturation 1, value 1.
void RavZColorBGRToHSV(double b, double g, double r, double* hue, double* saturation, double* value) {
  const bool rb = r > b;
  const bool rg = r < g;
  const bool bg = b > g;
  double h = 0;
  double s = 0;
  double v = r;
  if (rb && !rg && !bg) {  // red largest, blue smallest
    h = (g - b) / (r - b) / 6;
    s = (r - b) / r;
    v = r;
  } else if (!rb && rg && !bg) {  // green largest, red smallest
    h = (b - r) / (g - r) / 6 + 1.0 / 3;
    s = (g - r) / g;
    v = g;
  } else if (rb && rg && !bg) {  // green largest, blue smallest
    h = 1.0 / 3 - (r - b) / (g - b) / 6;
    s = (g - b) / g;
    v = g;
  } else if (!rb && !rg && bg) {  // blue largest, green smallest
    h = (r - g) / (b - g) / 6 + 2.0 / 3;
    s = (b - g) / b;
    v = b;
  } else if (rb && !rg && bg) {  // red largest, green smallest
    h = 1 - (b - g) / (r - g) / 6;
    s = (r - g) / r;
    v = r;
  } else if (!rb && rg && bg) {  // blue largest, red smallest
    h = 2.0 / 3 - (g - r) / (b - r) / 6;
    s = (b - r) / b;
    v = b;
  }
  *hue = h;
  *saturation = s;
  *value = v;
}

void RavZColorHSVToBGR(double h, double s, double v, double* blue, double* green, double* red) {
  if (s == 0) {
    *blue = *green = *red = v;
    return;
  }
  // f is the spread between the largest and smallest channel, m the smallest. Hue 0.0833 with s =
  // v = 1 gives f = 1, m = 0 and green 6 x 0.0833 = 0.5. Hue is not wrapped, so it must already
  // lie in 0..1.
  const double f = s * v;
  const double m = v - f;
  double b;
  double g;
  double r;
  if (h <= 1.0 / 6) {
    r = v;
    b = m;
    g = m + f * 6 * h;
  } else if (h < 1.0 / 3) {
    g = v;
    b = m;
    r = m + f * (1.0 / 3 - h) * 6;
  } else if (h <= 1.0 / 2) {
    g = v;
    r = m;
    b = m + f * (h - 1.0 / 3) * 6;
  } else if (h < 2.0 / 3) {
    b = v;
    r = m;
    g = m + f * (2.0 / 3 - h) * 6;
  } else if (h <= 5.0 / 6) {
    b = v;
    g = m;
    r = m + f * (h - 2.0 / 3) * 6;
  } else {
    r = v;
    g = m;
    b = m + f * (1 - h) * 6;
  }
  *blue = b;
  *green = g;
  *red = r;
}

void RavZColorToHSV(double blue, double green, double red, double* hue, double* saturation, double* value) {
  RavZColorBGRToHSV(blue, green, red, hue, saturation, value);
}

void RavZColorFromHSV(double hue, double saturation, double value, double* blue, double* green, double* red) {
  RavZColorHSVToBGR(hue, saturation, value, blue, green, red);
}

void RavZColorInitGammaTables() {}

// Blue-green-red triples to and from hue, saturation and value (hue 0..1,
// one sixth per colour sector), and the colour subsystem's start-up hook.
#pragma once

void RavZColorBGRToHSV(double blue, double green, double red, double* hue, double* saturation, double* value);
void RavZColorHSVToBGR(double hue, double saturation, double value, double* blue, double* green, double* red);
// Second entry points with the same arguments and results.
void RavZColorToHSV(double blue, double green, double red, double* hue, double* saturation, double* value);
void RavZColorFromHSV(double hue, double saturation, double value, double* blue, double* green, double* red);

// Start-up initialiser without observable effect; callable any number of
// times.
void RavZColorInitGammaTables();

// Hands the tiled-image zoom to the layered display, which prescales its
// smoothly interpolated entries through it (the display lives below the fast
// development library and cannot call it directly).
#pragma once

// Installs RavFTccbZoom::StretchTransferEx as the layered display's zoom.
void RavFRegisterDisplayZoom();

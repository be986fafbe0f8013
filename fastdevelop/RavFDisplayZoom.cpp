/*
 * Stores the tiled zoom routine with the layered display as its callback.
 */
#include "fastdevelop/RavFDisplayZoom.h"

#include "fastdevelop/RavFTccbZoom.h"
#include "host/RavXLayerDisp.h"

void RavFRegisterDisplayZoom() { RavXLayerDispSetZoom(&RavFTccbZoom::StretchTransferEx); }

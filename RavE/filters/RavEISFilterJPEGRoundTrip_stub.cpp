// Stand-in for the block loop of the JPEG round trip until the JPEG library
// has its coefficient reader, tiled-image reader and scaled quantisation
// tables: it answers -1, so a JPEG preview render fails cleanly.
#include "RavE/filters/RavEISFilterJPEG.h"

int16_t RavEISFilterJPEGRoundTrip_stub(RavZTccb*, const RavZRect&, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       int32_t, RavZProgressDivide*) {
  return -1;
}

/*
 * Forwards construction to the base buffer and adds no state.
 */
#include "RavZ/tccb/RavYTccb.h"

RavYTccb::RavYTccb(RavZTccbSection* section, int32_t id, const char* name) : RavZTccb(section, id, name) {}

RavYTccb::~RavYTccb() = default;

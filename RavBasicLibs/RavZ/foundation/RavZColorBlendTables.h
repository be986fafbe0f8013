// Blend tables of the layer and colour code: the 8-bit product table and the
// rounded-up division by 255.  Built once at the foundation's start-up.
#pragma once

#include <cstdint>

// P[a * 256 + b] = a * b for a, b in 0..255.
extern uint16_t RavZProductTable[65536];
// D[s] = (s + 254) / 255 for s in 0..65025: a product of two 8-bit values
// scaled back to 0..255, rounded up.
extern uint8_t RavZDiv255CeilTable[65026];

// Fills both tables once per process; later calls return at once.
void RavZColorInitBlendTables();

// Run-length unpacking of the packed-bits scheme: a signed header byte h
// below 0 repeats the next byte 1 - h times, h of 0 or more copies the next
// h + 1 bytes.  Output is cut to the capacity and literal runs to the input
// left; a lone trailing header byte is ignored; output beyond what the input
// fills is left as it was.  Never reads or writes outside the two blocks.
#pragma once

#include <cstdint>

// Answers the number of output bytes written.
int64_t UnpackBits(uint8_t* output, int64_t capacity, const uint8_t* input, int64_t inputLength);

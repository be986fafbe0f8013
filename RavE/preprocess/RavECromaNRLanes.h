// Vector forms of the two chroma noise-reduction passes for their plain
// setting: the one-dimensional search of every neighbour within the radius
// along the pass's axis (no sampling) and the reconstruction without the
// colour matrix.  Four pixels go through the search and the reconstruction
// side by side, with no branch on the data; the results are the plain
// forms' bytes.
//
// Each function handles pixels from begin on in groups of four and answers
// the first pixel it left (at most end): the caller finishes the line the
// plain way.  Without SSE2 nothing is done and begin is answered.
#pragma once

#include <cstdint>

// The horizontal pass over one line of format-4021 records (rows[0], with
// radius records of margin on both sides), writing format-4022 records to
// dst.  radius 1 to 36.
int32_t RavECromaNRHorizontalLanes(uint8_t* const* rows, int32_t begin, int32_t end, int32_t radius, uint8_t* dst);

// The vertical pass over lines rows[-radius] .. rows[radius] of format-4022
// records, writing 48-bit pixels to dst.  radius 1 to 36.
int32_t RavECromaNRVerticalLanes(uint8_t* const* rows, int32_t begin, int32_t end, int32_t radius, uint8_t* dst);

// A process-wide limit on the bytes one decoded image may take.  A decoder
// that learns an image's size from the file checks it here before it
// allocates, so a small file that declares a huge image is refused instead
// of exhausting memory.  0 (the start value) means no limit; the codec
// module sets a limit when it attaches.
#pragma once

#include <cstdint>

void RavZSetDecodedImageLimit(uint64_t bytes);
uint64_t RavZGetDecodedImageLimit();
// True when bytes is within the limit (always without one).
bool RavZDecodedImageFits(uint64_t bytes);

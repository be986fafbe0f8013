// STUB: the process-wide profile-file cache of the colour filters is not in
// the tree yet.  Until it is, no profile block can be written or found as a
// cached file: the stand-in answers -1 and leaves the path as it is.
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpecA.h"

// The cached profile file of a profile block (named by a key of its
// content, written when missing) into out; 0 on success.
int16_t RavEMakeUpICCProfileFile_stub(const void* bytes, int32_t length, RavYPathSpecA* out);

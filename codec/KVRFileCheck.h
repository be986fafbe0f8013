// The decoder's verdict on a file, reached without developing it, for the
// information tool: the checks the decoder makes on its way, in its order.
// The capability query (the IFD reader of the first directory, the content
// and name test), the first development's conversion of the maker note,
// the raw input's opening (geometry, model, white balance, strip layout
// against the file) and one pass over every sensor row (Huffman-coded rows
// are checked only by decoding them) name what they find; last the decoder
// itself develops the file at full size, which refuses what only the
// development's stages can tell.  A file the decoder refuses is told apart as the maker's file
// damaged, or a file of another kind.  The engine must be started (the
// codec module attached), as for any decoder.
#pragma once

#include <string>

#include "wic/RavWicInterfaces.h"

enum class KVRFileVerdict {
  kDecodes,    // the decoder develops it
  kNotKorvel,  // not the maker's raw file: refused at the capability query
  kDamaged,    // the maker's raw file, but the decoder cannot develop it
  kOutOfMemory,  // a check failed while memory ran short: nothing can be told of the file
  kCannotCheck,  // the decoder cannot run here (the system refused it a thread, its engine
                 // cannot start): nothing can be told of the file
};

struct KVRFileCheck {
  KVRFileVerdict verdict = KVRFileVerdict::kNotKorvel;
  std::string fault;  // the first check that failed, as a sentence; empty when it decodes
};

// The verdict on the stream's file (its position is left at 0).
KVRFileCheck KVRCheckFile(IStream* stream);

// True when the stream starts as the maker's file does: the TIFF header
// (plain or in a JPEG APP1 "Exif" segment) with the maker's name among its
// first 512 bytes, or with a "ZOT" maker note found through its Exif IFD;
// false for a DNG (a DNG version in IFD 0), whatever note it carries.
bool KVRLooksLikeKorvelFile(IStream* stream);

// The codec module attached for a fuzz target, as a host process has it:
// the engine started in the target's own working folder (RavFuzzTempFolder)
// and the decoded-image limit set low, so that a mutated size cannot make a
// run develop a large image.  At exit the engine shuts down (its section
// files closed) before the working folder is removed.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "RavZ/foundation/RavZDecodedImageLimit.h"
#include "codec/KVRCodecModule.h"
#include "fuzz/RavFuzzTempFolder.h"

inline void RavFuzzDetachCodec() { KVRModuleProcessDetach(); }

// False when the folder cannot be made or the engine does not start.
inline bool RavFuzzAttachCodec(const char* folderPrefix, uint64_t imageLimit) {
  const std::string& folder = RavFuzzTempFolder(folderPrefix);
  if (folder.empty()) return false;
  std::atexit(RavFuzzDetachCodec);
  setenv("TMPDIR", folder.c_str(), 1);
  if (!KVRModuleProcessAttach(nullptr)) return false;
  RavZSetDecodedImageLimit(imageLimit);
  return true;
}

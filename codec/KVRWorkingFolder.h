// What the codec's engine needs of its working folder (the temporary
// folder, $TMPDIR or /tmp) to start, shared with the command-line tools
// that name it when the start fails.  Header only: a client that loads the
// codec library includes it without linking the codec.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/rav_file.h"

// The free space the start needs: the host's first section file (10 MiB)
// beside the 10 MiB it leaves to others.  Less fails the start as a full
// disk.
constexpr unsigned kKVRWorkingFolderFreeMiB = 20;

// The working folder as a tool names it: the temporary folder, whole even
// when it is longer than the engine takes, and where it comes from.
inline std::string KVRWorkingFolderText() {
  const DWORD needed = GetTempPathA(0, nullptr);
  std::string folder(needed > 0 ? needed : 1, '\0');
  const DWORD length = needed > 0 ? GetTempPathA(needed, folder.data()) : 0;
  if (length == 0 || length >= needed) return "(none)";
  folder.resize(length);
  const char* env = std::getenv("TMPDIR");
  return folder + (env != nullptr && *env != '\0' ? " (from $TMPDIR)" : "");
}

// What a tool tells a user whose working folder the engine cannot start in.
inline std::string KVRWorkingFolderAdvice() {
  return "set TMPDIR to a folder you can write with at least " + std::to_string(kKVRWorkingFolderFreeMiB) +
         " MiB free";
}

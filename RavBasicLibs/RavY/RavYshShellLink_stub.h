// Stub: the shell-link owner.  There is no shell on this platform: a link
// never loads and has no target.  A platform with a shell replaces this
// class with one that holds the shell's link object.
#pragma once

#include "RavY/RavYshShellItemIDList.h"
#include "RavZ/foundation/RavZString.h"

class RavYshShellLink {
 public:
  RavYshShellLink() = default;
  virtual ~RavYshShellLink() = default;

  bool IsValid() const { return false; }
  bool Load(const char* /*path*/, int /*mode*/) { return false; }
  bool Resolve(bool /*noUi*/, int /*timeout*/) { return false; }
  RavYshShellItemIDList* GetIDList() const { return nullptr; }
  RavZString GetPath() const { return RavZString(); }
};

// Stub: the shell queries of the item ID list.  There is no shell on this
// platform, so every query gives its failure answer (empty text, 0 attributes,
// null).  A platform with a shell replaces this file with real queries.
#include "RavY/RavYshShellItemIDList.h"

RavZString RavYshShellItemIDList::GetPath(bool /*useDisplayName*/) const { return RavZString(); }

RavZString RavYshShellItemIDList::GetPathString(bool /*marked*/) const { return RavZString(); }

RavZString RavYshShellItemIDList::GetDisplayName() const { return RavZString(); }

RavZString RavYshShellItemIDList::GetTypeName() const { return RavZString(); }

uint32_t RavYshShellItemIDList::GetAttributes() const { return 0; }

RavYshShellItemIDList* RavYshShellItemIDList::ResolveLink() const { return nullptr; }

RavYshShellItemIDList* RavYshShellItemIDList::GetFileSystemRoot() const { return nullptr; }

bool RavYshShellItemIDList::GetDescriptionId(int32_t* /*id*/) const { return false; }

bool RavYshShellItemIDList::GetAttributesOf(uint32_t* /*mask*/) const { return false; }

int32_t RavYshShellItemIDList::GetIconIndex(uint32_t /*flags*/) const { return 0; }

bool RavYshShellItemIDList::BeginEnum(uint32_t /*flags*/, void* /*window*/) { return false; }

RavYshShellItemIDList* RavYshShellItemIDList::NextChild(bool /*relative*/) { return nullptr; }

bool RavYshShellItemIDList::GetPathW(unsigned short* buffer) const {
  if (buffer) buffer[0] = 0;
  return false;
}

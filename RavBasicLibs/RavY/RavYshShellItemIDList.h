// Shell item ID lists (PIDLs) as owned byte blocks.
//
// A PIDL is a sequence of items, each a 16-bit little-endian byte count
// (the count included) followed by its bytes, ended by a count of 0.  There
// is no shell on this platform: the byte operations work fully, the shell
// queries (paths, names, attributes, folders, links, enumeration) are stubs
// in RavYshShellItemIDList_stub.cpp that give the failure answers (empty
// texts, 0, null, false).
//
// Every walk of this class is bounded by the owned block, so a block whose
// counts are malformed never reads outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavZString.h"

class RavYshShellItemIDList {
 public:
  // An empty PIDL (just the terminator).
  RavYshShellItemIDList();
  RavYshShellItemIDList(const RavYshShellItemIDList& other);
  // Copies a raw PIDL (null: an empty PIDL).  The block must be a well-formed
  // PIDL; its counts decide how much is read.
  explicit RavYshShellItemIDList(const uint8_t* pidl);
  // Adopts a block of blockSize bytes allocated with Alloc semantics
  // (std::malloc); null makes an empty PIDL.
  RavYshShellItemIDList(uint8_t* pidl, size_t blockSize);
  // From the hexadecimal text of ToHexString.  Only an even number of
  // hexadecimal digits whose bytes form a well-formed PIDL ending exactly at
  // the end of the text is accepted; anything else gives the empty PIDL.
  explicit RavYshShellItemIDList(const char* hex);
  RavYshShellItemIDList& operator=(const RavYshShellItemIDList& other);
  virtual ~RavYshShellItemIDList();

  // Copies the given raw PIDL; false when the block cannot be allocated or
  // the PIDL is null.
  virtual bool SetIDList(const uint8_t* pidl);
  virtual const uint8_t* GetIDList() const { return m_pidl; }
  // Every item but the last; null without a PIDL, for an empty PIDL or on
  // allocation failure.  The caller owns the result.
  virtual RavYshShellItemIDList* GetParent() const;
  // Only the last item (an empty PIDL when there is none); null without a
  // PIDL.
  virtual RavYshShellItemIDList* GetLastItem() const;
  virtual int32_t GetCount() const;
  virtual int32_t GetSize() const;

  // Shell queries (stubs on this platform, see the stub file).
  virtual RavZString GetPath(bool useDisplayName) const;
  virtual RavZString GetPathString(bool marked) const;
  virtual RavZString GetDisplayName() const;
  virtual RavZString GetTypeName() const;
  virtual uint32_t GetAttributes() const;
  virtual bool HasSubFolders() const { return (GetAttributes() & 0x80000000u) != 0; }
  virtual bool IsFileSystem() const { return (GetAttributes() & 0x40000000u) != 0; }
  virtual bool IsFileSystemFolder() const { return (GetAttributes() & 0x60000000u) == 0x60000000u; }
  virtual bool IsFileSystemFile() const { return (GetAttributes() & 0x60000000u) == 0x40000000u; }
  virtual bool IsFileSystemLink() const { return (GetAttributes() & 0x40010000u) == 0x40010000u; }
  virtual RavYshShellItemIDList* ResolveLink() const;
  virtual RavYshShellItemIDList* GetFileSystemRoot() const;
  virtual bool GetDescriptionId(int32_t* id) const;
  virtual bool GetAttributesOf(uint32_t* mask) const;
  virtual int32_t GetIconIndex(uint32_t flags) const;
  virtual bool BeginEnum(uint32_t flags, void* window);
  virtual RavYshShellItemIDList* NextChild(bool relative);
  virtual void EndEnum() {}
  // Clears the first unit of the buffer, then the path; false here.
  virtual bool GetPathW(unsigned short* buffer) const;

  // Every byte (terminator included) as two upper-case hexadecimal digits.
  virtual RavZString ToHexString() const;
  // Frees the PIDL, then a zero-filled block of size bytes (0: no PIDL);
  // the new block or null.
  virtual uint8_t* Alloc(size_t size);
  virtual void Free();
  // Size of a well-formed raw PIDL; 0 for null.
  static int32_t GetSizeOf(const uint8_t* pidl);
  // Size without its last item (items but the last, plus 2); 0 for null or
  // an empty PIDL.
  static int32_t GetSizeWithoutLast(const uint8_t* pidl);

  // This PIDL without its terminator followed by the other's; nothing when
  // this has no PIDL or the other has none.
  void Append(const RavYshShellItemIDList& other);
  // Byte equality (both missing or both empty are equal).
  bool IsEqual(const RavYshShellItemIDList& other) const;

  // The held block's size in bytes (0 without a PIDL).
  size_t GetBlockSize() const { return m_blockSize; }

 private:
  // Sizes measured inside the held block; a walk that would leave the block
  // stops there.
  int32_t BoundedSize(int32_t* count, int32_t* lastOffset) const;
  bool Adopt(const uint8_t* bytes, size_t size);

  uint8_t* m_pidl = nullptr;
  size_t m_blockSize = 0;
};

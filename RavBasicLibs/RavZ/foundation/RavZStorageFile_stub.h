// STUB: the file storage's cache key waits for the cache key class being
// written alongside; RavZStorageFileKey_stub is replaced by the key computed
// over the upper-cased path, modification time and size.
#pragma once

#include <cstdint>
#include <string>

inline void RavZStorageFileKey_stub(const std::string& /*systemPath*/, const std::string& /*path*/,
                                    uint32_t& first, uint32_t& second) {
  first = 0;
  second = 0;
}

// One entry of the global result caches of tiled images: the rendered image
// of a caching stage, kept so that a later development whose upstream chain
// and parameters are equal starts from it.
//
// An entry can also live as a file in the cache folder.  No cache folder is
// ever given in this system, so the file forms are stand-ins that answer -1
// (a miss) until the file layout of a cached image exists.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/tccb/RavZTccb.h"

class RavYPathSpecA;

class RavEGlobalTccbCacheElement : public RavZObjContents {
 public:
  RavEGlobalTccbCacheElement() = default;
  explicit RavEGlobalTccbCacheElement(const RavZObjContainer<RavZTccb>& image) : m_image(image) {}
  ~RavEGlobalTccbCacheElement() override = default;

  RavZTccb* GetTccb() const { return m_image.GetObject(); }
  const RavZObjContainer<RavZTccb>& GetTccbContainer() const { return m_image; }
  void SetTccb(const RavZObjContainer<RavZTccb>& image) { m_image = image; }

  // Reads the cached image of the file at path into a new element handed to
  // container; without a container only tests that it could.  0 on success.
  static int16_t Read(const RavYPathSpecA& path, RavZObjContainer<RavEGlobalTccbCacheElement>* container);
  // Writes the element's image to the file at path.  0 on success.
  static int16_t Write(const RavYPathSpecA& path, const RavZObjContainer<RavEGlobalTccbCacheElement>& container);

 private:
  RavZObjContainer<RavZTccb> m_image;
};

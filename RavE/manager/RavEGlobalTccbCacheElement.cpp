#include "RavE/manager/RavEGlobalTccbCacheElement.h"

#include "RavY/RavYPathSpecA.h"

namespace {

// Stand-ins for the cache-file forms of a tiled image: every file is a miss
// and nothing is written.
int16_t Read_stub(const RavYPathSpecA& /*path*/, RavZObjContainer<RavEGlobalTccbCacheElement>* /*container*/) {
  return -1;
}
int16_t Write_stub(const RavYPathSpecA& /*path*/, const RavZObjContainer<RavEGlobalTccbCacheElement>& /*c*/) {
  return -1;
}

}  // namespace

int16_t RavEGlobalTccbCacheElement::Read(const RavYPathSpecA& path,
                                         RavZObjContainer<RavEGlobalTccbCacheElement>* container) {
  return Read_stub(path, container);
}

int16_t RavEGlobalTccbCacheElement::Write(const RavYPathSpecA& path,
                                          const RavZObjContainer<RavEGlobalTccbCacheElement>& container) {
  return Write_stub(path, container);
}

/*
 * Fails every call with -1 and reads none of its arguments.
 */
#include "RavE/pipeline/RavEMakeUpICCProfileFile_stub.h"

int16_t RavEMakeUpICCProfileFile_stub(const void* /*bytes*/, int32_t /*length*/, RavYPathSpecA* /*out*/) {
  return -1;
}

/*
 * Refuses every call with -1 and leaves its arguments untouched.
 */
#include "RavZ/tiffexif/RavZMakerNoteFactory_stub.h"

int16_t RavZMakerNoteFactory_stub(RavZTiffExif* /*exif*/, RavZStorage* /*storage*/,
                                  RavZObjContainer<RavZTiffExif>& /*out*/) {
  return -1;
}

// The development record that travels with a file of the engine's own raw
// container: the container's TIFF/EXIF object holds one as parsed from the
// container's white-balance log, and the container's input copies it when
// it opens the file and builds part of its cache key from the record's
// point list.  It is that log's type under the name the pipeline uses.
#pragma once

#include "RavZ/tiffexif/RavZTiffExifTELMORANRAW.h"

using RavEContainerDevelopRecord = RavZTiffExifTELMORANAWBLog;
using _RAVECONTAINERPOINT = RavZTiffExifTELMORANAWBLog::_AWB_HARDSCAN_ELEMENT;

// STUB: the maker-note factory, which chooses, creates and reads the parser
// that matches a file's maker note, comes with the maker-note parsers.  Until
// then this stub recognises no maker note.  It is replaced by
// RavZMakerNoteFactory, and this file and its .cpp are then deleted.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZTiffExif;

// Answers -1 (no parser) for every file.
int16_t RavZMakerNoteFactory_stub(RavZTiffExif* exif, RavZStorage* storage, RavZObjContainer<RavZTiffExif>& out);

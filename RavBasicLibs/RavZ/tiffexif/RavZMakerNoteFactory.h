// Chooses, creates and reads the maker-note parser that matches a file's
// MakerNote.  The engine's own note is recognised by its signature; every
// other parser is chosen by the Make text through a fixed table of rows.  The
// parsers of the camera makers live in a higher library, which fills each
// row's creator slot through RavZMakerNoteFactoryRegister at start-up; a row
// whose slot is still empty chooses no parser.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZTiffExif;
class RavZTiffExifWithMakerNote;

// Rows of the Make table, in the order they are compared.
enum class RavZMakerNoteRow : int32_t {
  Canon = 0,           // "CANON", 5 characters
  Nikon = 1,           // "NIKON", 5
  Korvel = 2,          // "KORVEL", 5
  Verivaz = 3,         // "VERIVAZ", 6 (read by the Korvel parser)
  Olympus = 4,         // "OLYMPUS", 6
  MinoltaCo = 5,       // "Minolta Co., Ltd.", 17
  KonicaMinolta = 6,   // "KONICA MINOLTA", 14
  Sony = 7,            // "SONY", 4 (read by the ARW parser)
  Count = 8,
};

// Makes a parser as a copy of the plain object (empty note IFD, note byte
// order of the source); null when it cannot be made.
using RavZMakerNoteCreator = RavZTiffExifWithMakerNote* (*)(const RavZTiffExif& source);

// Fills (or, with null, empties) the creator slot of a row; -1 for a bad row.
int16_t RavZMakerNoteFactoryRegister(RavZMakerNoteRow row, RavZMakerNoteCreator creator);
// The creator in a row's slot; null for an empty slot or a bad row.
RavZMakerNoteCreator RavZMakerNoteFactoryGetCreator(RavZMakerNoteRow row);
// Empties every slot.
void RavZMakerNoteFactoryClear();
// The row whose prefix the Make text begins with, without regard to case;
// Count when none.
RavZMakerNoteRow RavZMakerNoteFactoryChooseRow(const char* make);

// 0 when a parser was created and its note IFD read (out then holds it); -1
// without Make, MakerNote value or chosen parser; else the seek or read status.
int16_t RavZMakerNoteFactory(RavZTiffExif* source, RavZStorage* storage, RavZObjContainer<RavZTiffExif>& out);

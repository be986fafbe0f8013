// Small probes of a TIFF structure in a storage, for a capability check
// that must not parse the whole file: the header, one LONG tag of an IFD
// (the Exif IFD pointer by default), any tag of an IFD and the MakerNote
// entry of an IFD.
//
// The storage is untrusted.  Positions (base + offset) and every IFD extent
// are computed in 64 bits and checked against the storage's size before
// anything is read; a position that does not fit answers -1.  An IFD's
// entries are read in one bounded read and parsed through the byte reader.
// Each probe answers 0 when it found what it looks for, -1 otherwise (also
// when the storage's seek or read fails).
#pragma once

#include <cstdint>

class RavZStorage;

// Byte orders of the probes: 0 little-endian ("II"), 1 big-endian ("MM").
inline constexpr int32_t kRavETiffLittleEndian = 0;
inline constexpr int32_t kRavETiffBigEndian = 1;

// The 8 bytes at offset: byte order from bytes 0-1, the first IFD's offset
// from bytes 4-7.  Bytes 2-3 are not tested.
int16_t RavEReadTiffHeader(RavZStorage* storage, uint32_t offset, int32_t* byteOrder, uint32_t* ifdOffset);
// Walks the IFD at base + ifdOffset for an entry of tag (34665, the Exif IFD
// pointer, when null) of type LONG and count 1; value receives its value
// field (the last such entry).  0 entries: -1.
int16_t RavEFindIFDLongTag(RavZStorage* storage, uint32_t base, uint32_t ifdOffset, int32_t byteOrder,
                           uint32_t* value, const uint16_t* tag);
// Walks the IFD at base + ifdOffset for an entry of tag of any type and
// count; value receives its value field (of the last such entry).
int16_t RavEFindIFDTag(RavZStorage* storage, uint32_t base, uint32_t ifdOffset, int32_t byteOrder, uint16_t tag,
                       uint32_t* value);
// Walks the IFD at a + b for the MakerNote entry (37500, UNDEFINED, count
// above 4); offset receives its value field, the position of the note.
int16_t RavEFindMakerNoteEntry(RavZStorage* storage, uint32_t a, uint32_t b, int32_t byteOrder, uint32_t* offset);

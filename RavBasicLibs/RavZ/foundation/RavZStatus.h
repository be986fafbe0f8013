// RavZStatus: the engine's one table of status codes.
//
// Engine operations answer 16-bit signed statuses: 0 success, -1 a general
// failure, and negative codes grouped by component (-10xxx foundation and
// storages, -100xx to -101xx also the JPEG file reader, -104xx tiled buffers,
// -15xxx file-path records, -25xxx parameter sets, -26xxx the host, -30xxx fast development).
// Every code lives once in RAVZ_STATUS_TABLE below, with its value, its name
// and a short text; the components' own names (RAVZ_STG_NOT_OPEN,
// RAVX_HOST_ERR_DECODE, ...) are defined from these, so a value exists once
// and files and callers keep the numbers they rely on.  Kept on purpose: some
// codes carry two meanings in different components (their texts say both;
// docs/kept-behaviours.md).
//
// Add a code here first, then give it a component name where it is used; a
// test checks that values and names are unique and every text is present.
#pragma once

#include <cstddef>
#include <cstdint>

// X(name, value, text)
#define RAVZ_STATUS_TABLE(X)                                                                                        \
  X(RAVZ_ST_OK, 0, "success")                                                                                       \
  X(RAVZ_ST_FAIL, -1, "general failure")                                                                            \
  X(RAVZ_ST_AWB_NOT_PROVIDED, -9003, "white-balance core: calculation not provided")                                \
  X(RAVZ_ST_AWB_BAD_ARGUMENT, -9004, "white-balance core: unusable arguments")                                      \
  X(RAVZ_ST_AWB_NOTHING_FOUND, -9110, "white-balance core: no usable colour pair (answered as the neutral gains)")  \
  X(RAVZ_ST_AWB_NO_BLOCK, -9150, "white-balance core: no block with unclipped samples")                             \
  X(RAVZ_ST_AWB_OUT_OF_GRID, -9200, "white-balance core: gains outside the gain grid")                              \
  X(RAVZ_ST_POSITION, -10001,                                                                                       \
    "position out of range, file failure or missing object; JPEG reader: index or selection refused")               \
  X(RAVZ_ST_BAD_MODE, -10002, "open mode not supported, or a value out of range; JPEG reader: header unreadable")   \
  X(RAVZ_ST_ALLOC, -10003, "allocation failed; JPEG reader: empty header")                                          \
  X(RAVZ_ST_OPEN_FAILED, -10004,                                                                                    \
    "file could not be opened; image-file object or its reader failed; plane image: channels refused")              \
  X(RAVZ_ST_NO_PROPERTY, -10005,                                                                                    \
    "property or layer missing; image-file object not ready or argument refused; plane image: fill values refused") \
  X(RAVZ_ST_UNSUPPORTED, -10006, "storage operation not supported; an input: a form of the file it does not read")  \
  X(RAVZ_ST_BAD_ARGUMENT, -10007, "curve arguments refused, or no reader for the file kind")                        \
  X(RAVZ_ST_JPGR_EIGHTH_SIZE, -10011, "JPEG reader: eighth size not offered")                                       \
  X(RAVZ_ST_JPGR_SIZE_ARG, -10012, "JPEG reader: size argument outside -3 to 1")                                    \
  X(RAVZ_ST_JPGR_SELECT_SIZE, -10021, "JPEG reader: size neither full nor eighth")                                  \
  X(RAVZ_ST_JPGR_NO_INFO, -10031, "JPEG reader: no header or no buffer")                                            \
  X(RAVZ_ST_JPGR_NOT_SELECTED, -10041, "JPEG reader: nothing selected")                                             \
  X(RAVZ_ST_JPGR_FORMAT_INDEX, -10051, "JPEG reader: format index other than 0 and 1")                              \
  X(RAVZ_ST_JPGR_EXTENSION_TEXT, -10061, "JPEG reader: extension text not stored")                                  \
  X(RAVZ_ST_JPGR_FILTER_TEXT, -10062, "JPEG reader: filter text not stored")                                        \
  X(RAVZ_ST_JPGR_FORMAT_CODE, -10065, "JPEG reader: format code not served")                                        \
  X(RAVZ_ST_JPGR_SET_FORMAT, -10071, "JPEG reader: format code not settable")                                       \
  X(RAVZ_ST_JPGR_NO_PATH, -10081, "JPEG reader: path does not exist")                                               \
  X(RAVZ_ST_JPGR_NO_SOURCE, -10082, "JPEG reader: byte source not made")                                            \
  X(RAVZ_ST_JPGR_NO_DECOMPRESSOR, -10083, "JPEG reader: decompressor not made")                                     \
  X(RAVZ_ST_JPGR_OPEN_HEADER, -10084, "JPEG reader: header unreadable at open")                                     \
  X(RAVZ_ST_JPGR_ROW_BUFFER, -10093, "JPEG reader: row buffer not prepared")                                        \
  X(RAVZ_ST_SINGULAR, -10101, "singular matrix or empty rectangle; JPEG reader ended without a decompressor")       \
  X(RAVZ_ST_JPGR_ROW_ORDER, -10111, "JPEG reader: row order other than top first")                                  \
  X(RAVZ_ST_JPGR_MODE, -10121, "JPEG reader: mode outside 0 to 3")                                                  \
  X(RAVZ_ST_JPGR_BEGIN_HEADER, -10131, "JPEG reader: header unreadable at the start of reading")                    \
  X(RAVZ_ST_INDEX_RANGE, -10202, "list insertion index out of range; a bitmap file the reader refuses")             \
  X(RAVZ_ST_REMOVE_RANGE, -10203, "removal index out of range")                                                     \
  X(RAVZ_ST_MV_BITSET, -10301, "bit set could not be made")                                                         \
  X(RAVZ_ST_MV_HANDLE, -10302, "bad virtual-memory handle")                                                         \
  X(RAVZ_ST_MV_NOT_DIRTY, -10303, "block not dirty")                                                                \
  X(RAVZ_ST_MV_LOCKED, -10304, "block locked")                                                                      \
  X(RAVZ_ST_MV_POOL_OPEN, -10305, "pool already open")                                                              \
  X(RAVZ_ST_MV_POOL_CLOSED, -10306, "pool closed")                                                                  \
  X(RAVZ_ST_MV_NOT_IN_POOL, -10307, "block not in the pool")                                                        \
  X(RAVZ_ST_MV_OPEN_TWICE, -10308, "swap file opened twice")                                                        \
  X(RAVZ_ST_MV_NOT_OPEN_CLOSE, -10309, "swap file closed while not open")                                           \
  X(RAVZ_ST_MV_OPEN, -10310, "swap file could not be opened")                                                       \
  X(RAVZ_ST_MV_REMOVE, -10311, "swap file could not be removed")                                                    \
  X(RAVZ_ST_MV_SEEK, -10312, "swap-file seek failed")                                                               \
  X(RAVZ_ST_MV_WRITE, -10313, "swap-file write failed")                                                             \
  X(RAVZ_ST_MV_READ, -10314, "swap-file read failed")                                                               \
  X(RAVZ_ST_MV_NO_STREAM, -10315, "no swap stream")                                                                 \
  X(RAVZ_ST_MV_NO_HANDLE, -10316, "no free virtual-memory handle")                                                  \
  X(RAVZ_ST_MV_NOT_RESIDENT, -10317, "block not resident")                                                          \
  X(RAVZ_ST_STAT, -10318, "file status could not be read")                                                          \
  X(RAVZ_ST_MV_SIZE_MISMATCH, -10319, "swap-file size mismatch")                                                    \
  X(RAVZ_ST_SET_SIZE, -10320, "file length could not be set")                                                       \
  X(RAVZ_ST_MV_EXISTS, -10322, "swap file exists")                                                                  \
  X(RAVZ_ST_MV_DIFFERENT, -10324, "blocks of different sizes")                                                      \
  X(RAVZ_ST_TCCB_NOT_LISTED, -10401, "tiled buffer not listed")                                                     \
  X(RAVZ_ST_TCCB_PIXEL_SIZE, -10402, "pixel sizes differ")                                                          \
  X(RAVZ_ST_TCCB_PIN, -10403, "tile pin failed")                                                                    \
  X(RAVZ_ST_TCCB_SIZES_DIFFER, -10406, "buffer sizes differ")                                                       \
  X(RAVZ_ST_TCCB_READING, -10407, "tiled buffer busy reading")                                                      \
  X(RAVZ_ST_TCCB_NOT_LOCKED, -10408, "tiled buffer not locked")                                                     \
  X(RAVZ_ST_TCCB_SEQUENTIAL, -10409, "sequential access failed")                                                    \
  X(RAVZ_ST_FILE_EXISTS, -10501, "file exists")                                                                     \
  X(RAVZ_ST_FILE_ALREADY_OPEN, -10502, "file already open")                                                         \
  X(RAVZ_ST_FILE_NOT_OPEN, -10503, "file not open")                                                                 \
  X(RAVZ_ST_FILE_MISSING, -10504, "file missing")                                                                   \
  X(RAVZ_ST_FILE_SHORT_READ, -10510, "file read short")                                                             \
  X(RAVZ_ST_FILE_REOPEN, -10513, "file could not be reopened")                                                      \
  X(RAVZ_ST_FILE_REMOVE, -10514, "file could not be removed")                                                       \
  X(RAVZ_ST_FILE_SHORT_WRITE, -10515, "file write short")                                                           \
  X(RAVZ_ST_FILE_SEEK, -10518, "file seek failed")                                                                  \
  X(RAVZ_ST_FILE_LENGTH, -10519, "file length could not be read")                                                   \
  X(RAVZ_ST_FILE_RENAME, -10520, "file could not be renamed")                                                       \
  X(RAVZ_ST_SHORT_WRITE, -10601, "storage write short")                                                             \
  X(RAVZ_ST_SHORT_READ, -10602, "storage read short")                                                               \
  X(RAVZ_ST_SIZE_NOT_SET, -10603, "storage size not settable")                                                      \
  X(RAVZ_ST_NOT_OPEN, -10604, "storage not open")                                                                   \
  X(RAVZ_ST_END_OF_DATA, -10605, "end of data")                                                                     \
  X(RAVZ_ST_FF_CREATE, -10701, "chunk file could not be created")                                                   \
  X(RAVZ_ST_FF_OPEN, -10702, "chunk file could not be opened")                                                      \
  X(RAVZ_ST_FF_CLOSE, -10703, "chunk file could not be closed")                                                     \
  X(RAVZ_ST_FF_TELL, -10704, "chunk-file position unknown")                                                         \
  X(RAVZ_ST_FF_SEEK, -10705, "chunk-file seek failed")                                                              \
  X(RAVZ_ST_FF_WRITE, -10706, "chunk-file write failed")                                                            \
  X(RAVZ_ST_FF_READ, -10707, "chunk-file read failed")                                                              \
  X(RAVZ_ST_FF_VERSION, -10708, "chunk-file version not supported")                                                 \
  X(RAVZ_ST_FF_END_CHUNK, -10710, "no chunk in progress")                                                           \
  X(RAVZ_ST_FF_NO_CHUNK_MODE, -10711, "chunk mode off")                                                             \
  X(RAVZ_ST_FF_DELETE, -10712, "chunk file could not be deleted")                                                   \
  X(RAVZ_ST_FF_RENAME, -10714, "chunk file could not be renamed")                                                   \
  X(RAVZ_ST_DECOLOR_NO_CALLBACK, -10801, "colour reducer has no pixel callback")                                    \
  X(RAVZ_ST_DECOLOR_GETTER, -10802, "colour reducer's pixel getter failed")                                         \
  X(RAVZ_ST_DECOLOR_INDEX, -10803, "palette index outside 0 to 255")                                                \
  X(RAVZ_ST_DECOLOR_KIND, -10804, "palette entry kind refused")                                                     \
  X(RAVZ_ST_DECOLOR_SETTER, -10805, "colour reducer's pixel setter failed")                                         \
  X(RAVZ_ST_THREAD_NOT_CREATED, -11001, "thread not created")                                                       \
  X(RAVZ_ST_THREAD_BUSY, -11011, "thread or job still busy, or wait timed out")                                     \
  X(RAVZ_ST_FP_NO_BLOCK, -15000, "file-path record holds no block")                                                 \
  X(RAVZ_ST_FP_COUNT, -15001, "file-path record count refused")                                                     \
  X(RAVZ_ST_ABORTED, -19000, "line queue aborted")                                                                  \
  X(RAVZ_ST_LAYER_INDEX, -21000, "layer index out of range")                                                        \
  X(RAVZ_ST_LAYER_REMOVE, -21001, "layer could not be removed")                                                     \
  X(RAVZ_ST_ENV_KEY_MISSING, -25000, "required settings key missing or holding a word outside its table")           \
  X(RAVZ_ST_DP_METHOD_RANGE, -25001, "parameter-set method out of range")                                           \
  X(RAVZ_ST_DP_METHOD_MISSING, -25002, "parameter-set method, section or key missing")                              \
  X(RAVZ_ST_DP_NOT_RAW, -25004, "parameters that are not both raw-development parameters")                          \
  X(RAVZ_ST_ORIENTATION_NOT_WRITTEN, -25100, "orientation not written into the file")                               \
  X(RAVZ_ST_HOST_FOLDER, -26000, "host work folder unusable")                                                       \
  X(RAVZ_ST_HOST_CLAIM, -26001, "host memory claim refused")                                                        \
  X(RAVZ_ST_HOST_DISK, -26002, "host disk space short")                                                             \
  X(RAVZ_ST_HOST_DECODE, -26005, "tile payload decode failed")                                                      \
  X(RAVZ_ST_HOST_ENCODE, -26006, "tile payload encode failed")                                                      \
  X(RAVZ_ST_FD_FORMAT, -30001, "pixel format not supported")                                                        \
  X(RAVZ_ST_FD_UNSUPPORTED, -30002, "operation not supported")                                                      \
  X(RAVZ_ST_FD_WINDOW, -30005, "line window outside 1 to 63")                                                       \
  X(RAVZ_ST_FD_LAYOUT, -30006, "descriptor marked unsupported")

// Turns one table row into a typed constant. The unused text parameter has to stay, because the
// table hands three arguments to whatever macro it is given. "inline" lets every source file that
// includes this header share one definition instead of clashing at link time. The "=" form alone
// would accept a number too large for 16 bits: -40000 would become 25536. The entry array further
// down initialises the same number inside braces, where such a narrowing of a constant is a
// compile error, so codes have to stay within -32768 to 32767.
#define RAVZ_STATUS_DEFINE(name, value, text) inline constexpr int16_t name = (value);
// Expands the table a first time, into constants. The row for -10001, for example, becomes "inline
// constexpr int16_t RAVZ_ST_POSITION = (-10001);". Each expansion brings its own semicolon, so
// none follows here. Two rows with the same name stop the build as a redefinition, but two rows
// with the same value compile without complaint. The helper macro is undefined straight
// afterwards, while the table macro stays defined, so other code that includes this header can
// expand the rows in its own way.
RAVZ_STATUS_TABLE(RAVZ_STATUS_DEFINE)
#undef RAVZ_STATUS_DEFINE

struct RavZStatusEntry {
  // The key of both look-ups below, with the same 16-bit type as the constants. The members are
  // filled by position from a braced list of value, name and text, so their order here has to
  // match the order in the entry macro. Exchanging the two string members would still compile, and
  // the look-ups would then hand out names as texts and texts as names.
  int16_t value;
  // Made by the preprocessor from the row's own identifier, so it is spelled exactly like the
  // constant: the row of value 0 gives "RAVZ_ST_OK". Renaming a row therefore changes the constant
  // and this string together, and anything that compares or stores the string sees the change. It
  // points to a string literal, which lives as long as the process, is never null for a table row
  // and must not be freed or written to.
  const char* name;
  // Also a string literal with the life of the process. Commas inside the quotes do not split the
  // macro arguments, so a text such as "position out of range, file failure or missing object;
  // ..." still arrives as one argument. Rewording a text leaves the row's value and constant
  // untouched and changes only what RavZStatusText answers.
  const char* text;
};

// The whole table, in the order above.
inline constexpr RavZStatusEntry kRavZStatusEntries[] = {
#define RAVZ_STATUS_ENTRY(name, value, text) {(value), #name, text},
    RAVZ_STATUS_TABLE(RAVZ_STATUS_ENTRY)
#undef RAVZ_STATUS_ENTRY
};
// Worked out at compile time from the array itself, so adding or removing a row corrects it with
// no second place to edit. Padding inside an entry cancels out: with 8-byte pointers an entry
// takes 24 bytes (2 for the value, 6 of padding, 8 for each pointer), and three rows would give 72
// / 24 = 3. The division holds only where the array type is visible; applied to a pointer to the
// first entry it would give a wrong number. The result is unsigned, which matters when it is
// compared with a signed index.
inline constexpr size_t kRavZStatusCount = sizeof(kRavZStatusEntries) / sizeof(kRavZStatusEntries[0]);

// The short text of a status; "unknown status" for a value not in the table.
constexpr const char* RavZStatusText(int32_t status) {
  // A plain scan from the first row, which does not rely on the rows being sorted, so a new row
  // may stand wherever its group is. Success is found at once, and an unknown value costs a walk
  // through the whole table. Being constexpr, the search can also run at compile time, for
  // instance inside a static_assert. The entries are taken by reference, so nothing is copied on
  // the way.
  for (const RavZStatusEntry& e : kRavZStatusEntries) {
    // The stored 16-bit value is widened for the comparison; the argument is never cut down. A
    // 32-bit 55535, whose low 16 bits are those of -10001, therefore does not pass for that code
    // and ends as unknown. The first match wins, so if two rows shared a value, the later one
    // could never be reached from here. For -10504 the answer is "file missing". The caller
    // receives the literal itself and must not free it.
    if (e.value == status) return e.text;
  }
  // Reached for any positive status too, since the table holds only 0 and negative values. The
  // answer is never null, so a caller can put it into a message without a test. It does not carry
  // the number: -2 and 7 give the same words, and a message that has to tell them apart needs the
  // status printed beside the text.
  return "unknown status";
}

// The table's name of a status; nullptr for a value not in the table.
constexpr const char* RavZStatusName(int32_t status) {
  // Walks the same array in the same order and with the same comparison as the text search, so for
  // one status the name and the text come from the same row. A change to the matching rule in one
  // of the two functions has to be made in the other as well, or the two could describe different
  // rows.
  for (const RavZStatusEntry& e : kRavZStatusEntries) {
    // For -10605 this gives "RAVZ_ST_END_OF_DATA". Only the number reaches this function, so the
    // answer is the name from the table even when the caller wrote the code under a component's
    // own name; a search of the sources for a logged name leads to the table row first.
    if (e.value == status) return e.name;
  }
  // Unlike the text search, this one answers null for an unknown value, which lets a caller use it
  // as a test of whether a code is listed. RavZStatusName(-2) is null where RavZStatusText(-2) is
  // "unknown status". The result has to be tested before it is printed or turned into a
  // std::string, because building a string from a null pointer is undefined.
  return nullptr;
}

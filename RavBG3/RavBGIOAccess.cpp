/*
 * Makes and frees image readers and writers by class index, and finds the one whose extension
 * matches a path. A search counts up from index 0, builds an object, asks it for its extension and
 * either hands it to the caller or deletes it and goes on. Where plug-ins take part, the index
 * stamped on a built-in object later tells the delete method whether DeleteObject or plain delete
 * applies. The last part keeps three process defaults in atomic pointers, which stay null until a
 * setter runs.
 */
#include "RavBG3/RavBGIOAccess.h"

#include <atomic>
#include <cstring>
#include <new>

#include "RavBG3/RavBGIOFormatCodes.h"

namespace {

using namespace RavBGIOFormatCode;

// Puts the object's own extension on a scratch path and lets SameExtension compare the two, where
// 0 means a match. A null argument, a failed query or an empty answer counts as no match.
template <typename Object>
bool ExtensionMatches(Object* object, const RavBFilePath* path) {
  if (object == nullptr || path == nullptr) return false;
  RavBFormatValue value;
  if (object->GetFormatString(kExtension, &value) != 0 || value.GetCount() < 1) return false;
  std::string text(reinterpret_cast<const char*>(value.GetData()), static_cast<size_t>(value.GetCount()));
  // The answer's count can take in a terminator, so the text is cut at its first null: 'p', 'c',
  // 'x', 0 becomes "pcx".
  text.resize(strnlen(text.c_str(), text.size()));
  RavBFilePath scratch("x");
  scratch.SetExtension(text.c_str());
  return scratch.SameExtension(*path) == 0;
}

// Records the registry index that DeleteReader or DeleteWriter reads back; a failed allocation
// passes through as null.
template <typename Object>
Object* Stamp(Object* object, int32_t index) {
  if (object != nullptr) object->SetDLLInfo(index);
  return object;
}

}  // namespace

// Readers.

RavBGIORAccess::RavBGIORAccess() { RegisterPluginFolder(); }

// Sets the file name pattern even when AddFolder fails, and returns the AddFolder status. A call
// from the constructor doesn't reach a derived override.
int16_t RavBGIORAccess::RegisterPluginFolder() {
  RavBFilePath folder;
  RavBGetPluginFolder(&folder);
  const int16_t status = AddFolder(&folder);
  const RavBFilePath pattern("RavBR*.dll");
  SetFilePattern(&pattern);
  return status;
}

RavBGIOR* RavBGIORAccess::NewBuiltIn(int32_t index) {
  return index == 0 ? new (std::nothrow) RavBGIOR_BMP : nullptr;
}

// Plug-in classes come first, built-in ones after: with 2 plug-ins, index 2 is built-in 0. Null
// means an index out of range or an object that could not be made, and NewReaderForPath takes it
// as the end of the list.
RavBGIOR* RavBGIORAccess::NewReader(int32_t index) {
  const int32_t plugins = GetPluginClassCount();
  if (index < 0) return nullptr;
  if (index < plugins) return static_cast<RavBGIOR*>(NewObject(index));
  if (index - plugins >= BuiltInCount()) return nullptr;
  return Stamp(NewBuiltIn(index - plugins), index);
}

// Compares the stamped index with the present plug-in count, so that count must be the same as
// when the reader was made.
int16_t RavBGIORAccess::DeleteReader(RavBGIOR* reader) {
  if (reader == nullptr) return 0;
  const int32_t index = reader->GetDLLInfo();
  const int32_t plugins = GetPluginClassCount();
  if (index < plugins) {
    DeleteObject(reader);
  } else if (index - plugins < BuiltInCount()) {
    delete reader;
  }
  return 0;
}

RavBGIOR* RavBGIORAccess::NewReaderForName(const char* text) {
  RavBFilePath path(text);
  return NewReaderForPath(&path);
}

// Returns the first match in index order, so a plug-in reader wins over a built-in one with the
// same extension. The caller gives the reader back through DeleteReader.
RavBGIOR* RavBGIORAccess::NewReaderForPath(const RavBFilePath* path) {
  for (int32_t i = 0;; ++i) {
    RavBGIOR* reader = NewReader(i);
    if (reader == nullptr) return nullptr;
    if (ExtensionMatches(reader, path)) return reader;
    DeleteReader(reader);
  }
}

RavBGIOR* RavBGIORAccess::NewReaderOfKind(int32_t kind) {
  return kind == 0 ? new (std::nothrow) RavBGIOR_BMP : nullptr;
}

// The case number is the place in the built-in list; the constructor argument is separate, as case
// 13 passing 14 shows. BuiltInCount, GetClassCount and the limit in NewReaderOfKind have to follow
// when a case is added.
RavBGIOR* RavBGIORAccessAllNoExifDLL::NewBuiltIn(int32_t index) {
  switch (index) {
    case 0: return new (std::nothrow) RavBGIOR_BMP;
    case 1: return new (std::nothrow) RavBGIOR_JPG3NoDLL(0);
    case 2: return new (std::nothrow) RavBGIOR_FPX;
    case 3: return new (std::nothrow) RavBGIOR_PCD;
    case 4: return new (std::nothrow) RavBGIOR_PCT(0);
    case 5: return new (std::nothrow) RavBGIOR_PSD(0);
    case 6: return new (std::nothrow) RavBGIOR_IMG;
    case 7: return new (std::nothrow) RavBGIOR_TGA;
    case 8: return new (std::nothrow) RavBGIOR_PCX(0);
    case 9: return new (std::nothrow) RavBGIOR_PCT(1);
    case 10: return new (std::nothrow) RavBGIOR_PCX(1);
    case 11: return new (std::nothrow) RavBGIOR_JPG3NoDLL(1);
    case 12: return new (std::nothrow) RavBGIOR_G3NoExifDLL(0);
    case 13: return new (std::nothrow) RavBGIOR_G3NoExifDLL(14);
    case 14: return new (std::nothrow) RavBGIOR_G3NoExifDLL(21);
    case 15: return new (std::nothrow) RavBGIOR_G3NoExifDLL(22);
    case 16: return new (std::nothrow) RavBGIOR_G3NoExifDLL(25);
    case 17: return new (std::nothrow) RavBGIOR_G3NoExifDLL(19);
    case 18: return new (std::nothrow) RavBGIOR_G3NoExifDLL(31);
    case 19: return new (std::nothrow) RavBGIOR_PSD(1);
    case 20: return new (std::nothrow) RavBGIOR_JPG3NoDLL(2);
    case 21: return new (std::nothrow) RavBGIOR_JPG3NoDLL(3);
    case 22: return new (std::nothrow) RavBGIOR_G3NoExifDLL(12);
    default: return nullptr;
  }
}

RavBGIOR* RavBGIORAccessAllNoExifDLL::NewReaderOfKind(int32_t kind) {
  return kind >= 0 && kind <= 22 ? NewReader(kind) : nullptr;
}

RavBGIOR* RavBGIORAccess_JpegNoDLL::NewReader(int32_t index) {
  if (index == 0 || index == 1) return new (std::nothrow) RavBGIOR_JPG3NoDLL(index);
  return nullptr;
}

// Readers of this registry come from plain new and carry no stamped index, so the base's
// comparison with the plug-in count can't be used.
int16_t RavBGIORAccess_JpegNoDLL::DeleteReader(RavBGIOR* reader) {
  delete reader;
  return 0;
}

// With m_matchAny set the path is ignored. Otherwise the base search runs over this class's
// NewReader and stops at index 2.
RavBGIOR* RavBGIORAccess_JpegNoDLL::NewReaderForPath(const RavBFilePath* path) {
  if (m_matchAny != 0) return NewReader(0);
  return RavBGIORAccess::NewReaderForPath(path);
}

// Writers.

RavBGIOWAccess::RavBGIOWAccess() { RegisterPluginFolder(); }

int16_t RavBGIOWAccess::RegisterPluginFolder() {
  RavBFilePath folder;
  RavBGetPluginFolder(&folder);
  const int16_t status = AddFolder(&folder);
  const RavBFilePath pattern("RavBW*.dll");
  SetFilePattern(&pattern);
  return status;
}

RavBGIOW* RavBGIOWAccess::NewBuiltIn(int32_t index) {
  return index == 0 ? new (std::nothrow) RavBGIOW_BMP : nullptr;
}

RavBGIOW* RavBGIOWAccess::NewWriter(int32_t index) {
  const int32_t plugins = GetPluginClassCount();
  if (index < 0) return nullptr;
  if (index < plugins) return static_cast<RavBGIOW*>(NewObject(index));
  if (index - plugins >= BuiltInCount()) return nullptr;
  return Stamp(NewBuiltIn(index - plugins), index);
}

int16_t RavBGIOWAccess::DeleteWriter(RavBGIOW* writer) {
  if (writer == nullptr) return 0;
  const int32_t index = writer->GetDLLInfo();
  const int32_t plugins = GetPluginClassCount();
  if (index < plugins) {
    DeleteObject(writer);
  } else if (index - plugins < BuiltInCount()) {
    delete writer;
  }
  return 0;
}

bool RavBGIOWAccess::Matches(RavBGIOW* writer, const RavBFilePath* path) { return ExtensionMatches(writer, path); }

RavBGIOW* RavBGIOWAccess::NewWriterForName(const char* text) {
  RavBFilePath path(text);
  return NewWriterForPath(&path);
}

RavBGIOW* RavBGIOWAccess::NewWriterForPath(const RavBFilePath* path) {
  for (int32_t i = 0;; ++i) {
    RavBGIOW* writer = NewWriter(i);
    if (writer == nullptr) return nullptr;
    if (Matches(writer, path)) return writer;
    DeleteWriter(writer);
  }
}

RavBGIOW* RavBGIOWAccessAllNoExifDLL::NewBuiltIn(int32_t index) {
  switch (index) {
    case 0: return new (std::nothrow) RavBGIOW_BMP;
    case 1: return new (std::nothrow) RavBGIOW_FPX;
    case 2: return new (std::nothrow) RavBGIOW_PCX(0);
    case 3: return new (std::nothrow) RavBGIOW_PCX(1);
    case 4: return new (std::nothrow) RavBGIOW_G3_JPGNoExifDLL(0);
    case 5: return new (std::nothrow) RavBGIOW_G3_JPGNoExifDLL(1);
    case 6: return new (std::nothrow) RavBGIOW_G3NoExifDLL(2);
    // BuiltInCount is virtual, so cases 7 and 8 depend on the registry: a count of 7 refuses both,
    // the 9 of RavBGIOWAccessAllNoExifDLL2 allows both.
    case 7: return BuiltInCount() > 7 ? new (std::nothrow) RavBGIOW_G3NoExifDLL(3) : nullptr;
    case 8: return BuiltInCount() > 8 ? new (std::nothrow) RavBGIOW_DC1(RavBGIOW_DC1::kModeGif) : nullptr;
    default: return nullptr;
  }
}

// Unlike the base, sets no upper limit: a writer whose index isn't a plug-in's is deleted here.
int16_t RavBGIOWAccessAllNoExifDLL::DeleteWriter(RavBGIOW* writer) {
  if (writer == nullptr) return 0;
  if (writer->GetDLLInfo() < GetPluginClassCount()) {
    DeleteObject(writer);
  } else {
    delete writer;
  }
  return 0;
}

RavBGIOW* RavBGIOWAccessAllNoExifDLL2::NewWriterForPath(const RavBFilePath* path) {
  for (int32_t i = 0; i <= 8; ++i) {
    RavBGIOW* writer = NewWriter(i);
    // A null is skipped rather than taken as the end, so a writer that can't be made doesn't hide
    // those after it.
    if (writer == nullptr) continue;
    if (Matches(writer, path)) return writer;
    DeleteWriter(writer);
  }
  return nullptr;
}

RavBGIOW* RavBGIOWAccess_JpegNoDLL::NewWriter(int32_t index) {
  if (index >= 0 && index <= 3) return new (std::nothrow) RavBGIOW_G3_JPGNoExifDLL(index);
  return nullptr;
}

int16_t RavBGIOWAccess_JpegNoDLL::DeleteWriter(RavBGIOW* writer) {
  delete writer;
  return 0;
}

RavBGIOW* RavBGIOWAccess_JpegNoDLL::NewWriterForPath(const RavBFilePath* path) {
  if (m_matchAny != 0) return NewWriter(0);
  return RavBGIOWAccess::NewWriterForPath(path);
}

// Process defaults.

namespace {
// The atomics protect the pointers alone. No setter deletes the registry it replaces, so one
// handed in stays its owner's and must live as long as it is the default.
std::atomic<RavBGIORAccess*> g_readerAccess{nullptr};
std::atomic<RavBGIOWAccess*> g_writerAccess{nullptr};
std::atomic<RavBMDeviceAccess*> g_deviceAccess{nullptr};

RavBGIORAccess* PlainReaderAccess() { return RavBProcessObject<RavBGIORAccess>(); }

RavBGIOWAccess* PlainWriterAccess() { return RavBProcessObject<RavBGIOWAccess>(); }

RavBMDeviceAccess* PlainDeviceAccess() { return RavBProcessObject<RavBMDeviceAccess>(); }
}  // namespace

void RavBSetDefaultReaderAccess(RavBGIORAccess* access) {
  if (access == nullptr) {
    access = PlainReaderAccess();
    // Scans before the store, so a first default is published with its scan done. A registry
    // handed in is stored as it is, without a scan.
    access->ScanFolder();
  }
  g_readerAccess.store(access);
}

void RavBSetDefaultWriterAccess(RavBGIOWAccess* access) {
  if (access == nullptr) {
    access = PlainWriterAccess();
    access->ScanFolder();
  }
  g_writerAccess.store(access);
}

void RavBSetDefaultDeviceAccess(RavBMDeviceAccess* access) {
  g_deviceAccess.store(access != nullptr ? access : PlainDeviceAccess());
}

RavBGIORAccess* RavBGetDefaultReaderAccess() { return g_readerAccess.load(); }
RavBGIOWAccess* RavBGetDefaultWriterAccess() { return g_writerAccess.load(); }
RavBMDeviceAccess* RavBGetDefaultDeviceAccess() { return g_deviceAccess.load(); }

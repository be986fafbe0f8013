/*
 * Keeps one table of decoder extensions for the process and uses it to choose a core for a file:
 * by code, by extension or by probing the content. The table is filled on first need by asking a
 * short-lived core of each code for its names. The bridge class owns the chosen core and, when
 * opened by path, the mapped file under it. Once an open has succeeded, its operations pass to
 * that core, with exceptions turned into statuses; a failed open leaves neither core nor file
 * behind.
 */
#include "RavBG3/RavBGDecodeNoExifDLL.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGDbmp.h"
#include "RavBG3/RavBGDfpx.h"
#include "RavBG3/RavBGDgif.h"
#include "RavBG3/RavBGDhpi.h"
#include "RavBG3/RavBGDmag.h"
#include "RavBG3/RavBGDpcd.h"
#include "RavBG3/RavBGDjpgIntel.h"
#include "RavBG3/RavBGDpng.h"
#include "RavBG3/RavBGDtrp.h"
#include "RavBG3/RavBGQ0Rgb.h"
#include "RavBG3/RavBGDtiffv34.h"

using namespace RavBGStatus;

namespace {

// Limits table rows, not cores: a core with three extensions uses three rows, and extensions
// beyond row 50 are dropped.
constexpr int32_t kMaxEntries = 50;
// Cores in table order.
constexpr int32_t kTableOrder[] = {1, 7, 9, 10, 12, 13, 14, 15, 17, 19, 21, 22, 31, 25, 27};

// The built flag is set only after every code has been handled without an exception, so it tells a
// finished table from a failed one.
struct DecoderTable {
  std::once_flag once;
  bool built = false;
  std::vector<RavBGDecoderEntry> entries;
};

DecoderTable& Table() {
  // A local static is constructed at the first call, so the table can be used during the start-up
  // of other static objects.
  static DecoderTable table;
  return table;
}

}  // namespace

// Must agree with RavBGNewDecoder: these are the codes whose constructors take the file object. A
// code left out here would be given a null one by OpenPath.
bool RavBGDecoderTakesFileObject(int32_t code) {
  switch (code) {
    case 1:
    case 7:
    case 9:
    case 12:
    case 13:
    case 14:
    case 17:
    case 25: return true;
    default: return false;
  }
}

// The caller owns the core. Each code uses only the arguments its constructor takes and ignores
// the others. Null means an unknown code or a constructor that threw, including for lack of
// memory.
RavBGDecodeBase* RavBGNewDecoder(int32_t code, const char* path, RavZBGFioBase* fio, const void* bytes,
                                 uint32_t count) {
  try {
    switch (code) {
      case 1: return new RavBGDbmp(fio);
      case 7: return new RavBGDdib(fio);
      case 9: return new RavBGDfif(fio);
      case 10: return new RavBGDfpx(path);
      case 12: return new RavBGDgif(fio);
      case 13: return new RavBGDhpi(fio);
      case 14: return new RavBGDmag(fio);
      case 15: return new RavBGDpcd(path);
      case 17: return new RavBGDpdd(fio);
      case 19: return new RavBGDpng(path);
      case 21: return new RavBGDq0(path);
      case 22: return new RavBGDrgb(path);
      case 25: return new RavBGDtrp(fio);
      case 27: return new RavBGDjpgIntel(bytes, count, path);
      case 31: return new RavBGDtiffv34(path);
      default: return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
}

void RavBGAddDecoderEntries(RavBGDecodeBase* core, int32_t code) {
  if (core == nullptr) return;
  int32_t count = 0;
  // A core that refuses the count adds no rows, so it cannot be found by code either.
  if (core->GetProperty(2, &count, 0, 0, -1) != 0) return;
  std::vector<RavBGDecoderEntry>& entries = Table().entries;
  for (int32_t item = 0; item < count && static_cast<int32_t>(entries.size()) < kMaxEntries; ++item) {
    char text[kRavBGTextBytes] = {};
    // One refused extension is skipped and the core's others are still added.
    if (core->GetProperty(3, text, item, 0, -1) != 0) continue;
    RavBGDecoderEntry entry;
    entry.code = code;
    entry.extension = text;
    entry.usesFileIO = core->UsesFileIO();
    entry.needsFileImage = core->NeedsFileImage();
    entry.enabled = 1;
    entries.push_back(std::move(entry));
  }
}

bool RavBGBuildDecoderTable() {
  DecoderTable& table = Table();
  // The catch inside the lambda lets call_once finish normally even after a failure, so the build
  // is not tried again and later calls answer false.
  std::call_once(table.once, [&table] {
    try {
      for (const int32_t code : kTableOrder) {
        // Cores are made here with no path, file or bytes. A new core must therefore survive
        // construction, the name properties, the two flag queries and destruction without any
        // source.
        std::unique_ptr<RavBGDecodeBase> core(RavBGNewDecoder(code, nullptr, nullptr, nullptr, 0));
        RavBGAddDecoderEntries(core.get(), code);
      }
      table.built = true;
    } catch (...) {
      table.entries.clear();
    }
  });
  return table.built;
}

// Swapping with an empty vector gives the memory back, which clear() need not do. Pointers from
// RavBGGetDecoderEntry die here. The once flag stays set, so the table is not filled again and
// later lookups find nothing.
void RavBGFreeDecoderTable() { std::vector<RavBGDecoderEntry>().swap(Table().entries); }

int32_t RavBGGetDecoderCount() {
  // Asking for the count is what triggers the build, so the lookups below need no separate call.
  return RavBGBuildDecoderTable() ? static_cast<int32_t>(Table().entries.size()) : 0;
}

const RavBGDecoderEntry* RavBGGetDecoderEntry(int32_t index) {
  if (index < 0 || index >= RavBGGetDecoderCount()) return nullptr;
  // Points into the table itself; valid until RavBGFreeDecoderTable.
  return &Table().entries[static_cast<size_t>(index)];
}

int32_t RavBGFindDecoderByCode(int32_t code) {
  const int32_t count = RavBGGetDecoderCount();
  for (int32_t i = 0; i < count; ++i) {
    // A code with several extensions answers its first row. That is enough for opening, which
    // needs only the code and the flags, and these come from the same core in each of its rows.
    if (Table().entries[static_cast<size_t>(i)].code == code) return i;
  }
  return -1;
}

int32_t RavBGFindDecoderByExtension(const char* path) {
  try {
    if (path == nullptr) return -1;
    // Only the path is lowered, so the extensions that cores report have to be in lower case to
    // match.
    const std::string lower = RavBFilePath::LowerAscii(path);
    const int32_t count = RavBGGetDecoderCount();
    for (int32_t i = 0; i < count; ++i) {
      const RavBGDecoderEntry& entry = Table().entries[static_cast<size_t>(i)];
      // The length test also keeps the subtraction below from wrapping around for a path shorter
      // than the extension.
      if (entry.enabled == 0 || entry.extension.empty() || lower.size() < entry.extension.size()) continue;
      // Example: "a.BMP" is lowered to "a.bmp", 5 characters; with "bmp" the comparison starts at
      // 5 - 3 = 2 and matches. The first matching row wins, so the table order decides between
      // cores that share an extension.
      if (lower.compare(lower.size() - entry.extension.size(), entry.extension.size(), entry.extension) == 0) {
        return i;
      }
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

// Tries the rows in table order and answers the first whose core recognises the content. Cores
// that keep the base Probe answer 0 and are never chosen this way.
int32_t RavBGProbeDecoders(const char* path) {
  try {
    if (path == nullptr) return -1;
    const int32_t count = RavBGGetDecoderCount();
    for (int32_t i = 0; i < count; ++i) {
      const RavBGDecoderEntry& entry = Table().entries[static_cast<size_t>(i)];
      RavZBGFioMemMap file;
      const bool withFile = entry.usesFileIO != 0 && RavBGDecoderTakesFileObject(entry.code);
      // A file that cannot be mapped rules out only this row; cores that work from the path still
      // get their turn.
      if (withFile && file.Open(path) != 0) continue;
      std::unique_ptr<RavBGDecodeBase> core(RavBGNewDecoder(entry.code, path, withFile ? &file : nullptr, nullptr, 0));
      const uint8_t found = core != nullptr ? core->Probe() : 0;
      // The core may hold the file object, so it is destroyed while the file still exists.
      core.reset();
      if (found == 1) return i;
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

// The bridge.

RavBGDecodeNoExifDLL::~RavBGDecodeNoExifDLL() {
  // An exception leaving a destructor would end the program.
  try {
    Release();
  } catch (...) {
  }
}

void RavBGDecodeNoExifDLL::Release() {
  // The core may still read through the file object: it goes first.
  delete m_core;
  // Cleared pointers make a second Release harmless; the failure paths, Close and the destructor
  // all depend on that.
  m_core = nullptr;
  // m_file is set only by OpenPath. A file object given to OpenFio is not stored here and so is
  // neither closed nor deleted.
  if (m_file != nullptr) {
    m_file->Close();
    delete m_file;
    m_file = nullptr;
  }
}

template <class F>
int32_t RavBGDecodeNoExifDLL::Forward(int32_t withoutCore, F&& f) {
  // The caller picks the answer for a missing core: 1004 for operations that report a status, 0
  // for counts, sizes and yes/no questions.
  if (m_core == nullptr) return withoutCore;
  return RavBGGuard(kException, std::forward<F>(f));
}

// A code other than 0 is binding: if no row has it, the answer is 1011 with no try by extension.
// Code 0 tries the extension first because that needs no file access, and probes only when no
// extension fits.
int32_t RavBGDecodeNoExifDLL::OpenPath(const char* path, int32_t code) {
  if (path == nullptr) return kBadArgument;
  if (!RavBGBuildDecoderTable()) return -1;
  try {
    // An open core is left untouched. One that exists without being open is dropped by the Release
    // that follows.
    if (m_core != nullptr && m_core->IsOpen() != 0) return kAlreadyOpen;
    Release();
    int32_t index = -1;
    if (code != 0) {
      index = RavBGFindDecoderByCode(code);
    } else {
      index = RavBGFindDecoderByExtension(path);
      if (index < 0) index = RavBGProbeDecoders(path);
    }
    if (index < 0) return kNoCore;
    const RavBGDecoderEntry entry = *RavBGGetDecoderEntry(index);
    const void* bytes = nullptr;
    uint32_t count = 0;
    // The file is mapped only for cores that read through the file object or need the whole image
    // in memory; the others open the path themselves.
    if (entry.needsFileImage != 0 || (entry.usesFileIO != 0 && RavBGDecoderTakesFileObject(entry.code))) {
      m_file = new RavZBGFioMemMap;
      if (m_file->Open(path) != 0) {
        Release();
        return kIoFailed;
      }
      if (entry.needsFileImage != 0) {
        count = m_file->GetSize();
        // The core gets a pointer to the file object's bytes, not a copy, so m_file has to stay
        // open as long as the core lives.
        if (m_file->Seek(0, 0) != 0 || m_file->Read(nullptr, count, &bytes) != count) {
          Release();
          return kIoFailed;
        }
      }
    }
    m_core = RavBGNewDecoder(entry.code, path, m_file, bytes, count);
    if (m_core == nullptr) {
      Release();
      return -1;
    }
    const int32_t status = m_core->Open();
    // Releasing here means that a core held by the bridge has been opened with success; the core's
    // own status still reaches the caller.
    if (status != 0) Release();
    return status;
  } catch (...) {
    Release();
    return kException;
  }
}

// The caller keeps ownership of the file object and must keep it alive until Close or the bridge's
// destruction, because the core goes on reading through it.
int32_t RavBGDecodeNoExifDLL::OpenFio(RavZBGFioBase* fio, int32_t code) {
  if (fio == nullptr) return kBadArgument;
  if (!RavBGBuildDecoderTable()) return -1;
  try {
    if (m_core != nullptr && m_core->IsOpen() != 0) return kAlreadyOpen;
    Release();
    // There is no path to take an extension from, so the code must be given. This test follows
    // Release, so a core that is not open is dropped even when the call is refused.
    if (code == 0) return kBadArgument;
    const int32_t index = RavBGFindDecoderByCode(code);
    if (index < 0) return kNoCore;
    // Path-based cores open their own files.
    if (RavBGGetDecoderEntry(index)->usesFileIO == 0 || !RavBGDecoderTakesFileObject(code)) return kBadArgument;
    m_core = RavBGNewDecoder(code, nullptr, fio, nullptr, 0);
    if (m_core == nullptr) return -1;
    const int32_t status = m_core->Open();
    if (status != 0) Release();
    return status;
  } catch (...) {
    Release();
    return kException;
  }
}

int32_t RavBGDecodeNoExifDLL::Close() {
  if (m_core == nullptr) {
    // Also drops a file that might be held without a core.
    Release();
    return kNotOpen;
  }
  // The core's status is kept while core and file are released, so the bridge is empty afterwards
  // even if the core's Close failed or threw.
  const int32_t status = RavBGGuard(kException, [&] { return m_core->Close(); });
  try {
    Release();
  } catch (...) {
    return kException;
  }
  return status;
}

uint8_t RavBGDecodeNoExifDLL::IsOpen() {
  return static_cast<uint8_t>(Forward(0, [&]() -> int32_t { return m_core->IsOpen(); }));
}

uint8_t RavBGDecodeNoExifDLL::Probe() {
  return static_cast<uint8_t>(Forward(0, [&]() -> int32_t { return m_core->Probe(); }));
}

int32_t RavBGDecodeNoExifDLL::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                           int32_t* format, int32_t image, int32_t resolution) {
  return Forward(kNotOpen, [&] { return m_core->GetImageInfo(width, height, rowBytes, bits, format, image, resolution); });
}

int32_t RavBGDecodeNoExifDLL::GetProperty(int32_t property, void* out, int32_t item, int32_t image,
                                          int32_t resolution) {
  return Forward(kNotOpen, [&] { return m_core->GetProperty(property, out, item, image, resolution); });
}

// Must succeed before ReadLine; EndLines finishes the pass. The bridge keeps no reading state of
// its own, so this order is enforced by the core's checks.
int32_t RavBGDecodeNoExifDLL::BeginLines(int32_t image, int32_t resolution) {
  return Forward(kNotOpen, [&] { return m_core->BeginLines(image, resolution); });
}

int32_t RavBGDecodeNoExifDLL::EndLines() {
  return Forward(kNotOpen, [&] { return m_core->EndLines(); });
}

uint8_t RavBGDecodeNoExifDLL::IsReading() {
  return static_cast<uint8_t>(Forward(0, [&]() -> int32_t { return m_core->IsReading(); }));
}

int32_t RavBGDecodeNoExifDLL::ReadLine(void* destination) {
  return Forward(kNotOpen, [&] { return m_core->ReadLine(destination); });
}

int32_t RavBGDecodeNoExifDLL::GetCurrentLine() {
  return Forward(0, [&] { return m_core->GetCurrentLine(); });
}

int32_t RavBGDecodeNoExifDLL::GetImageCount() {
  // Without a core the counts are 0 rather than 1004, so a caller looping over images or palette
  // entries does nothing.
  return Forward(0, [&] { return m_core->GetImageCount(); });
}

int32_t RavBGDecodeNoExifDLL::GetResolutionCount(int32_t image) {
  return Forward(0, [&] { return m_core->GetResolutionCount(image); });
}

int32_t RavBGDecodeNoExifDLL::GetHeaderSize(int32_t image, int32_t resolution) {
  return Forward(0, [&] { return m_core->GetHeaderSize(image, resolution); });
}

int32_t RavBGDecodeNoExifDLL::GetBitmapInfo(void* destination, int32_t image, int32_t resolution) {
  return Forward(kNotOpen, [&] { return m_core->GetBitmapInfo(destination, image, resolution); });
}

int32_t RavBGDecodeNoExifDLL::GetPaletteCount(int32_t image, int32_t resolution) {
  return Forward(0, [&] { return m_core->GetPaletteCount(image, resolution); });
}

int32_t RavBGDecodeNoExifDLL::GetPalette(void* destination, int32_t image, int32_t resolution) {
  return Forward(kNotOpen, [&] { return m_core->GetPalette(destination, image, resolution); });
}

uint8_t RavBGDecodeNoExifDLL::HasPalette(int32_t image, int32_t resolution) {
  return static_cast<uint8_t>(Forward(0, [&]() -> int32_t { return m_core->HasPalette(image, resolution); }));
}

int32_t RavBGDecodeNoExifDLL::SeekLine(int32_t line) {
  return Forward(kNotOpen, [&] { return m_core->SeekLine(line); });
}

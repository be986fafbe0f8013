#include "RavBG3/RavBGEncodeNoExifDLL.h"

#include <memory>
#include <mutex>
#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBGDgif.h"
#include "RavBG3/RavBGQ0Rgb.h"
#include "RavBG3/RavBGEbmp.h"
#include "RavBG3/RavBGEjpgJFXX.h"
#include "RavBG3/RavBGEjpgv6.h"
#include "RavBG3/RavBGEpng.h"
#include "RavBG3/RavBGEpsd.h"
#include "RavBG3/RavBGEtiffv34.h"

using namespace RavBGStatus;

namespace {

constexpr int32_t kMaxEncoderEntries = 50;
constexpr int32_t kEncoderTableOrder[] = {1, 3, 5, 7, 9, 10, 11, 12, 13};

struct EncoderTable {
  std::once_flag once;
  bool built = false;
  std::vector<RavBGEncoderEntry> entries;
};

EncoderTable& EncoderTableOf() {
  static EncoderTable table;
  return table;
}

bool TakesFileObject(int32_t code) { return code == 1 || code == 3 || code == 5 || code == 7 || code == 13; }

}  // namespace

RavBGEncodeBase* RavBGNewEncoder(int32_t code, RavZBGFioBase* fio, const char* path) {
  try {
    const bool fileObject = TakesFileObject(code);
    if (fileObject ? fio == nullptr : path == nullptr) return nullptr;
    switch (code) {
      case 1: return new RavBGEbmp(fio);
      case 3: return new RavBGEgif(fio);
      case 5: return new RavBGEjpgv6(fio);
      case 13: return new RavBGEjpgJFXX(fio);
      case 7: return new RavBGEtiffv34(fio);
      case 9: return new RavBGErgb(path);
      case 10: return new RavBGEq0(path);
      case 11: return new RavBGEpng(path);
      case 12: return new RavBGEpsd(path);
      default: return nullptr;
    }
  } catch (...) {
    return nullptr;
  }
}

bool RavBGBuildEncoderTable() {
  EncoderTable& table = EncoderTableOf();
  std::call_once(table.once, [&table] {
    try {
      // A stand-in file object and path let every class be made; nothing is
      // opened.
      RavZBGFio none;
      for (const int32_t code : kEncoderTableOrder) {
        std::unique_ptr<RavBGEncodeBase> core(RavBGNewEncoder(code, &none, ""));
        int32_t count = 0;
        if (core == nullptr || core->GetProperty(2, &count, 0, 0, -1) != 0) continue;
        for (int32_t i = 0; i < count && static_cast<int32_t>(table.entries.size()) < kMaxEncoderEntries; ++i) {
          char text[kRavBGTextBytes] = {};
          if (core->GetProperty(3, text, i, 0, -1) != 0) continue;
          table.entries.push_back({code, text, core->UsesFileIO(), core->SelectableByExtension()});
        }
      }
      table.built = true;
    } catch (...) {
      table.entries.clear();
    }
  });
  return table.built;
}

int32_t RavBGGetEncoderCount() {
  return RavBGBuildEncoderTable() ? static_cast<int32_t>(EncoderTableOf().entries.size()) : 0;
}

const RavBGEncoderEntry* RavBGGetEncoderEntry(int32_t index) {
  if (index < 0 || index >= RavBGGetEncoderCount()) return nullptr;
  return &EncoderTableOf().entries[static_cast<size_t>(index)];
}

int32_t RavBGFindEncoderByCode(int32_t code) {
  const int32_t count = RavBGGetEncoderCount();
  for (int32_t i = 0; i < count; ++i) {
    if (EncoderTableOf().entries[static_cast<size_t>(i)].code == code) return i;
  }
  return -1;
}

int32_t RavBGFindEncoderByExtension(const char* path) {
  try {
    if (path == nullptr) return -1;
    const std::string lower = RavBFilePath::LowerAscii(path);
    const int32_t count = RavBGGetEncoderCount();
    for (int32_t i = 0; i < count; ++i) {
      const RavBGEncoderEntry& entry = EncoderTableOf().entries[static_cast<size_t>(i)];
      if (entry.selectableByExtension == 0 || entry.extension.empty() || lower.size() < entry.extension.size()) {
        continue;
      }
      if (lower.compare(lower.size() - entry.extension.size(), entry.extension.size(), entry.extension) == 0) {
        return i;
      }
    }
    return -1;
  } catch (...) {
    return -1;
  }
}

// The bridge.

RavBGEncodeNoExifDLL::RavBGEncodeNoExifDLL(bool buildTable) {
  if (buildTable) RavBGBuildEncoderTable();
}

RavBGEncodeNoExifDLL::~RavBGEncodeNoExifDLL() {
  try {
    Release();
  } catch (...) {
  }
}

void RavBGEncodeNoExifDLL::Release() {
  delete m_core;
  m_core = nullptr;
  if (m_ownedFio != nullptr) {
    m_ownedFio->Close();
    delete m_ownedFio;
    m_ownedFio = nullptr;
  }
  m_fio = nullptr;
}

int32_t RavBGEncodeNoExifDLL::StartCore(int32_t code, const char* path, int32_t mode) {
  m_core = RavBGNewEncoder(code, m_fio, path);
  if (m_core == nullptr) return -1;
  m_core->SetProperty(14, nullptr, m_jpegFlavour, 0, -1);
  m_core->SetProperty(16, nullptr, m_tiffFlavour, 0, -1);
  return m_core->Open(mode);
}

int32_t RavBGEncodeNoExifDLL::OpenPath(const char* path, int32_t mode, int32_t code) {
  if (path == nullptr) return kBadArgument;
  if (!RavBGBuildEncoderTable()) return -1;
  try {
    if (m_core != nullptr && m_core->IsOpen() != 0) return kAlreadyOpen;
    Release();
    const int32_t index = code != 0 ? RavBGFindEncoderByCode(code) : RavBGFindEncoderByExtension(path);
    if (index < 0) return kNoCore;
    const RavBGEncoderEntry entry = *RavBGGetEncoderEntry(index);
    if (entry.usesFileIO != 0) {
      m_ownedFio = new RavZBGFio;
      const int32_t status = m_ownedFio->OpenWrite(path);
      if (status != 0) {
        Release();
        return status;
      }
      m_fio = m_ownedFio;
    }
    const int32_t status = StartCore(entry.code, path, mode);
    if (status != 0) Release();
    return status;
  } catch (...) {
    Release();
    return kException;
  }
}

int32_t RavBGEncodeNoExifDLL::OpenFio(RavZBGFioBase* fio, int32_t mode, int32_t code) {
  if (!RavBGBuildEncoderTable()) return -1;
  try {
    if (m_core != nullptr && m_core->IsOpen() != 0) return kAlreadyOpen;
    Release();
    const int32_t index = RavBGFindEncoderByCode(code);
    if (index < 0 || RavBGGetEncoderEntry(index)->usesFileIO == 0) return kNoCore;
    m_fio = fio;
    const int32_t status = StartCore(code, nullptr, mode);
    if (status != 0) Release();
    return status;
  } catch (...) {
    Release();
    return -1;
  }
}

int32_t RavBGEncodeNoExifDLL::Close() {
  const int32_t status = m_core != nullptr ? RavBGGuard(kException, [&] { return m_core->Close(); }) : -1;
  try {
    Release();
  } catch (...) {
    return kException;
  }
  return status;
}

template <class F>
int32_t RavBGEncodeNoExifDLL::Forward(F&& f) {
  if (m_core == nullptr) return -1;
  return RavBGGuard(kException, std::forward<F>(f));
}

int32_t RavBGEncodeNoExifDLL::SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) {
  return Forward([&] { return m_core->SetImage(width, height, bits, image); });
}

int32_t RavBGEncodeNoExifDLL::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                           int32_t* format, int32_t image, int32_t selector) {
  return Forward([&] { return m_core->GetImageInfo(width, height, rowBytes, bits, format, image, selector); });
}

int32_t RavBGEncodeNoExifDLL::SetProperty(int32_t type, const void* record, int32_t value, int32_t image,
                                          int32_t selector) {
  if (type == 14) {
    if (value != 5 && value != 13) return kBadArgument;
    m_jpegFlavour = value;
    return 0;
  }
  if (type == 16) {
    if (value != 7) return kBadArgument;
    m_tiffFlavour = value;
    return 0;
  }
  return Forward([&] { return m_core->SetProperty(type, record, value, image, selector); });
}

int32_t RavBGEncodeNoExifDLL::GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) {
  return Forward([&] { return m_core->GetProperty(type, out, which, image, selector); });
}

int32_t RavBGEncodeNoExifDLL::WriteLine(const void* row) {
  return Forward([&] { return m_core->WriteLine(row); });
}

int32_t RavBGEncodeNoExifDLL::WriteLines(int32_t count, int32_t* written, const void* rows) {
  int32_t height = 0;
  GetImageInfo(nullptr, &height, nullptr, nullptr, nullptr, 0, -1);
  const auto* bytes = static_cast<const uint8_t*>(rows);
  const int64_t lineBytes = GetLineBytes();
  for (int32_t i = 0; i < count; ++i) {
    if (height >= 0 && GetLinesWritten() >= height) return -1;
    const int32_t status = WriteLine(bytes != nullptr ? bytes + i * lineBytes : nullptr);
    if (status != 0) return status;
  }
  if (written != nullptr) *written = count;
  return 0;
}

int32_t RavBGEncodeNoExifDLL::GetLineBytes() {
  return Forward([&] { return m_core->GetLineBytes(); });
}

int32_t RavBGEncodeNoExifDLL::WriteHeader(int32_t image) {
  return Forward([&] { return m_core->WriteHeader(image); });
}

int32_t RavBGEncodeNoExifDLL::Finish() {
  return Forward([&] { return m_core->Finish(); });
}

uint8_t RavBGEncodeNoExifDLL::IsOpen() {
  return m_core != nullptr ? static_cast<uint8_t>(RavBGGuard(0, [&]() -> int32_t { return m_core->IsOpen(); })) : 0;
}

int32_t RavBGEncodeNoExifDLL::GetLinesWritten() {
  return m_core != nullptr ? RavBGGuard(0, [&] { return m_core->GetLinesWritten(); }) : 0;
}

int32_t RavBGEncodeNoExifDLL::SetBitmapInfo(const void* info, int32_t size, int32_t image) {
  return Forward([&] { return m_core->SetBitmapInfo(info, size, image); });
}

int32_t RavBGEncodeNoExifDLL::SetQuality(int32_t quality) {
  return Forward([&] { return m_core->SetQuality(quality); });
}

int32_t RavBGEncodeNoExifDLL::SetProgressive(int32_t flag) {
  return Forward([&] { return m_core->SetProperty(11, nullptr, flag & 0xFF, 0, -1); });
}

#include "RavBG3/RavBGEjpgJFXX.h"

#include <cstring>

RavBGEjpgJFXX::RavBGEjpgJFXX(RavZBGFioBase* fio)
    : m_destination(std::make_unique<RavBGEjpgJFXXStorage>(fio)),
      m_writer(std::make_unique<RavB_EjpgJFXX>(m_destination.get())) {}

// Destroying the writer frees its working objects without writing.
RavBGEjpgJFXX::~RavBGEjpgJFXX() = default;

int32_t RavBGEjpgJFXX::Open(int32_t) { return RavBGGuard(-1, [&] { return m_writer->Open(); }); }

int32_t RavBGEjpgJFXX::SetImage(int32_t width, int32_t height, int32_t bits, int32_t) {
  return m_writer->SetImage(width, height, bits, 0);
}

int32_t RavBGEjpgJFXX::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                    int32_t* format, int32_t, int32_t) {
  return m_writer->GetImageInfo(width, height, rowBytes, bits, format);
}

int32_t RavBGEjpgJFXX::GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t) {
  if (image != 0) return -1;
  static const char* const kExtensions[] = {"jpg", "jpeg"};
  static const char* const kFilters[] = {"JPEG [*.jpg]", "JPEG [*.jpeg]"};
  const bool item = which == 0 || which == 1;
  switch (type) {
    case 2: {
      if (out == nullptr) return -1;
      const int32_t count = 2;
      std::memcpy(out, &count, 4);
      return 0;
    }
    case 3: return item && RavBGCopyText(out, kExtensions[which]) == 0 ? 0 : -1;
    case 4: return item && RavBGCopyText(out, kFilters[which]) == 0 ? 0 : -1;
    case 5: return 0;
    default: return -1;
  }
}

int32_t RavBGEjpgJFXX::WriteHeader(int32_t) {
  return RavBGGuard(-1, [&] { return m_writer->WriteHeader(); });
}

#include "RavBG3/RavBGEjpgJFXX.h"

#include "RavBG3/RavBGEjpgv6.h"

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
  // The resolution is the writer's own; asking for it succeeds.
  return type == 5 ? 0 : RavBGEjpgAnswerNames(type, out, which);
}

int32_t RavBGEjpgJFXX::WriteHeader(int32_t) {
  return RavBGGuard(-1, [&] { return m_writer->WriteHeader(); });
}

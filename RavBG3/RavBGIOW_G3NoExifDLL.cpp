/*
 * Turns the steps of the codec writer base into calls on one encoding bridge that is built anew at
 * each open. Both open calls run NewBridge first, because it also proves that Mode() is not null
 * before OpenPath or OpenOver reads its code. While no bridge exists, the Codec calls with a
 * result answer -1; a failed open or close is narrowed to -1.
 */
#include "RavBG3/RavBGIOW_G3NoExifDLL.h"

namespace {

const RavBGIOWCodecMode kG3NoExifModes[] = {
    {"jpg", "JPEG [*.jpg]", 16, 5},
    {"jpeg", "JPEG [*.jpeg]", 16, 5},
    {"tif", "Tag Image Format[*.tif]", 20, 7},
    {"png", "Portable Network Graphics[*.png]", 20, 11},
    {"q0", "Q0[*.q0]", 16, 10},
    {"rgb", "RGB[*.rgb]", 16, 9},
    {"psd", "PSD[*psd]", 48, 12},
};

}  // namespace

RavBGIOW_G3NoExifDLL::RavBGIOW_G3NoExifDLL(int32_t mode) : RavBGIOWCodecWriter(kG3NoExifModes, 7, mode) {}

RavBGIOW_G3NoExifDLL::~RavBGIOW_G3NoExifDLL() {
  // The core may write through the adaptor: it goes first.
  m_bridge.reset();
  m_adaptor.reset();
}

bool RavBGIOW_G3NoExifDLL::NewBridge() {
  // The old bridge goes first, while the adaptor it may write through still exists; OpenOver
  // replaces that adaptor only later.
  m_bridge.reset();
  m_bridge = std::make_unique<RavBGEncodeNoExifDLL>(true);
  return Mode() != nullptr;
}

int16_t RavBGIOW_G3NoExifDLL::OpenOver(RavBMWrite* writer) {
  if (writer == nullptr) return -1;
  m_adaptor = std::make_unique<RavBWriteBGFio>(writer);
  return m_bridge->OpenFio(m_adaptor.get(), 1, Mode()->code) == 0 ? 0 : -1;
}

int16_t RavBGIOW_G3NoExifDLL::OpenFile(const RavBFilePath* path, void*, void*) {
  try {
    if (!NewBridge()) return -1;
    // A null path is no error: the output then goes to the device writer, and OpenOver answers -1
    // when that is null as well.
    if (path != nullptr) {
      m_ownPath.Assign(*path);
      return m_bridge->OpenPath(m_ownPath.GetFullPath(), 1, Mode()->code) == 0 ? 0 : -1;
    }
    return OpenOver(GetDeviceWriter());
  } catch (...) {
    return -1;
  }
}

int16_t RavBGIOW_G3NoExifDLL::OpenDevice(RavBMWrite* writer) {
  try {
    if (!NewBridge()) return -1;
    return OpenOver(writer);
  } catch (...) {
    return -1;
  }
}

int16_t RavBGIOW_G3NoExifDLL::CloseFile() {
  // Closing before an open counts as success. The bridge object stays after its Close until the
  // next open or the destructor.
  if (m_bridge == nullptr) return 0;
  return m_bridge->Close() == 0 ? 0 : -1;
}

int32_t RavBGIOW_G3NoExifDLL::CodecSetBitmapInfo(const void* info, int32_t size) {
  return m_bridge != nullptr ? m_bridge->SetBitmapInfo(info, size, 0) : -1;
}

int32_t RavBGIOW_G3NoExifDLL::CodecWriteLine(const void* row) {
  return m_bridge != nullptr ? m_bridge->WriteLine(row) : -1;
}

int32_t RavBGIOW_G3NoExifDLL::CodecWriteHeader() { return m_bridge != nullptr ? m_bridge->WriteHeader(0) : -1; }

int32_t RavBGIOW_G3NoExifDLL::CodecFinish() { return m_bridge != nullptr ? m_bridge->Finish() : -1; }

int32_t RavBGIOW_G3NoExifDLL::CodecGetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes) {
  return m_bridge != nullptr ? m_bridge->GetImageInfo(width, height, rowBytes, nullptr, nullptr, 0, -1) : -1;
}

void RavBGIOW_G3NoExifDLL::CodecSetJpegOptions(bool progressive, int32_t quality) {
  if (m_bridge == nullptr) return;
  m_bridge->SetProgressive(progressive ? 1 : 0);
  m_bridge->SetQuality(quality);
}

/*
 * Drives the JPEG encoder core over one of two outputs: a file object made in OpenFile or a device
 * adaptor made in OpenDevice. Each open releases the old core and output before it makes the new
 * ones, so at most one output exists at a time. StartCore then opens the core, the Codec calls
 * pass the header and rows on to it, and CloseFile ends the core and lets everything go.
 */
#include "RavBG3/RavBGIOW_G3_JPGNoExifDLL.h"

#include "RavBG3/RavBGEncodeNoExifDLL.h"

namespace {

constexpr int32_t kJpegCore = 5;

const RavBGIOWCodecMode kJpgNoExifModes[] = {
    {"jpg", "JPEG [*.jpg]", 16, kJpegCore},
    {"jpeg", "JPEG [*.jpeg]", 16, kJpegCore},
    {"jfif", "JPEG [*.jfif]", 16, kJpegCore},
    {"jpe", "JPEG [*.jpe]", 16, kJpegCore},
};

}  // namespace

uint32_t RavBGIOW_G3_JPGNoExifDLL_FIO::Read(void* dst, uint32_t n, const void** out) {
  if (m_writer == nullptr) return 0;
  int32_t got = 0;
  // ReadBlock takes a signed count, so a larger request is cut to 0x7FFFFFFF and the caller gets a
  // short read.
  const uint8_t* block = m_writer->ReadBlock(n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n), &got, dst);
  if (block == nullptr) return 0;
  if (out != nullptr) *out = block;
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

int32_t RavBGIOW_G3_JPGNoExifDLL_FIO::Seek(int32_t offset, int32_t origin) {
  // Tested before the writer, so an origin outside 0 to 2 answers 0 even without a device.
  if (origin < 0 || origin > 2) return 0;
  if (m_writer == nullptr) return -1;
  return m_writer->Seek(offset, RavBDeviceSeekOrigin(origin));
}

// The 4 is the number of rows in the mode table and must change with it.
RavBGIOW_G3_JPGNoExifDLL::RavBGIOW_G3_JPGNoExifDLL(int32_t mode) : RavBGIOWCodecWriter(kJpgNoExifModes, 4, mode) {}

RavBGIOW_G3_JPGNoExifDLL::~RavBGIOW_G3_JPGNoExifDLL() { Release(); }

void RavBGIOW_G3_JPGNoExifDLL::Release() {
  // The core first: it writes through the file object or the adaptor.
  m_core.reset();
  if (m_file != nullptr) m_file->Close();
  m_file.reset();
  m_adaptor.reset();
}

int16_t RavBGIOW_G3_JPGNoExifDLL::StartCore() {
  if (m_core != nullptr && m_core->Open(1) == 0) return 0;
  // A core that refused is not kept.
  Release();
  return -1;
}

int16_t RavBGIOW_G3_JPGNoExifDLL::OpenFile(const RavBFilePath* path, void*, void*) {
  try {
    // Refused before Release, so a null path leaves an output that is already open untouched;
    // OpenDevice releases first even for a null writer.
    if (path == nullptr) return -1;
    m_ownPath.Assign(*path);
    Release();
    m_file = std::make_unique<RavZBGFio>();
    if (m_file->OpenWrite(m_ownPath.GetFullPath()) != 0) return -1;
    m_core.reset(RavBGNewEncoder(kJpegCore, m_file.get(), nullptr));
    return StartCore();
  } catch (...) {
    return -1;
  }
}

int16_t RavBGIOW_G3_JPGNoExifDLL::OpenDevice(RavBMWrite* writer) {
  try {
    Release();
    if (writer == nullptr) return -1;
    m_adaptor = std::make_unique<RavBGIOW_G3_JPGNoExifDLL_FIO>(writer);
    m_core.reset(RavBGNewEncoder(kJpegCore, m_adaptor.get(), nullptr));
    return StartCore();
  } catch (...) {
    return -1;
  }
}

int16_t RavBGIOW_G3_JPGNoExifDLL::CloseFile() {
  // The status is taken before Release destroys the core. A second close finds no core and answers
  // 0.
  const int32_t status = m_core != nullptr ? m_core->Close() : 0;
  Release();
  return status == 0 ? 0 : -1;
}

int32_t RavBGIOW_G3_JPGNoExifDLL::CodecSetBitmapInfo(const void* info, int32_t size) {
  return m_core != nullptr ? m_core->SetBitmapInfo(info, size, 0) : -1;
}

int32_t RavBGIOW_G3_JPGNoExifDLL::CodecWriteLine(const void* row) {
  return m_core != nullptr ? m_core->WriteLine(row) : -1;
}

int32_t RavBGIOW_G3_JPGNoExifDLL::CodecWriteHeader() { return m_core != nullptr ? m_core->WriteHeader(0) : -1; }

int32_t RavBGIOW_G3_JPGNoExifDLL::CodecFinish() { return m_core != nullptr ? m_core->Finish() : -1; }

int32_t RavBGIOW_G3_JPGNoExifDLL::CodecGetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes) {
  return m_core != nullptr ? m_core->GetImageInfo(width, height, rowBytes, nullptr, nullptr, 0, -1) : -1;
}

void RavBGIOW_G3_JPGNoExifDLL::CodecSetJpegOptions(bool progressive, int32_t quality) {
  // Options set before an open are dropped, not kept for the next core.
  if (m_core == nullptr) return;
  m_core->SetProperty(11, nullptr, progressive ? 1 : 0, 0, -1);
  m_core->SetQuality(quality);
}

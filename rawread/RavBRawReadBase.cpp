/*
 * Ties a reader to a storage and gives it checked seeks and reads, next to refusing defaults for
 * the calls a family overrides. An open starts with BeginOpen, which attaches the storage and
 * notes its position; seeks from the start then count from there, so a raw file may lie inside a
 * larger one. Release puts the storage back at that position. The unpackers at the end hold no
 * state.
 */
#include "rawread/RavBRawReadBase.h"

#include <cstring>

RavBRawReadBase::~RavBRawReadBase() { Release(); }

int16_t RavBRawReadBase::Open(RavZStorage* /*storage*/, int32_t* /*width*/, int32_t* /*height*/,
                              const RavZRect* /*crop*/, int32_t* /*originX*/, int32_t* /*originY*/) {
  return -1;
}

int16_t RavBRawReadBase::Close() { return -1; }

uint16_t* RavBRawReadBase::ReadLine() { return nullptr; }

// A count of zero or less reads nothing and succeeds. ReadLine is virtual, so the family's own
// reading does the skipping.
int16_t RavBRawReadBase::SkipLines(int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!ReadLine()) return -1;
  return 0;
}

int16_t RavBRawReadBase::GetSize(int32_t* /*width*/, int32_t* /*height*/) { return -1; }

int16_t RavBRawReadBase::GetOutputSize(int32_t* /*width*/, int32_t* /*height*/) { return -1; }

int32_t RavBRawReadBase::GetReaderCode() { return -1; }

int16_t RavBRawReadBase::GetDevelopSettings(RavFDevelopParam* /*out*/, const RavBRawReadParam* /*param*/,
                                            int32_t* /*profileSlot*/) {
  return -1;
}

void RavBRawReadBase::Attach(RavZStorage* storage) {
  // Releasing comes before the position is read: attaching the same storage again first rewinds
  // it, and so keeps its old base.
  Release();
  if (!storage) return;
  const LONG position = storage->GetPosition();
  m_storage = storage;
  m_basePosition = position < 0 ? 0 : position;
}

void RavBRawReadBase::Release() {
  if (!m_storage) return;
  m_storage->Seek(m_basePosition, RAVZ_SEEK_SET);
  m_storage = nullptr;
}

int16_t RavBRawReadBase::Seek(int64_t offset, LONG origin) {
  if (!m_storage) return kRavBRawReadNoStorage;
  // The base is added before the range check, so that the check sees the real position.
  if (origin == RAVZ_SEEK_SET) offset += m_basePosition;
  // A position the storage cannot hold is refused here, before a 32-bit
  // storage call could wrap it.
  if ((origin == RAVZ_SEEK_SET && offset < 0) || offset > RAVZ_STG_MAX || offset < -RAVZ_STG_MAX) return -1;
  return m_storage->Seek(static_cast<LONG>(offset), origin);
}

int16_t RavBRawReadBase::Read(void* buffer, LONG count, LONG* countRead) {
  if (!m_storage) return kRavBRawReadNoStorage;
  LONG n = count;
  const int16_t st = m_storage->Read(buffer, n);
  if (countRead) *countRead = n;
  return st;
}

int16_t RavBRawReadBase::ReadFully(void* buffer, int64_t count) {
  if (count < 0 || count > RAVZ_STG_MAX) return -1;
  LONG got = 0;
  const int16_t st = Read(buffer, static_cast<LONG>(count), &got);
  if (st != 0) return st;
  // A short read can come with status 0, so the count is compared too.
  return got == count ? int16_t{0} : int16_t{-1};
}

void RavBRawReadBase::BeginOpen(RavZStorage* storage, int32_t* originX, int32_t* originY) {
  if (originX) *originX = 0;
  if (originY) *originY = 0;
  // Closing must come before Attach, since a family's Close releases whatever storage is held.
  if (IsOpen()) Close();
  Attach(storage);
}

void RavBRawReadUnpack12(const uint8_t* in, uint16_t* out, int32_t n) {
  int32_t k = 0;
  for (; k + 1 < n; k += 2, in += 3) {
    // Bytes 0x12 0x34 0x56 give 0x123 and 0x456.
    out[k] = static_cast<uint16_t>(in[0] << 4 | in[1] >> 4);
    out[k + 1] = static_cast<uint16_t>((in[1] & 15) << 8 | in[2]);
  }
  // An odd last sample touches two bytes, not three: n = 3 reads 5 bytes in all.
  if (k < n) out[k] = static_cast<uint16_t>(in[0] << 4 | in[1] >> 4);
}

void RavBRawReadUnpack16BE(const uint8_t* in, uint16_t* out, int32_t n) {
  for (int32_t k = 0; k < n; ++k, in += 2) out[k] = static_cast<uint16_t>(in[0] << 8 | in[1]);
}

void RavBRawReadUnpack16LE(const uint8_t* in, uint16_t* out, int32_t n) {
  for (int32_t k = 0; k < n; ++k, in += 2) out[k] = static_cast<uint16_t>(in[1] << 8 | in[0]);
}

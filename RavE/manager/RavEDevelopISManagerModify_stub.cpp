// The chain's entry until the chain builder exists: GetLastServer makes the
// chain current through Modify, whose stand-in makes the input the chain's
// last stage, so that the develop entry points render the input's samples.
#include "RavE/manager/RavEDevelopISManager.h"

namespace {
constexpr int32_t kLineModify = 5512;
constexpr int32_t kLineGetLastServer = 10355;
}  // namespace

int16_t RavEDevelopISManager::GetLastServer(RavEImageHolder* out, int32_t fullSize, uint8_t retouch) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineGetLastServer, kRavEDevelopISManagerLockFile);
  if (retouch != m_lastServerOption) {
    m_lastServerOption = retouch;
    m_dirty = 1;
  }
  const RavBRawReadParam param(m_developParam);
  int16_t status = Modify(param, fullSize != 0 ? 1 : 0, 0);
  if (status == 0 && out) {
    *out = m_result;
    if (!m_result) status = -1;
  }
  return status;
}

int16_t RavEDevelopISManager::Modify(RavBRawReadParam, uint8_t fullSize, int32_t) { return Modify_stub(fullSize); }

int16_t RavEDevelopISManager::Modify_stub(uint8_t fullSize) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, kLineModify, kRavEDevelopISManagerLockFile);
  RavEDevelopISManagerBlockSemaphore* block = m_blockSemaphore.GetObject();
  if (block) block->Lock(kLineModify, kRavEDevelopISManagerLockFile);
  int16_t status = -1;
  if (m_input) {
    m_result = m_input.GetObject();
    m_dirty = 0;
    m_lastFullSize = fullSize;
    status = 0;
  }
  if (block) block->Unlock();
  return status;
}

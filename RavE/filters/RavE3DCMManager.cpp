// The keeper of 3-D colour maps and its delayed loading.
#include "RavE/filters/RavE3DCMManager.h"

#include <new>

#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZStorageFile.h"
#include "RavZ/foundation/RavZString.h"

namespace {

constexpr const char* kRavE3DCMManagerLockLabel = ".\\RavE3DCMManager.cpp";

// A map without a table counts as id 0, so Append keeps at most one such map and a lookup of id 0
// can return it.
int32_t MapId(const RavZColor3DMapping* mapping) {
  const RavZColor3DLut* table = mapping ? mapping->GetTable() : nullptr;
  return table ? table->m_tableId : 0;
}

}  // namespace

int16_t RavE3DCMManager::Find(RavZObjContainer<RavZColor3DMapping>* out, int32_t id, int32_t* slot) {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavE3DCMManagerLockLabel);
  int16_t st = -1;
  // There is no break after a match, so out and slot are overwritten together and describe the
  // same map.
  for (int32_t i = 0; i < m_count; ++i) {
    if (MapId(m_slots[i].GetObject()) != id) continue;
    if (out) *out = m_slots[i];
    if (slot) *slot = i;
    st = 0;
  }
  return st;
}

int16_t RavE3DCMManager::Append(RavZObjContainer<RavZColor3DMapping> mapping) {
  if (!mapping.GetObject()) return -1;
  // AppendDelay already holds m_lock when LoadDelayed arrives here, so this relies on one thread
  // being able to take the lock twice.
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavE3DCMManagerLockLabel);
  const int32_t id = MapId(mapping.GetObject());
  for (int32_t i = 0; i < m_count; ++i) {
    if (MapId(m_slots[i].GetObject()) == id) {
      m_slots[i] = mapping;
      return 0;
    }
  }
  // Tested after the id search, so a full manager can still replace a map it holds.
  if (m_count >= RAVE_3DCM_SLOTS) return -1;
  m_slots[m_count++] = mapping;
  return 0;
}

int16_t RavE3DCMManager::AddDelayed(const RavYPathSpecA& path) {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavE3DCMManagerLockLabel);
  try {
    m_pending.push_back(path);
  } catch (...) {
    return -1;
  }
  return 0;
}

int16_t RavE3DCMManager::LoadDelayed(const RavYPathSpecA& path) {
  RavZObjContainer<RavZStorage> storage;
  int16_t st = path.OpenStorage(storage);
  if (st != 0) return st;
  auto* file = dynamic_cast<RavZStorageFile*>(storage.GetObject());
  if (!file) return -1;
  st = file->Reopen(1);
  if (st != 0) return st;
  // Past this point failures go into st instead of returning, so the Close below runs on each
  // path.
  RavZObjContainer<RavZColor3DMapping> mapping(new (std::nothrow) RavZColor3DMapping(4095));
  if (!mapping.GetObject() || !mapping->GetTable()) {
    st = -1;
  } else {
    st = mapping->Load(file);
    if (st == 0) st = Append(mapping);
  }
  file->Close();
  return st;
}

int16_t RavE3DCMManager::AppendDelay() {
  RavZSemaphoreXSpinLock guard(&m_lock, __LINE__, kRavE3DCMManagerLockLabel);
  int16_t first = 0;
  std::vector<RavYPathSpecA> pending;
  // Emptying the list before loading means each file is tried once, and a path added during the
  // loop cannot invalidate the iteration.
  pending.swap(m_pending);
  for (const RavYPathSpecA& path : pending) {
    const int16_t st = LoadDelayed(path);
    if (st == 0) continue;
    if (first == 0) first = st;
    RavZString message;
    message.Format("RavE3DCMManager::AppendDelay() : 遅延読み込みに失敗しました。致命的なエラーなので必ず原因を突き止めてください。"
                   "読み込みに失敗したファイル=%s",
                   path.GetPathA());
    RavZDebugAssert(0, kRavE3DCMManagerLockLabel, __LINE__, static_cast<const char*>(message), 0);
  }
  return first;
}

int16_t RavE3DCMManager::Search(RavZObjContainer<RavZColor3DMapping>* out, int32_t id, int32_t* slot) {
  // The status is dropped: one unreadable file must not hide maps that did load.
  AppendDelay();
  return Find(out, id, slot);
}

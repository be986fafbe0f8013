#include "RavZ/tccb/RavZPixelCopyParam.h"

bool RavZPixelCopyParam::IsValid() const {
  if (m_marked != 0) return true;
  if (m_columns <= 0 || m_rows <= 0 || m_cellCount <= 0 || m_recordCount <= 0) return false;
  const RavZPixelCopyFastAccessElm* packed = m_packed.GetObject();
  const RavZPixelCopyAccessTableElm* table = m_table.GetObject();
  return packed && packed->GetData() && table && table->GetData();
}

int16_t RavZPixelCopyParam::Compare(const RavZPixelCopyParam& other) const {
  return (m_key.IsEqual(other.m_key) && m_marked == other.m_marked) ? 0 : -1;
}

int16_t RavZPixelCopyParam::Write_stub(RavZStorage* /*storage*/, RavZProgress* /*progress*/) const { return -1; }

template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsEqual(const RavZObjContainer& other) const {
  const RavZPixelCopyParam* mine = GetObject();
  const RavZPixelCopyParam* theirs = other.GetObject();
  if (!mine || !theirs) return !mine && !theirs;
  return mine->Compare(*theirs) == 0;
}

template <>
bool RavZObjContainer<RavZPixelCopyParam>::IsNotEqual(const RavZObjContainer& other) const {
  return !IsEqual(other);
}

template <>
RavZCacheManKey RavZObjContainer<RavZPixelCopyParam>::GetCacheKey() const {
  RavZCacheManKey key;
  const RavZPixelCopyParam* param = GetObject();
  if (param && param->IsValid()) {
    key.m_first.m_state = param->GetKey().m_first.m_state;
    key.m_second.m_state = param->GetKey().m_second.m_state;
  }
  return key;
}

template <>
int16_t RavZObjContainer<RavZPixelCopyParam>::Write(RavZStorage* storage) const {
  const RavZPixelCopyParam* param = GetObject();
  if (!param) return -1;
  if (!param->IsValid()) return 1;
  return param->Write_stub(storage, nullptr);
}

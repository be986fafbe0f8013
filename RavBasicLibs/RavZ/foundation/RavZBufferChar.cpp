#include "RavZ/foundation/RavZBufferChar.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

// n rounded up to a whole multiple of the granule; -1 when it does not fit.
int32_t RoundUp(int64_t n, uint32_t granule) {
  const int64_t r = (n + granule - 1) / granule * granule;
  return r > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(r);
}

}  // namespace

void RavZBufferChar::Assign(const char* text) {
  const size_t len = text != nullptr ? std::strlen(text) : 0;
  const int32_t cap = RoundUp(static_cast<int64_t>(len) + 1, m_granule);
  if (cap < 0 || AllocWithRetry(cap, true, -1) == nullptr) {
    m_length = 0;
    return;
  }
  if (len > 0) std::memcpy(m_data, text, len);
  m_data[len] = '\0';
  m_length = static_cast<int32_t>(len);
}

void RavZBufferChar::Append(const char* text) {
  const size_t add = text != nullptr ? std::strlen(text) : 0;
  const int64_t need = static_cast<int64_t>(m_length) + static_cast<int64_t>(add) + 1;
  // The capacity is the valid count when it is set and not above the
  // allocated count, else the allocated count.
  const int32_t capacity = m_data != nullptr ? GetValidCount() : 0;
  if (capacity < need) {
    const int32_t cap = RoundUp(need, m_granule);
    if (cap < 0) return;
    std::vector<char> old(m_data != nullptr ? m_data : "", (m_data != nullptr ? m_data : "") + m_length);
    if (AllocWithRetry(cap, true, -1) == nullptr) {
      m_length = 0;
      return;
    }
    if (!old.empty()) std::memcpy(m_data, old.data(), old.size());
  }
  if (add > 0) std::memcpy(m_data + m_length, text, add);
  m_length += static_cast<int32_t>(add);
  m_data[m_length] = '\0';
}

const char* RavZBufferChar::GetText() const {
  if (m_length <= 0 || m_data == nullptr) return "";
  return m_data;
}

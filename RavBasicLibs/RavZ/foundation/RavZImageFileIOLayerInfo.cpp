#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"

#include <cstring>
#include <new>
#include "RavZ/foundation/RavZStatus.h"

namespace {
constexpr int16_t kBadIndex = RAVZ_ST_POSITION;
constexpr int16_t kNoBlob = RAVZ_ST_BAD_MODE;
constexpr int16_t kNoProperty = RAVZ_ST_NO_PROPERTY;
}  // namespace

RavZImageFileIOLayerInfo::RavZImageFileIOLayerInfo() { Reset(); }

RavZImageFileIOLayerInfo::~RavZImageFileIOLayerInfo() { FreeAll(); }

void RavZImageFileIOLayerInfo::FreeAll() {
  delete[] m_layerWidths;
  delete[] m_layerHeights;
  m_layerWidths = nullptr;
  m_layerHeights = nullptr;
  m_layerCount = 0;
  for (int32_t i = 0; i < kBlobCount; ++i) {
    delete[] m_blobs[i];
    m_blobs[i] = nullptr;
    m_blobSizes[i] = 0;
  }
}

void RavZImageFileIOLayerInfo::Reset() {
  FreeAll();
  m_x = m_y = 0;
  m_wholeWidth = m_wholeHeight = 0;
  std::memset(m_propertyA, 0, sizeof m_propertyA);
  std::memset(m_propertyB, 0, sizeof m_propertyB);
  m_hasPropertyA = m_hasPropertyB = 0;
  m_value = 0;
}

int16_t RavZImageFileIOLayerInfo::SetSize(int32_t x, int32_t y) {
  m_x = x;
  m_y = y;
  return 0;
}

int16_t RavZImageFileIOLayerInfo::GetSize(int32_t* x, int32_t* y) {
  if (x != nullptr) *x = m_x;
  if (y != nullptr) *y = m_y;
  return 0;
}

int16_t RavZImageFileIOLayerInfo::SetLayerCount(int32_t n) {
  delete[] m_layerWidths;
  delete[] m_layerHeights;
  m_layerWidths = nullptr;
  m_layerHeights = nullptr;
  m_layerCount = 0;
  if (n < 0 || n >= 0x40000000) return kBadIndex;
  if (n == 0) return 0;
  m_layerWidths = new (std::nothrow) int32_t[static_cast<size_t>(n)]();
  m_layerHeights = new (std::nothrow) int32_t[static_cast<size_t>(n)]();
  if (m_layerWidths == nullptr || m_layerHeights == nullptr) {
    delete[] m_layerWidths;
    delete[] m_layerHeights;
    m_layerWidths = nullptr;
    m_layerHeights = nullptr;
    return kBadIndex;
  }
  m_layerCount = n;
  return 0;
}

int32_t RavZImageFileIOLayerInfo::GetLayerCount() { return m_layerCount; }

int16_t RavZImageFileIOLayerInfo::SetLayerSize(int32_t width, int32_t height, int32_t index) {
  if (index == -1) {
    m_wholeWidth = width;
    m_wholeHeight = height;
    return 0;
  }
  if (index < 0 || index >= m_layerCount) return kBadIndex;
  m_layerWidths[index] = width;
  m_layerHeights[index] = height;
  return 0;
}

int16_t RavZImageFileIOLayerInfo::GetLayerSize(int32_t* width, int32_t* height, int32_t index) {
  int32_t w = 0;
  int32_t h = 0;
  if (index == -1) {
    w = m_wholeWidth;
    h = m_wholeHeight;
  } else if (index >= 0 && index < m_layerCount) {
    w = m_layerWidths[index];
    h = m_layerHeights[index];
  } else {
    return kBadIndex;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

int32_t RavZImageFileIOLayerInfo::GetBlobSize(int32_t index) {
  if (index < 0 || index >= kBlobCount) return 0;
  return m_blobSizes[index];
}

int16_t RavZImageFileIOLayerInfo::GetBlob(int32_t index, void* out) {
  if (index < 0 || index >= kBlobCount || m_blobs[index] == nullptr) return kNoBlob;
  if (out == nullptr) return kBadIndex;
  std::memcpy(out, m_blobs[index], static_cast<size_t>(m_blobSizes[index]));
  return 0;
}

int16_t RavZImageFileIOLayerInfo::SetBlob(int32_t index, const void* bytes, int32_t size) {
  if (index < 0 || index >= kBlobCount) return kNoBlob;
  if (size < 0) return kBadIndex;
  uint8_t* copy = nullptr;
  if (bytes != nullptr && size > 0) {
    copy = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (copy == nullptr) return kBadIndex;
    std::memcpy(copy, bytes, static_cast<size_t>(size));
  }
  delete[] m_blobs[index];
  m_blobs[index] = copy;
  m_blobSizes[index] = size;
  return 0;
}

int16_t RavZImageFileIOLayerInfo::Assign(RavZImageFileIOLayerInfo* other) {
  if (other == nullptr || other == this) return 0;
  int32_t x = 0;
  int32_t y = 0;
  other->GetSize(&x, &y);
  SetSize(x, y);
  const int32_t count = other->GetLayerCount();
  int16_t status = SetLayerCount(count);
  if (status != 0) return status;
  for (int32_t i = 0; i < count; ++i) {
    int32_t w = 0;
    int32_t h = 0;
    other->GetLayerSize(&w, &h, i);
    SetLayerSize(w, h, i);
  }
  for (int32_t i = 0; i < kBlobCount; ++i) {
    const int32_t size = other->GetBlobSize(i);
    if (size <= 0) continue;
    uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (buffer == nullptr) return kBadIndex;
    if (other->GetBlob(i, buffer) == 0) {
      status = SetBlob(i, buffer, size);
    } else {
      status = SetBlob(i, nullptr, size);
    }
    delete[] buffer;
    if (status != 0) return status;
  }
  return 0;
}

int16_t RavZImageFileIOLayerInfo::SetPropertyA(const void* record) {
  if (record == nullptr) return kBadIndex;
  std::memcpy(m_propertyA, record, sizeof m_propertyA);
  m_hasPropertyA = 1;
  return 0;
}

int16_t RavZImageFileIOLayerInfo::GetPropertyA(void* out) {
  if (m_hasPropertyA == 0) return kNoProperty;
  if (out == nullptr) return kBadIndex;
  std::memcpy(out, m_propertyA, sizeof m_propertyA);
  return 0;
}

int16_t RavZImageFileIOLayerInfo::SetValue(int32_t value) {
  m_value = value;
  return 0;
}

int32_t RavZImageFileIOLayerInfo::GetValue() { return m_value; }

int16_t RavZImageFileIOLayerInfo::SetPropertyB(const void* record) {
  if (record == nullptr) return kBadIndex;
  std::memcpy(m_propertyB, record, sizeof m_propertyB);
  m_hasPropertyB = 1;
  return 0;
}

int16_t RavZImageFileIOLayerInfo::GetPropertyB(void* out) {
  if (m_hasPropertyB == 0) return kNoProperty;
  if (out == nullptr) return kBadIndex;
  std::memcpy(out, m_propertyB, sizeof m_propertyB);
  return 0;
}

RavZImageFileIOLayerInfo* RavZImageFileIOLayerInfo::NewEmpty() {
  return new (std::nothrow) RavZImageFileIOLayerInfo();
}

RavZImageFileIOLayerInfo* RavZImageFileIOLayerInfo::Clone() {
  RavZImageFileIOLayerInfo* copy = NewEmpty();
  if (copy == nullptr) return nullptr;
  if (copy->SetLayerCount(m_layerCount) != 0) {
    delete copy;
    return nullptr;
  }
  copy->m_x = m_x;
  copy->m_y = m_y;
  for (int32_t i = 0; i < m_layerCount; ++i) {
    copy->m_layerWidths[i] = m_layerWidths[i];
    copy->m_layerHeights[i] = m_layerHeights[i];
  }
  copy->m_wholeWidth = m_wholeWidth;
  copy->m_wholeHeight = m_wholeHeight;
  for (int32_t i = 0; i < kBlobCount; ++i) {
    if (copy->SetBlob(i, m_blobs[i], m_blobSizes[i]) != 0) {
      delete copy;
      return nullptr;
    }
  }
  std::memcpy(copy->m_propertyA, m_propertyA, sizeof m_propertyA);
  std::memcpy(copy->m_propertyB, m_propertyB, sizeof m_propertyB);
  copy->m_hasPropertyA = m_hasPropertyA;
  copy->m_hasPropertyB = m_hasPropertyB;
  copy->m_value = m_value;
  return copy;
}

#include "RavZ/bitmap/RavZBSLayerDocument.h"

#include <new>

RavZBSLayerDocument::RavZBSLayerDocument(const RavZBSLayerDocument& other)
    : RavZBSBase(other),
      m_layer(other.m_layer),
      m_policy(other.m_policy),
      m_relative(other.m_relative),
      m_bounds(other.m_bounds),
      m_key(other.m_key),
      m_mode(other.m_mode) {
  m_layer.SetCurrentIndex(other.m_layer.GetCurrentIndex());
}

RavZBSBase* RavZBSLayerDocument::Clone() {
  auto* copy = new (std::nothrow) RavZBSLayerDocument(*this);
  if (copy && !copy->m_layer.IsComplete()) {
    delete copy;
    return nullptr;
  }
  return copy;
}

/*
 * Numbers each state of a document, and copies documents in a way that keeps the number.
 */
#include "RavZ/bitmap/RavZBSLayerDocument.h"

#include <atomic>
#include <new>

uint64_t RavZBSLayerDocument::NewRevision() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

RavZBSLayerDocument::RavZBSLayerDocument(const RavZBSLayerDocument& other)
    : RavZBSBase(other),
      m_layer(other.m_layer),
      m_policy(other.m_policy),
      m_relative(other.m_relative),
      m_bounds(other.m_bounds),
      m_key(other.m_key),
      m_mode(other.m_mode),
      m_revision(other.m_revision) {
  // Set again by hand so that policies -1 and -3 pick the same layer in the copy.
  m_layer.SetCurrentIndex(other.m_layer.GetCurrentIndex());
}

RavZBSBase* RavZBSLayerDocument::Clone() {
  auto* copy = new (std::nothrow) RavZBSLayerDocument(*this);
  // The object can exist while a surface failed to copy.
  if (copy && !copy->m_layer.IsComplete()) {
    delete copy;
    return nullptr;
  }
  return copy;
}

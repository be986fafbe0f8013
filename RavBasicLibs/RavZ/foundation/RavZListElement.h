// Element of the engine's intrusive lists: the two ring links live in the
// element itself, so linking and unlinking never allocate.
#pragma once

class RavZListElement {
 public:
  // A new element is free: both links point to itself.
  RavZListElement() noexcept : m_next(this), m_prev(this) {}
  // A copy is a new, free element; the links are never copied.
  RavZListElement(const RavZListElement&) noexcept : m_next(this), m_prev(this) {}
  RavZListElement& operator=(const RavZListElement&) noexcept { return *this; }
  // The destructor does not unlink: the list operation that removes an
  // element unlinks it first.
  virtual ~RavZListElement() = default;

  bool IsFree() const noexcept { return m_next == this && m_prev == this; }

  // Links a free element e after this one.
  void LinkAfter(RavZListElement* e) noexcept {
    e->m_prev = this;
    e->m_next = m_next;
    m_next->m_prev = e;
    m_next = e;
  }
  // Unlinks this element from its ring and makes it free.
  void Unlink() noexcept {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_next = m_prev = this;
  }

  RavZListElement* m_next;
  RavZListElement* m_prev;
};

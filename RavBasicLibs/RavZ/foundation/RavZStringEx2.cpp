/*
 * Implements texts that copies of a string share and that are replaced or copied before a change.
 * A string holds a reference to an element, and the element holds the bytes, their length and the
 * growth step. A changing operation takes the string's lock, looks at the element's reference
 * count, and then either writes into the element or moves the string to another one. The element's
 * own methods check neither the lock nor the count, so the string has to do both before calling
 * them. Reading the text pins the element with a further reference, which makes the next change
 * leave the text already handed out alone.
 */
#include "RavZ/foundation/RavZStringEx2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const char kRavZStringEx2Source[] = "RavZStringEx2";

// A formatted text: measured with vsnprintf and held in a stack buffer when
// short, else in a heap block of its exact size.
class FormattedText {
 public:
  // The first vsnprintf consumes args, so a second pass needs the copy made beforehand. The result
  // counts no terminator: 511 characters fit the 512-byte buffer, while 512 go to a heap block of
  // 513. If measuring or the allocation fails, the members keep their defaults, an empty text of
  // length 0.
  FormattedText(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(m_small, sizeof m_small, format ? format : "", args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof m_small) {
      m_text = m_small;
      m_length = n;
    } else if (n >= 0) {
      m_heap = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
      if (m_heap) {
        std::vsnprintf(m_heap, static_cast<size_t>(n) + 1, format, again);
        m_text = m_heap;
        m_length = n;
      }
    }
    va_end(again);
  }
  ~FormattedText() { std::free(m_heap); }
  // m_text may point into the object's own m_small, so a member-wise copy would refer to the
  // source's buffer and would free m_heap twice.
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  const char* m_text = "";
  int m_length = 0;

 private:
  char m_small[512];
  char* m_heap = nullptr;
};

// References held on an element (its own lock guards the count).
int32_t References(RavZStringEx2Element* element) {
  element->m_lock.Lock(__LINE__, kRavZStringEx2Source);
  const int32_t references = element->m_refCount;
  element->m_lock.Unlock();
  return references;
}

// The end is exclusive, and a null base contains nothing, so an element without a buffer never
// matches.
bool Inside(const char* p, const char* base, int64_t size) {
  return base && p >= base && p < base + size;
}

}  // namespace

// ---------------------------------------------------------------------------
// Element

RavZStringEx2Element::RavZStringEx2Element() : RavZStringEx2Element(RAVZ_STRINGEX2_GROWTH_STEP, 0) {}

// The step must be set first, because RoundedSize divides by it. With step 64, a capacity of 64
// gives one step, and 65 gives RoundedSize(64) = 128. When Grow fails, the element exists without
// a buffer and GetText returns null.
RavZStringEx2Element::RavZStringEx2Element(int32_t growthStep, int32_t capacity) {
  m_growthStep = growthStep > 0 ? growthStep : RAVZ_STRINGEX2_GROWTH_STEP;
  const int64_t size = capacity > m_growthStep ? RoundedSize(static_cast<int64_t>(capacity) - 1) : m_growthStep;
  if (Grow(size, 0)) GetText()[0] = '\0';
}

// The extra byte is the terminator. With step 64, n = 63 needs 64 bytes and stays at 64; n = 64
// needs 65 and becomes (65 + 63) / 64 * 64 = 128. The 64-bit arithmetic keeps sizes near INT32_MAX
// from overflowing before Grow checks them.
int64_t RavZStringEx2Element::RoundedSize(int64_t n) const {
  const int64_t need = n + 1;
  return (need + m_growthStep - 1) / m_growthStep * m_growthStep;
}

// The kept bytes go through a temporary block because the allocation replaces the buffer they lie
// in. They carry no terminator; the caller writes it. The early exits leave text and length as
// they were, but a failed buffer allocation sets the length to 0.
bool RavZStringEx2Element::Grow(int64_t size, uint32_t keep) {
  if (size <= 0 || size > INT32_MAX) return false;
  char* saved = nullptr;
  if (keep > 0) {
    saved = static_cast<char*>(std::malloc(keep));
    if (!saved) return false;
    std::memcpy(saved, GetText(), keep);
  }
  char* data = m_buffer.AllocWithRetry(static_cast<int32_t>(size), true, -1);
  if (data && keep > 0) std::memcpy(data, saved, keep);
  std::free(saved);
  if (!data) {
    m_length = 0;
    return false;
  }
  return true;
}

int16_t RavZStringEx2Element::Set(const char* text, int n) {
  if (n < 0) n = text ? static_cast<int>(std::strlen(text)) : 0;
  if (!text) n = 0;
  char* own = GetText();
  // An element without a buffer has no capacity, so it takes this branch even for an empty text,
  // and the terminator below has a place to go.
  if (GetCapacity() < static_cast<int64_t>(n) + 1) {
    // The text may lie in the buffer that is about to be replaced.
    char* copy = nullptr;
    if (n > 0 && Inside(text, own, GetCapacity())) {
      copy = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
      if (!copy) return -1;
      std::memcpy(copy, text, static_cast<size_t>(n));
      text = copy;
    }
    const bool ok = Grow(RoundedSize(n), 0);
    if (ok) std::memcpy(GetText(), text, static_cast<size_t>(n));
    std::free(copy);
    if (!ok) return -1;
  } else if (n > 0) {
    // memmove, since the new text may be a part of the old one and overlap its destination.
    std::memmove(own, text, static_cast<size_t>(n));
  }
  GetText()[n] = '\0';
  m_length = static_cast<uint32_t>(n);
  return 0;
}

// The length is measured before anything is written, because appending an element's own text
// overwrites its terminator with the first copied byte. A null text succeeds without effect; an
// empty one reports whether there is a buffer.
int16_t RavZStringEx2Element::Append(const char* text, int n) {
  if (!text) return 0;
  if (n < 0) n = static_cast<int>(std::strlen(text));
  if (n == 0) return GetText() ? 0 : -1;
  char* own = GetText();
  const int64_t total = static_cast<int64_t>(m_length) + n;
  if (!own || GetCapacity() < total + 1) {
    char* copy = nullptr;
    if (Inside(text, own, GetCapacity())) {
      copy = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
      if (!copy) return -1;
      std::memcpy(copy, text, static_cast<size_t>(n));
      text = copy;
    }
    // m_length still holds the old length after a successful Grow, so the new bytes land right
    // behind the kept ones.
    const bool ok = Grow(RoundedSize(total), own ? m_length : 0);
    if (ok) {
      if (!own) m_length = 0;
      std::memcpy(GetText() + m_length, text, static_cast<size_t>(n));
    }
    std::free(copy);
    if (!ok) return -1;
  } else {
    std::memmove(own + m_length, text, static_cast<size_t>(n));
  }
  m_length += static_cast<uint32_t>(n);
  GetText()[m_length] = '\0';
  return 0;
}

// ---------------------------------------------------------------------------
// Extended string

RavZStringEx2::RavZStringEx2() { m_current.SetObject(new (std::nothrow) RavZStringEx2Element()); }

// Takes over the current element but none of the pins, which serve pointers read from the other
// string.
RavZStringEx2::RavZStringEx2(const RavZStringEx2& other) : RavZObjContents() {
  RavZSemaphoreXSpinCountedLock guard(other.OwnLock(), __LINE__, kRavZStringEx2Source);
  m_current = other.m_current;
}

RavZStringEx2::RavZStringEx2(const char* text) : RavZStringEx2() {
  if (text) SetText(text, static_cast<int>(std::strlen(text)));
}

// Starts by sharing a's element; Append then makes it private, so a keeps its text. When both
// operands are the same string, the text is read through a temporary, whose pin holds it until the
// append is done.
RavZStringEx2::RavZStringEx2(const RavZStringEx2& a, const RavZStringEx2& b) : RavZStringEx2(a) {
  if (&a == &b) {
    RavZStringEx2 copy(b);
    Append(copy.GetText());
  } else {
    Append(b.GetText());
  }
}

RavZStringEx2& RavZStringEx2::operator=(const RavZStringEx2& other) {
  // Returns before the pair lock would be given the same lock twice.
  if (&other == this) return *this;
  RavZSemaphoreXSpinCountedPairLock guard(OwnLock(), other.OwnLock(), __LINE__, kRavZStringEx2Source);
  m_current = other.m_current;
  return *this;
}

RavZStringEx2& RavZStringEx2::operator=(const char* text) {
  SetText(text, text ? static_cast<int>(std::strlen(text)) : 0);
  return *this;
}

void RavZStringEx2::SetNewElement(RavZStringEx2Element* element) { m_current.SetObject(element); }

// Returns an element that may be written in place, or null when none could be allocated, in which
// case the string holds no element either. The copy is filled before SetNewElement, while the
// string still holds the old element.
RavZStringEx2Element* RavZStringEx2::MakePrivate() {
  RavZStringEx2Element* element = m_current.GetObject();
  if (!element) {
    element = new (std::nothrow) RavZStringEx2Element();
    SetNewElement(element);
    return element;
  }
  if (References(element) <= 1) return element;
  RavZStringEx2Element* copy =
      new (std::nothrow) RavZStringEx2Element(element->m_growthStep, element->GetCapacity());
  if (copy && element->GetText()) copy->Set(element->GetText(), static_cast<int>(element->GetLength()));
  SetNewElement(copy);
  return copy;
}

RavZStringEx2 RavZStringEx2::Left(int n) const {
  RavZStringEx2 r;
  if (n <= 0) return r;
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = m_current.GetObject();
  if (!element || !element->GetText()) return r;
  const int len = static_cast<int>(element->GetLength());
  r.SetText(element->GetText(), n < len ? n : len);
  return r;
}

RavZStringEx2 RavZStringEx2::Mid(int start) const {
  if (start <= 0) return *this;
  RavZStringEx2 r;
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = m_current.GetObject();
  if (!element || !element->GetText()) return r;
  const int len = static_cast<int>(element->GetLength());
  // A start past the end is clamped to the length, which leaves 0 bytes and so an empty result.
  const int s = start < len ? start : len;
  r.SetText(element->GetText() + s, len - s);
  return r;
}

RavZStringEx2 RavZStringEx2::MidCount(int start, int count) const {
  if (start <= 0) return Left(count);
  RavZStringEx2 r;
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = m_current.GetObject();
  if (!element || !element->GetText() || count <= 0) return r;
  const int len = static_cast<int>(element->GetLength());
  const int s = start < len ? start : len;
  // For a text of 5 bytes, start 3 and count 10 give s = 3 and k = 2. Comparing with len - s
  // avoids the sum start + count, which could overflow.
  const int k = count < len - s ? count : len - s;
  r.SetText(element->GetText() + s, k);
  return r;
}

void RavZStringEx2::Trim() {
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = MakePrivate();
  if (!element || !element->GetText()) return;
  char* text = element->GetText();
  uint32_t n = element->GetLength();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  uint32_t s = 0;
  while (s < n && (text[s] == ' ' || text[s] == '\t')) ++s;
  // For two blanks, "ab" and one blank, n drops from 5 to 4 and s becomes 2, so 2 bytes move to
  // the front. A text of blanks alone ends with n = 0 and s = 0.
  std::memmove(text, text + s, n - s);
  text[n - s] = '\0';
  element->m_length = n - s;
}

void RavZStringEx2::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void RavZStringEx2::FormatV(const char* format, va_list args) {
  // Formatted before the string changes: arguments may be this string's text.
  FormattedText text(format, args);
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = m_current.GetObject();
  // A single reference is the string's own, so writing in place is seen by no other holder. A
  // shared or pinned element is left untouched and replaced by a fresh one.
  if (element && References(element) <= 1) {
    element->Set(text.m_text, text.m_length);
    return;
  }
  RavZStringEx2Element* fresh = new (std::nothrow)
      RavZStringEx2Element(RAVZ_STRINGEX2_GROWTH_STEP, text.m_length + 1);
  if (fresh) fresh->Set(text.m_text, text.m_length);
  SetNewElement(fresh);
}

void RavZStringEx2::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

void RavZStringEx2::AppendFormatV(const char* format, va_list args) {
  // Formatting comes before MakePrivate and Append, so an argument that points to this string's
  // text is read while that text is unchanged.
  FormattedText text(format, args);
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = MakePrivate();
  if (element) element->Append(text.m_text, text.m_length);
}

void RavZStringEx2::SetText(const char* text, int n) {
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  if (!text || n <= 0) {
    // A new element instead of a cut-back old one, so other strings and pointers already read keep
    // the old text.
    SetNewElement(new (std::nothrow) RavZStringEx2Element());
    return;
  }
  // Never read past a terminator among the first n bytes.
  n = static_cast<int>(strnlen(text, static_cast<size_t>(n)));
  RavZStringEx2Element* element = m_current.GetObject();
  if (element && References(element) <= 1) {
    element->Set(text, n);
    return;
  }
  RavZStringEx2Element* fresh =
      new (std::nothrow) RavZStringEx2Element(RAVZ_STRINGEX2_GROWTH_STEP, n + 1);
  if (fresh) fresh->Set(text, n);
  SetNewElement(fresh);
}

// The argument may come from this string's own GetText: the pin makes the element count as shared,
// so MakePrivate appends to a copy while the source stays readable.
void RavZStringEx2::Append(const char* text) {
  if (!text) return;
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = MakePrivate();
  if (element) element->Append(text);
}

const char* RavZStringEx2::GetText() const {
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = m_current.GetObject();
  if (!element) return nullptr;
  if (m_pinned.GetObject() != element) {
    // The older pin must be moved on before it is overwritten. After reading A, then a changed
    // text B, the pins are B and A; reading a further text C releases A. Repeated reads of an
    // unchanged element move nothing.
    m_previouslyPinned = m_pinned;
    m_pinned = m_current;
  }
  RavZObjContainerLock access = m_current.Lock();
  return element->GetText();
}

int RavZStringEx2::GetLength() const {
  RavZSemaphoreXSpinCountedLock guard(OwnLock(), __LINE__, kRavZStringEx2Source);
  RavZStringEx2Element* element = m_current.GetObject();
  return element ? static_cast<int>(element->GetLength()) : 0;
}

// XOR ignores order and cancels pairs: "ab" and "BA" both give 0x41 ^ 0x42 = 0x03, and "aa" gives
// 0. Equal hashes therefore don't prove equal names, and a lookup still has to compare them.
uint8_t RavZNameHash(const char* name) {
  uint8_t h = 0;
  if (!name) return 0;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    h ^= static_cast<uint8_t>(c);
  }
  return h;
}

// Reference-counted texts shared between copies and copied only before a
// change (copy on write), in buffers that grow in steps of 64 bytes.  Reading
// the text pins its element, so a pointer read from a string stays valid
// until two further reads of a changed text.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"

// Growth step of every new element.
constexpr int32_t RAVZ_STRINGEX2_GROWTH_STEP = 64;

class RavZStringEx2Element : public RavZObjContents {
 public:
  // An empty text in a buffer of one growth step.
  RavZStringEx2Element();
  // An empty text in a buffer of capacity bytes rounded up to the growth
  // step (at least one step).
  RavZStringEx2Element(int32_t growthStep, int32_t capacity);
  ~RavZStringEx2Element() override = default;

  // n bytes of text (n < 0: its length); the buffer grows to n + 1 rounded
  // up to the growth step when needed.  0, or -1 when no buffer can be had.
  // The text may lie in this element's own buffer.
  int16_t Set(const char* text, int n);
  // Appends a text (which may lie in this element's own buffer).
  int16_t Append(const char* text, int n = -1);

  // The text, null when the element has no buffer.
  char* GetText() { return m_buffer.GetValidCount() > 0 ? m_buffer.GetAt(0) : nullptr; }
  int32_t GetCapacity() const { return m_buffer.GetValidCount(); }
  uint32_t GetLength() const { return m_length; }
  // n + 1 rounded up to a multiple of the growth step.
  int64_t RoundedSize(int64_t n) const;
  // Replaces the buffer by one of at least size bytes that starts with the
  // first keep bytes of the old text; false when it cannot be had.
  bool Grow(int64_t size, uint32_t keep);

  RavZBufferAligned<char, 128> m_buffer;
  uint32_t m_length = 0;
  int32_t m_growthStep = RAVZ_STRINGEX2_GROWTH_STEP;
};

class RavZStorage;

class RavZStringEx2 : public RavZObjContents {
 public:
  RavZStringEx2();
  // Shares other's element.
  RavZStringEx2(const RavZStringEx2& other);
  RavZStringEx2(const char* text);  // NOLINT: implicit from a text
  // a followed by b; a is untouched.
  RavZStringEx2(const RavZStringEx2& a, const RavZStringEx2& b);
  RavZStringEx2& operator=(const RavZStringEx2& other);
  RavZStringEx2& operator=(const char* text);
  ~RavZStringEx2() override = default;

  RavZStringEx2 Left(int n) const;
  // start <= 0 shares this string's element.
  RavZStringEx2 Mid(int start) const;
  RavZStringEx2 MidCount(int start, int count) const;
  // Removes trailing, then leading blanks and tabs.
  void Trim();
  // printf-style; texts of any length are formatted completely.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormatV(const char* format, va_list args);
  // The first n bytes of text, up to a zero byte among them; no text or
  // n <= 0 gives a new empty element.
  void SetText(const char* text, int n);
  void Append(const char* text);
  // Replaces the text by the next line of the storage (the line end kept when
  // asked) and leaves the storage behind the line end: 0, or -10602 when
  // nothing could be read.
  int16_t ReadLine(RavZStorage* storage, bool keepLineEnd);

  // The pinned text pointer (null when the element has no buffer).
  const char* GetText() const;
  operator const char*() const { return GetText(); }
  int GetLength() const;
  // The element that holds the text (for sharing tests).
  const RavZStringEx2Element* GetElement() const { return m_current.GetObject(); }

 private:
  // The object's own lock, taken counted by every operation so that the
  // container steps of one operation are not interleaved with another's.
  RavZSemaphoreXSpin* OwnLock() const { return const_cast<RavZSemaphoreXSpin*>(&m_lock); }
  // Makes the current element private (copies it when it is shared).
  RavZStringEx2Element* MakePrivate();
  void SetNewElement(RavZStringEx2Element* element);

  mutable RavZObjContainer<RavZStringEx2Element> m_current;
  RavZObjContainer<RavZStringEx2Element> m_spare;
  mutable RavZObjContainer<RavZStringEx2Element> m_pinned;
  mutable RavZObjContainer<RavZStringEx2Element> m_previouslyPinned;
};

// XOR of a name's bytes with ASCII letters upper-cased (0 for the empty or
// null name): the bucket of every name lookup.
uint8_t RavZNameHash(const char* name);

/*
 * Maps names to values through buckets of heap nodes that the table owns. Define looks a name up
 * with Find and uses the returned hash and index to update, remove or append without a second
 * search. Replace uses the same lookup to exchange a whole text for its value.
 */
#include "RavZ/foundation/RavZStringReplace.h"

#include <cstring>
#include <new>

int16_t RavZStringReplaceElement::Set(const char* name, uint32_t hash, const char* value) {
  m_name = name ? name : "";
  m_hash = hash;
  m_value = value ? value : "";
  return 0;
}

RavZStringReplace::~RavZStringReplace() {
  for (RavZList& bucket : m_buckets)
    while (bucket.m_count > 0) delete bucket.RemoveHead();
}

RavZStringReplaceElement* RavZStringReplace::Find(const char* name, uint32_t* hashOut, int32_t* indexOut) {
  if (!name) return nullptr;
  const uint32_t hash = RavZNameHash(name);
  if (hashOut) *hashOut = hash;
  // The hash indexes the bucket array directly, so RavZNameHash must return less than 256.
  RavZList& bucket = m_buckets[hash];
  const int32_t n = bucket.m_count;
  for (int32_t i = 0; i < n; ++i) {
    RavZStringReplaceElement* e = static_cast<RavZStringReplaceElement*>(bucket.GetAt(i));
    const char* text = e ? e->GetName() : nullptr;
    if (text && std::strcmp(text, name) == 0) {
      if (indexOut) *indexOut = i;
      return e;
    }
  }
  return nullptr;
}

int RavZStringReplace::Define(const char* name, const char* value) {
  if (!name) return -1;
  uint32_t hash = 0;
  int32_t index = -1;
  RavZStringReplaceElement* e = Find(name, &hash, &index);
  if (e) {
    if (value) {
      e->SetValue(value);
    } else {
      // The index from Find still fits, as nothing has touched the bucket since; the unlinked node
      // has to be deleted here.
      delete m_buckets[hash].RemoveAt(index);
    }
    return 0;
  }
  if (!value) return -1;
  e = new (std::nothrow) RavZStringReplaceElement();
  if (!e) return -1;
  const int status = e->Set(name, hash, value);
  m_buckets[hash].AddTail(e);
  return status;
}

int RavZStringReplace::Replace(RavZStringEx2* text) {
  if (!text) return 1;
  const char* current = text->GetText();
  if (!current) return 1;
  RavZStringReplaceElement* e = Find(current);
  if (!e) return 1;
  const char* value = e->GetValue();
  text->SetText(value, value ? static_cast<int>(std::strlen(value)) : 0);
  return 0;
}

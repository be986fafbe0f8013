// The parameter sets: one set per development step, holding one record per
// method of the step (N records, record i the values of method i) and the
// current method.  Switching the method and back loses nothing, and the
// parameter text stores the values of every method.
//
// Copies are cheap: a copy shares the other set's record array (one integer
// and one reference are copied); the first write through either set gives
// that set a private copy (RavZArrayContainer::PrepareWrite), so a write
// never changes an array that another set still holds.  Records are read
// through const pointers; writes go through SetRecord or
// GetRecordForWrite, which make the array private first.
//
// A set is used by one thread at a time (as its development parameter is);
// the array containers carry their own locks, so two sets sharing one array
// may be changed from two threads.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStatus.h"
#include "parameters/devparam/RavGDPBase.h"
#include "parameters/devparam/RavZArrayContainer.h"

// The base of every set: no data of its own.
class RavGDPSetBase : public RavZObjContents,
                      public RavGDPBasicFunctions,
                      public RavGDPTypeDefine,
                      public RavGDPStringTable {
 public:
  RavGDPSetBase() = default;
  RavGDPSetBase(const RavGDPSetBase&) : RavZObjContents() {}
  RavGDPSetBase& operator=(const RavGDPSetBase&) { return *this; }
  ~RavGDPSetBase() override = default;
};

// T the record class, E the method enumeration, N the number of methods, D
// the default method.
template <class T, class E, int32_t N, E D>
class RavGDPSetTemplate : public RavGDPSetBase {
  static_assert(N > 0 && static_cast<int32_t>(D) >= 0 && static_cast<int32_t>(D) < N);

 public:
  using Record = T;
  using Method = E;
  static constexpr int32_t kCount = N;
  static constexpr int32_t kDefaultMethod = static_cast<int32_t>(D);

  // Current method D, a private default array, record D present.
  RavGDPSetTemplate() {
    if (T* record = m_records.GetForWrite(kDefaultMethod)) record->bSet = true;
  }
  // Copies the current method and shares the other's array.
  RavGDPSetTemplate(const RavGDPSetTemplate& other)
      : RavGDPSetBase(other), m_method(other.m_method), m_records(other.m_records) {}
  RavGDPSetTemplate& operator=(const RavGDPSetTemplate& other) {
    if (this != &other) {
      m_method = other.m_method;
      m_records = other.m_records;
    }
    return *this;
  }
  ~RavGDPSetTemplate() override = default;

  // Slot 2: the same current method and every record equal (titles aside);
  // true at once for two sets sharing one array.
  virtual bool IsEqual(const RavGDPSetTemplate* other) const {
    if (!other || m_method != other->m_method) return false;
    if (m_records.SharesWith(other->m_records)) return true;
    for (int32_t i = 0; i < N; ++i)
      if (!m_records[i].IsEqual(other->m_records[i])) return false;
    return true;
  }
  // Slot 3.
  virtual bool IsNotEqual(const RavGDPSetTemplate* other) const { return !IsEqual(other); }
  // Slot 4.
  virtual bool Equals(const RavGDPSetTemplate* other) const { return IsEqual(other); }
  // Slot 5: methods whose record values are produced automatically (none
  // here; the brightness and white-balance sets name theirs).
  virtual bool IsSpecialMethod(uint32_t index) const {
    (void)index;
    return false;
  }
  // Slot 6: completion from another set (the defaults).  Present records
  // keep their values and take the other's title (or, for the colour-mode
  // record, its own merge); absent ones take the other's record whole.  An
  // absent current record that is not automatic takes the other's current
  // method.  -1 for a null other.
  virtual int16_t MergeFrom(const RavGDPSetTemplate* other) {
    if (!other) return -1;
    for (int32_t i = 0; i < N; ++i) {
      const T& theirs = other->m_records[i];
      if (m_records[i].bSet) {
        if (theirs.bSet) {
          if (T* mine = m_records.GetForWrite(i)) mine->MergeFrom(theirs);
        } else if (IsSpecialMethod(static_cast<uint32_t>(i)) && !theirs.GetTitle().IsEmpty()) {
          if (T* mine = m_records.GetForWrite(i)) mine->SetTitle(theirs.GetTitle());
        }
      } else if (T* mine = m_records.GetForWrite(i)) {
        *mine = theirs;
      }
    }
    const T* current = GetCurrentRecord();
    if ((!current || !current->bSet) && !IsSpecialMethod(static_cast<uint32_t>(m_method)))
      m_method = other->m_method;
    return 0;
  }

  int32_t GetMethod() const { return m_method; }
  // -25001 (nothing changed) for an index >= N; the record need not be
  // present.
  int16_t SetMethod(uint32_t index) {
    if (index >= static_cast<uint32_t>(N)) return RAVZ_ST_DP_METHOD_RANGE;
    m_method = static_cast<int32_t>(index);
    return 0;
  }
  // Null for an index >= N.
  const T* GetRecord(uint32_t index) const {
    if (index >= static_cast<uint32_t>(N)) return nullptr;
    return m_records.Get(static_cast<int32_t>(index));
  }
  const T* GetCurrentRecord() const { return GetRecord(static_cast<uint32_t>(m_method)); }
  // The record for writing, after the array is made private; null for an
  // index >= N or when the array cannot be copied.
  T* GetRecordForWrite(uint32_t index) {
    if (index >= static_cast<uint32_t>(N)) return nullptr;
    return m_records.GetForWrite(static_cast<int32_t>(index));
  }
  // Stores a record at index (with keepTitle under the title the slot has
  // now).  A null record clears the slot: absent, with the values the
  // record class clears to.  -25001 for an index >= N.
  int16_t SetRecord(uint32_t index, const T* record, bool keepTitle) {
    if (index >= static_cast<uint32_t>(N)) return RAVZ_ST_DP_METHOD_RANGE;
    T* mine = m_records.GetForWrite(static_cast<int32_t>(index));
    if (!mine) return RAVZ_ST_ALLOC;
    if (!record) {
      mine->bSet = false;
      mine->SetCleared();
      return 0;
    }
    if (keepTitle) {
      T copy(*record);
      copy.SetTitle(mine->GetTitle());
      *mine = copy;
    } else if (record != mine) {
      *mine = *record;
    }
    return 0;
  }
  // Pastes the other's values: its current method (which must be in range
  // and present here, else -1 with nothing changed) and every record present
  // on both sides, titles kept.
  int16_t CopyValuesFrom(const RavGDPSetTemplate* other) {
    if (!other) return -1;
    const auto theirMethod = static_cast<uint32_t>(other->m_method);
    if (theirMethod >= static_cast<uint32_t>(N)) return -1;
    if (!m_records[static_cast<int32_t>(theirMethod)].bSet) return -1;
    m_method = other->m_method;
    for (int32_t i = 0; i < N; ++i) {
      const T& theirs = other->m_records[i];
      if (!m_records[i].bSet || !theirs.bSet) continue;
      T* mine = m_records.GetForWrite(i);
      if (!mine) return RAVZ_ST_ALLOC;
      const RavZString title = mine->GetTitle();
      *mine = theirs;
      if (mine->GetTitle().Compare(title) != 0) mine->SetTitle(title);
    }
    return 0;
  }
  // The same current method and every record equal except those of the
  // automatic methods (no shared-array shortcut).
  bool IsEqualExceptSpecial(const RavGDPSetTemplate* other) const {
    if (!other || m_method != other->m_method) return false;
    for (int32_t i = 0; i < N; ++i) {
      if (IsSpecialMethod(static_cast<uint32_t>(i))) continue;
      if (!m_records[i].IsEqual(other->m_records[i])) return false;
    }
    return true;
  }

  // True while this set and the other hold one record array.
  bool SharesRecordsWith(const RavGDPSetTemplate& other) const { return m_records.SharesWith(other.m_records); }
  // Gives this set a private record array now.
  int16_t PrepareWrite() { return m_records.PrepareWrite(); }

 protected:
  // Sets the current method without a range test (the text readers test
  // before they store).
  void StoreMethod(int32_t method) { m_method = method; }

  int32_t m_method = kDefaultMethod;
  RavZArrayContainer<T, N> m_records;
};

// The sets with three further slots: the shading, distortion, lateral-colour,
// rotation and fine-colour-control sets.
template <class T, class E, int32_t N, E D>
class RavGDPSetTemplateEx : public RavGDPSetTemplate<T, E, N, D> {
  using Base = RavGDPSetTemplate<T, E, N, D>;

 public:
  RavGDPSetTemplateEx() = default;
  RavGDPSetTemplateEx(const RavGDPSetTemplateEx&) = default;
  RavGDPSetTemplateEx& operator=(const RavGDPSetTemplateEx&) = default;
  ~RavGDPSetTemplateEx() override = default;

  // Slot 7: the same current method, and then for method 0 record 0 equal,
  // for any other method every record equal.
  virtual bool IsEffectiveEqual(const Base* other) const {
    if (!other || this->m_method != other->GetMethod()) return false;
    if (this->m_method == 0) return this->m_records[0].IsEqual(*other->GetRecord(0));
    for (int32_t i = 0; i < N; ++i)
      if (!this->m_records[i].IsEqual(*other->GetRecord(static_cast<uint32_t>(i)))) return false;
    return true;
  }
  // Slot 8.
  virtual bool IsEffectiveNotEqual(const Base* other) const { return !IsEffectiveEqual(other); }
  // Slot 9: the same current method and every record equal by the record's
  // full equality (IsAllEqual where the record has one).
  virtual bool IsAllEqual(const Base* other) const {
    if (!other || this->m_method != other->GetMethod()) return false;
    for (int32_t i = 0; i < N; ++i) {
      const T& mine = this->m_records[i];
      const T& theirs = *other->GetRecord(static_cast<uint32_t>(i));
      if constexpr (requires { mine.IsAllEqual(theirs); }) {
        if (!mine.IsAllEqual(theirs)) return false;
      } else {
        if (!mine.IsEqual(theirs)) return false;
      }
    }
    return true;
  }
};

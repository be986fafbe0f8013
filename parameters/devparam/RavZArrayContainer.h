// A copy-on-write array of N elements: a shared reference (RavZObjContainer)
// to one array object that several containers may hold.  Copying a
// container shares the array; PrepareWrite gives the container a private
// array before anything is written, copying the elements when the array is
// still shared.  Reading an empty container creates the default array (N
// default-constructed elements, plain numbers zeroed) once, under the
// container's lock.
//
// The parameter sets keep their records in one (up to 53 records of several
// hundred bytes), so copying a development parameter copies references; the
// colour-mode record keeps its small reference arrays in the same way.
//
// Lock order: the container's lock, then the array's (RavZObjContainer).
// Two threads may prepare two containers that share one array at once: each
// ends up with its own.
#pragma once

#include <cstdint>
#include <new>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStatus.h"

template <class T, int32_t N>
class RavZArrayContainer : public RavZObjContainerBase {
  static_assert(N > 0, "an array container holds at least one element");

 public:
  // The shared array object.
  template <class U>
  class Array : public RavZObjContents {
   public:
    Array() : m_elements{} {}
    Array(const Array& other) = default;
    Array& operator=(const Array&) = delete;
    bool CanDelete() override { return true; }
    ~Array() override = default;

    U m_elements[N];
  };
  using ArrayType = Array<T>;

  RavZArrayContainer() noexcept = default;
  // Shares the other container's array.
  RavZArrayContainer(const RavZArrayContainer& other) : RavZObjContainerBase() { Assign(other); }
  RavZArrayContainer& operator=(const RavZArrayContainer& other) {
    Assign(other);
    return *this;
  }
  ~RavZArrayContainer() = default;

  static constexpr int32_t Count() { return N; }

  // Makes the held array private to this container: with no array a default
  // one is made; an array another container holds too is copied element by
  // element.  0, or -10003 (nothing changed) when the new array cannot be
  // made.
  int16_t PrepareWrite() {
    RavZObjContainerLock lock(this, false, true, true);
    auto* held = static_cast<ArrayType*>(lock.GetContents());
    if (held && held->m_refCount < 2) return 0;
    ArrayType* fresh = held ? new (std::nothrow) ArrayType(*held) : new (std::nothrow) ArrayType();
    if (!fresh) return RAVZ_ST_ALLOC;
    lock.SetContents(fresh, static_cast<int32_t>(sizeof(ArrayType)));
    return 0;
  }

  // Element i for reading (null for an index outside 0..N-1).  An empty
  // container first receives its default array; when even that cannot be
  // made a process-wide default array answers.
  const T* Get(int32_t i) const {
    if (i < 0 || i >= N) return nullptr;
    return &ReadArray()->m_elements[i];
  }
  const T& operator[](int32_t i) const { return *Get(i < 0 || i >= N ? 0 : i); }

  // Element i for writing: PrepareWrite first.  Null for an index outside
  // 0..N-1 or when no private array can be made.
  T* GetForWrite(int32_t i) {
    if (i < 0 || i >= N || PrepareWrite() != 0) return nullptr;
    return &static_cast<ArrayType*>(GetContents())->m_elements[i];
  }

  // True when both containers hold the same array object.
  bool SharesWith(const RavZArrayContainer& other) const {
    const RavZObjContents* mine = GetContents();
    return mine != nullptr && mine == other.GetContents();
  }
  // The number of containers holding this container's array (0 when none).
  int32_t GetShareCount() const {
    RavZObjContainerLock lock(const_cast<RavZArrayContainer*>(this), false, true, true);
    const RavZObjContents* held = lock.GetContents();
    return held ? held->m_refCount : 0;
  }

 private:
  const ArrayType* ReadArray() const {
    const RavZObjContents* held = GetContents();
    if (!held) {
      auto* self = const_cast<RavZArrayContainer*>(this);
      RavZObjContainerLock lock(self, false, true, false);
      if (!lock.GetContents()) {
        ArrayType* fresh = new (std::nothrow) ArrayType();
        if (fresh) lock.SetContents(fresh, static_cast<int32_t>(sizeof(ArrayType)));
      }
      held = lock.GetContents();
    }
    if (!held) {
      static const ArrayType fallback;
      return &fallback;
    }
    return static_cast<const ArrayType*>(held);
  }
};

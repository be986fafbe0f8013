// Two small tables of (old, new) pairs searched linearly in either column:
// the first for tile block handles and file positions, the second for object
// pointers.  Pairs keep their insertion order; searches find the earliest
// match.  The first table also receives the merges of the virtual memory
// (ReplaceOld), so that a writer that recorded where a block went can follow.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMemVirtualRemap.h"

class RavZMemAlloc;

class RavZDupPointerMap : public RavZMemVirtualRemap {
 public:
  struct Pair {
    int32_t m_old;
    int32_t m_new;
  };
  struct Pair2 {
    intptr_t m_old;
    intptr_t m_new;
  };

  RavZDupPointerMap();
  // Takes ownership of the given allocator (through which both arrays grow).
  explicit RavZDupPointerMap(RavZMemAlloc* allocator);
  ~RavZDupPointerMap() override;
  RavZDupPointerMap(const RavZDupPointerMap&) = delete;
  RavZDupPointerMap& operator=(const RavZDupPointerMap&) = delete;

  // Appends a pair; -1 when the table cannot grow (the table then keeps its
  // pairs and count).
  int16_t Add(int32_t oldValue, int32_t newValue);
  int16_t Add2(intptr_t oldValue, intptr_t newValue);
  int16_t FindNew(int32_t oldValue, int32_t* newValue) const;
  int16_t FindOld(int32_t newValue, int32_t* oldValue) const;
  int16_t FindOld2(intptr_t newValue, intptr_t* oldValue) const;
  int16_t ReplaceOld(int32_t oldValue, int32_t replacement) override;
  int16_t ReplaceOld2(intptr_t oldValue, intptr_t replacement);

  int32_t GetCount() const noexcept { return m_count; }
  int32_t GetCapacity() const noexcept { return m_capacity; }
  int32_t GetCount2() const noexcept { return m_count2; }
  int32_t GetCapacity2() const noexcept { return m_capacity2; }

  static constexpr int32_t kStep = 1024;
  static constexpr int32_t kStep2 = 128;

 private:
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  Pair* m_items = nullptr;
  int32_t m_count2 = 0;
  int32_t m_capacity2 = 0;
  Pair2* m_items2 = nullptr;
  RavZMemAlloc* m_allocator = nullptr;
};

// An owned byte block (RavZContainer) and an owning, growable array of such
// blocks (RavZContainerHolder): the base of the IPTC datasets and the
// Photoshop image resources.
#pragma once

#include <cstdint>

class RavZContainer {
 public:
  RavZContainer() = default;
  RavZContainer(const RavZContainer& other);
  RavZContainer& operator=(const RavZContainer& other);
  virtual RavZContainer* Clone() const;
  virtual ~RavZContainer();
  virtual int32_t GetWrittenSize() const { return m_length; }

  // Frees an owned block and allocates n + 1 zero bytes (the extra one keeps
  // a text terminated); -1 (and an empty block) when they cannot be had.
  int16_t Allocate(int32_t n);
  int16_t SetData(const uint8_t* bytes, int32_t n);
  int16_t Assign(const RavZContainer& other);

  int32_t GetLength() const { return m_length; }
  const uint8_t* GetData() const { return m_data; }
  uint8_t* GetData() { return m_data; }

 protected:
  void Release();

  int32_t m_length = 0;
  uint8_t* m_data = nullptr;
  bool m_owned = false;
};

class RavZContainerHolder {
 public:
  RavZContainerHolder() = default;
  RavZContainerHolder(const RavZContainerHolder&) = delete;
  RavZContainerHolder& operator=(const RavZContainerHolder&) = delete;
  virtual ~RavZContainerHolder() { Clear(); }

  // Appends an element, which the holder owns from then on; when the array
  // cannot grow the element is deleted and the result is -1.
  int16_t Add(RavZContainer* element);
  int32_t GetCount() const { return m_count; }
  RavZContainer* GetAt(int32_t index) const;
  void Clear();

 protected:
  int32_t m_count = 0;
  RavZContainer** m_elements = nullptr;
  int32_t m_capacity = 0;
};

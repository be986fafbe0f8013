// A table buffer that either owns its bytes or borrows another table's.
#pragma once

#include <cstddef>
#include <cstdint>

class RavZLookUpTable {
 public:
  RavZLookUpTable() = default;
  RavZLookUpTable(const RavZLookUpTable&) = delete;
  RavZLookUpTable& operator=(const RavZLookUpTable&) = delete;
  virtual ~RavZLookUpTable() { Free(); }

  // Frees any owned block and allocates size bytes; false for 0 or no memory
  // (the table is then empty).
  bool Allocate(size_t size);
  void Free();
  // Borrows the other's bytes; false when the other has none.
  bool ShareFrom(const RavZLookUpTable& other);
  // Copies the other's bytes (keeping an owned block of the same size); a
  // source without data empties this table.  false when memory runs out.
  bool CopyFrom(const RavZLookUpTable& other);
  bool IsEqual(const RavZLookUpTable& other) const;
  // A borrowing table takes its own copy of the bytes; false when memory runs
  // out (the table is then empty).
  bool Detach();

  uint8_t* GetData() const { return m_data; }
  size_t GetSize() const { return m_size; }
  bool IsOwned() const { return m_owned != nullptr; }
  bool Borrows(const RavZLookUpTable& other) const {
    return !m_owned && m_data && m_data == other.m_data;
  }
  bool HasData(size_t size) const { return m_data && m_size >= size; }

 private:
  uint8_t* m_owned = nullptr;
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
};

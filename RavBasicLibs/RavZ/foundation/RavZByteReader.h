// RavZByteReader: the engine's one door to file bytes.
//
// Every byte that comes from a file, a stream or a block embedded in one is
// read through the types of this header.  Parsers and decoders never take a raw
// pointer plus an offset into file data: they take a RavZByteView (what the
// bytes are) or a RavZByteReader (a cursor over them).  Every range is computed
// in 64 bits, count x size and offset + length are checked for overflow, and a
// range that does not lie inside the bytes is refused, so hostile input gives a
// failure, never an out-of-bounds access.
//
//   RavZByteView    non-owning view: pointer + 64-bit size.  Range-checked
//                   sub-views and positioned reads; it never reads outside.
//   RavZByteReader  cursor over a view with a current byte order: 8/16/32/64-bit
//                   reads (unsigned, signed, float, double) in big, little or
//                   the current order, skip, seek, peek, getBytes, position and
//                   remaining.
//
// Failure handling, three forms over the same checks:
//   * sticky (hot decoders, no exceptions): u16be(), u32(), f64le() ... return 0
//     on failure and set the reader's failure flag.  Once failed, every further
//     read, skip, seek or getBytes fails (reads return 0) until clearFailure(),
//     so a decoder can read a whole record and test failed() once.  A failed
//     read never moves the cursor.
//   * try: tryRead(T&), tryReadBE(T&), tryReadLE(T&), skip, seek, getBytes ...
//     return false on failure (and set the same flag).
//   * throwing: take<T>(), takeBE<T>(), takeLE<T>() and require() throw
//     RavZByteReaderError.  A parser's public function catches it and returns
//     its own failure status; the error never crosses a public boundary.
//
// Offsets and lengths are uint64_t.  A negative value that reaches them (for
// instance a signed 32-bit offset read from a file) converts to a huge value
// and is refused like any other range past the end; seekBy() takes a signed
// delta and refuses a result before the start.
//
// The bytes must outlive every view and reader over them.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

enum class RavZByteOrder : uint8_t {
  Little = 0,  // "II": least significant byte first
  Big = 1,     // "MM": most significant byte first
};

// Error thrown by the throwing forms: the refused range and the size of the
// bytes it was checked against.
class RavZByteReaderError : public std::runtime_error {
 public:
  RavZByteReaderError(uint64_t offset, uint64_t length, uint64_t size);
  explicit RavZByteReaderError(const char* what);

  uint64_t offset() const { return m_offset; }
  uint64_t length() const { return m_length; }
  uint64_t size() const { return m_size; }

 private:
  uint64_t m_offset = 0;
  uint64_t m_length = 0;
  uint64_t m_size = 0;
};

// ---------------------------------------------------------------------------
// 64-bit range arithmetic.  Each returns false (and leaves `out` unspecified)
// when the result does not fit.

inline bool RavZCheckedAdd(uint64_t a, uint64_t b, uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

inline bool RavZCheckedMul(uint64_t a, uint64_t b, uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}

// True when [offset, offset + length) lies inside [0, limit).
inline bool RavZRangeFits(uint64_t offset, uint64_t length, uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// True when `count` elements of `elementSize` bytes starting at `offset` lie
// inside [0, limit); `bytes` receives count * elementSize.
inline bool RavZArrayFits(uint64_t offset, uint64_t count, uint64_t elementSize, uint64_t limit,
                          uint64_t& bytes) {
  return RavZCheckedMul(count, elementSize, bytes) && RavZRangeFits(offset, bytes, limit);
}

// ---------------------------------------------------------------------------
// Loads of one value from memory known to hold sizeof(T) bytes.  T is an
// integer of 1, 2, 4 or 8 bytes, float or double.

namespace RavZByteOrderDetail {

template <class T>
inline constexpr bool kReadable =
    (std::is_integral_v<T> && !std::is_same_v<T, bool> &&
     (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8)) ||
    std::is_same_v<T, float> || std::is_same_v<T, double>;

template <size_t N> struct UnsignedOfSize;
template <> struct UnsignedOfSize<1> { using Type = uint8_t; };
template <> struct UnsignedOfSize<2> { using Type = uint16_t; };
template <> struct UnsignedOfSize<4> { using Type = uint32_t; };
template <> struct UnsignedOfSize<8> { using Type = uint64_t; };

inline uint8_t Swap(uint8_t v) { return v; }
inline uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }

template <class T>
inline T Load(const uint8_t* p, RavZByteOrder order) {
  static_assert(kReadable<T>, "readable types: 8/16/32/64-bit integers, float, double");
  using U = typename UnsignedOfSize<sizeof(T)>::Type;
  U bits;
  std::memcpy(&bits, p, sizeof(U));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (order == RavZByteOrder::Big) bits = Swap(bits);
#else
  if (order == RavZByteOrder::Little) bits = Swap(bits);
#endif
  if constexpr (std::is_floating_point_v<T>) {
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
  } else {
    return static_cast<T>(bits);
  }
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr RavZByteOrder kNative = RavZByteOrder::Little;
#else
inline constexpr RavZByteOrder kNative = RavZByteOrder::Big;
#endif

// count values from p (count * sizeof(T) bytes known readable) into dst.
template <class T>
inline void LoadArray(const uint8_t* p, RavZByteOrder order, T* dst, uint64_t count) {
  if (sizeof(T) == 1 || order == kNative) {
    std::memcpy(dst, p, count * sizeof(T));
    return;
  }
  constexpr RavZByteOrder kSwapped = kNative == RavZByteOrder::Little ? RavZByteOrder::Big : RavZByteOrder::Little;
  for (uint64_t i = 0; i < count; ++i) dst[i] = Load<T>(p + i * sizeof(T), kSwapped);
}

}  // namespace RavZByteOrderDetail

// ---------------------------------------------------------------------------
// Non-owning view of bytes: pointer + 64-bit size.

class RavZByteView {
 public:
  RavZByteView() = default;
  // A null pointer gives an empty view whatever the size says.
  RavZByteView(const void* data, uint64_t size)
      : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

  const uint8_t* data() const { return m_data; }
  uint64_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  // True when [offset, offset + length) lies inside the view.
  bool contains(uint64_t offset, uint64_t length) const { return RavZRangeFits(offset, length, m_size); }

  // Sub-view of `length` bytes at `offset`; false (out untouched) when the
  // range is not inside this view.
  bool trySub(uint64_t offset, uint64_t length, RavZByteView& out) const {
    if (!contains(offset, length)) return false;
    out = RavZByteView(length ? m_data + offset : m_data, length);
    return true;
  }
  // Sub-view of `count` elements of `elementSize` bytes at `offset`, with
  // count * elementSize checked for overflow.
  bool trySubArray(uint64_t offset, uint64_t count, uint64_t elementSize, RavZByteView& out) const {
    uint64_t bytes;
    if (!RavZCheckedMul(count, elementSize, bytes)) return false;
    return trySub(offset, bytes, out);
  }
  // Sub-view from `offset` to the end.
  bool trySubFrom(uint64_t offset, RavZByteView& out) const {
    if (offset > m_size) return false;
    return trySub(offset, m_size - offset, out);
  }
  // Throwing forms.
  RavZByteView sub(uint64_t offset, uint64_t length) const {
    RavZByteView out;
    if (!trySub(offset, length, out)) throw RavZByteReaderError(offset, length, m_size);
    return out;
  }
  RavZByteView subFrom(uint64_t offset) const {
    RavZByteView out;
    if (!trySubFrom(offset, out)) throw RavZByteReaderError(offset, 0, m_size);
    return out;
  }

  // Positioned read of one value; false (out untouched) when out of range.
  template <class T>
  bool readAt(uint64_t offset, RavZByteOrder order, T& out) const {
    if (!contains(offset, sizeof(T))) return false;
    out = RavZByteOrderDetail::Load<T>(m_data + offset, order);
    return true;
  }
  // Copies `length` bytes at `offset` to `dst`; false (nothing copied) when
  // out of range.
  bool copyAt(uint64_t offset, void* dst, uint64_t length) const {
    if (!contains(offset, length)) return false;
    if (length) std::memcpy(dst, m_data + offset, length);
    return true;
  }

 private:
  const uint8_t* m_data = nullptr;
  uint64_t m_size = 0;
};

// ---------------------------------------------------------------------------
// Cursor over a view with a current byte order.

class RavZByteReader {
 public:
  RavZByteReader() = default;
  explicit RavZByteReader(RavZByteView view, RavZByteOrder order = RavZByteOrder::Little)
      : m_view(view), m_limit(view.size()), m_order(order) {}
  RavZByteReader(const void* data, uint64_t size, RavZByteOrder order = RavZByteOrder::Little)
      : RavZByteReader(RavZByteView(data, size), order) {}

  // --- State ---------------------------------------------------------------
  const RavZByteView& view() const { return m_view; }
  uint64_t size() const { return m_view.size(); }
  uint64_t position() const { return m_pos; }
  // Bytes left after the cursor; 0 once the reader has failed.
  uint64_t remaining() const { return m_limit - m_pos; }
  RavZByteOrder order() const { return m_order; }
  void setOrder(RavZByteOrder order) { m_order = order; }

  bool failed() const { return m_failed; }
  bool ok() const { return !m_failed; }
  // Forgets an earlier failure; the cursor stays where it was.
  void clearFailure() {
    m_failed = false;
    m_limit = m_view.size();
  }
  // Throws RavZByteReaderError when an earlier read failed.
  void require() const {
    if (m_failed) throw RavZByteReaderError("byte reader: read outside the data");
  }

  // --- Sticky value reads: 0 on failure --------------------------------------
  uint8_t u8() { return value<uint8_t>(RavZByteOrder::Little); }
  int8_t i8() { return value<int8_t>(RavZByteOrder::Little); }

  uint16_t u16() { return value<uint16_t>(m_order); }
  uint16_t u16be() { return value<uint16_t>(RavZByteOrder::Big); }
  uint16_t u16le() { return value<uint16_t>(RavZByteOrder::Little); }
  int16_t i16() { return value<int16_t>(m_order); }
  int16_t i16be() { return value<int16_t>(RavZByteOrder::Big); }
  int16_t i16le() { return value<int16_t>(RavZByteOrder::Little); }

  uint32_t u32() { return value<uint32_t>(m_order); }
  uint32_t u32be() { return value<uint32_t>(RavZByteOrder::Big); }
  uint32_t u32le() { return value<uint32_t>(RavZByteOrder::Little); }
  int32_t i32() { return value<int32_t>(m_order); }
  int32_t i32be() { return value<int32_t>(RavZByteOrder::Big); }
  int32_t i32le() { return value<int32_t>(RavZByteOrder::Little); }

  uint64_t u64() { return value<uint64_t>(m_order); }
  uint64_t u64be() { return value<uint64_t>(RavZByteOrder::Big); }
  uint64_t u64le() { return value<uint64_t>(RavZByteOrder::Little); }
  int64_t i64() { return value<int64_t>(m_order); }
  int64_t i64be() { return value<int64_t>(RavZByteOrder::Big); }
  int64_t i64le() { return value<int64_t>(RavZByteOrder::Little); }

  float f32() { return value<float>(m_order); }
  float f32be() { return value<float>(RavZByteOrder::Big); }
  float f32le() { return value<float>(RavZByteOrder::Little); }
  double f64() { return value<double>(m_order); }
  double f64be() { return value<double>(RavZByteOrder::Big); }
  double f64le() { return value<double>(RavZByteOrder::Little); }

  // --- Try reads: false on failure (out untouched) ----------------------------
  template <class T>
  bool tryRead(T& out) { return readIn(m_order, out); }
  template <class T>
  bool tryReadBE(T& out) { return readIn(RavZByteOrder::Big, out); }
  template <class T>
  bool tryReadLE(T& out) { return readIn(RavZByteOrder::Little, out); }
  template <class T>
  bool readIn(RavZByteOrder order, T& out) {
    if (remaining() < sizeof(T)) return fail();
    out = RavZByteOrderDetail::Load<T>(m_view.data() + m_pos, order);
    m_pos += sizeof(T);
    return true;
  }

  // Reads `count` values into dst[0..count), count * sizeof(T) checked for
  // overflow; on failure nothing is written and the cursor stays.
  template <class T>
  bool readArray(T* dst, uint64_t count) { return readArrayIn(m_order, dst, count); }
  template <class T>
  bool readArrayIn(RavZByteOrder order, T* dst, uint64_t count) {
    uint64_t bytes;
    if (m_failed || !RavZCheckedMul(count, sizeof(T), bytes) || bytes > remaining()) return fail();
    if (bytes) RavZByteOrderDetail::LoadArray(m_view.data() + m_pos, order, dst, count);
    m_pos += bytes;
    return true;
  }

  // --- Peeks: read without moving; a failed peek does not fail the reader ---
  template <class T>
  bool peek(T& out) const { return peekIn(m_order, out); }
  template <class T>
  bool peekIn(RavZByteOrder order, T& out) const {
    if (remaining() < sizeof(T)) return false;
    out = RavZByteOrderDetail::Load<T>(m_view.data() + m_pos, order);
    return true;
  }
  // Peek `offset` bytes ahead of the cursor.
  template <class T>
  bool peekAt(uint64_t offset, RavZByteOrder order, T& out) const {
    if (!RavZRangeFits(offset, sizeof(T), remaining())) return false;
    out = RavZByteOrderDetail::Load<T>(m_view.data() + m_pos + offset, order);
    return true;
  }

  // --- Moving ----------------------------------------------------------------
  bool skip(uint64_t length) {
    if (m_failed || length > remaining()) return fail();
    m_pos += length;
    return true;
  }
  // Absolute position in [0, size()].
  bool seek(uint64_t position) {
    if (m_failed || position > m_view.size()) return fail();
    m_pos = position;
    return true;
  }
  // Relative move; refuses a result before the start or past the end.
  bool seekBy(int64_t delta) {
    if (delta >= 0) return skip(static_cast<uint64_t>(delta));
    const uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;  // |delta| without overflow
    if (m_failed || back > m_pos) return fail();
    m_pos -= back;
    return true;
  }

  // --- Bytes out ---------------------------------------------------------------
  // Copies `length` bytes to dst and moves past them.
  bool getBytes(void* dst, uint64_t length) {
    if (m_failed || length > remaining()) return fail();
    if (length) std::memcpy(dst, m_view.data() + m_pos, length);
    m_pos += length;
    return true;
  }
  // Hands out a view of the next `length` bytes and moves past them.
  bool getBytes(uint64_t length, RavZByteView& out) {
    if (m_failed || length > remaining()) return fail();
    m_view.trySub(m_pos, length, out);
    m_pos += length;
    return true;
  }
  // View of `count` elements of `elementSize` bytes, count * size checked.
  bool getArrayView(uint64_t count, uint64_t elementSize, RavZByteView& out) {
    uint64_t bytes;
    if (!RavZCheckedMul(count, elementSize, bytes)) return fail();
    return getBytes(bytes, out);
  }
  // View of the bytes not read yet (empty once failed).
  RavZByteView rest() const {
    RavZByteView out;
    m_view.trySub(m_pos, remaining(), out);
    return out;
  }

  // --- Throwing reads ----------------------------------------------------------
  template <class T>
  T take() { return takeIn<T>(m_order); }
  template <class T>
  T takeBE() { return takeIn<T>(RavZByteOrder::Big); }
  template <class T>
  T takeLE() { return takeIn<T>(RavZByteOrder::Little); }
  template <class T>
  T takeIn(RavZByteOrder order) {
    T out{};
    if (!readIn(order, out)) throwRange(sizeof(T));
    return out;
  }
  void skipOrThrow(uint64_t length) {
    if (!skip(length)) throwRange(length);
  }
  void seekOrThrow(uint64_t position) {
    if (!seek(position)) throw RavZByteReaderError(position, 0, size());
  }
  RavZByteView takeBytes(uint64_t length) {
    RavZByteView out;
    if (!getBytes(length, out)) throwRange(length);
    return out;
  }

 private:
  template <class T>
  T value(RavZByteOrder order) {
    T out{};
    readIn(order, out);
    return out;
  }
  // Marks the reader failed: remaining() drops to 0 so every later read fails
  // on its ordinary range check.
  bool fail() {
    m_failed = true;
    m_limit = m_pos;
    return false;
  }
  [[noreturn]] void throwRange(uint64_t length) const;

  RavZByteView m_view;
  uint64_t m_pos = 0;
  uint64_t m_limit = 0;  // size(), or the position at the first failure
  RavZByteOrder m_order = RavZByteOrder::Little;
  bool m_failed = false;
};

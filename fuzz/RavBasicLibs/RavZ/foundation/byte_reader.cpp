// Drives the byte reader with random structures: the input is both the data
// and the program.  A second reader over the input yields opcodes and operands
// (read widths and byte orders, sub-views, skips, seeks, peeks, byte copies,
// arrays, throwing reads) applied to a stack of readers over the same bytes.
// Every view handed out is touched end to end so that the sanitizers see any
// access outside the input, and the reader's invariants are checked after
// each step.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RavZ/foundation/RavZByteReader.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr int kMaxSteps = 4096;
constexpr int kMaxDepth = 8;

volatile uint64_t g_sink;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckInvariants(const RavZByteReader& r) {
  Check(r.position() <= r.size());
  Check(r.remaining() <= r.size() - r.position());
  if (r.failed()) Check(r.remaining() == 0);
}

// Reads every byte of the view.
void Touch(const RavZByteView& v) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < v.size(); ++i) sum += v.data()[i];
  g_sink = g_sink + sum;
}

// Operand of the size the selector picks: small values hit the edges, the
// wide ones reach huge and "negative" offsets.
uint64_t Operand(RavZByteReader& program, uint8_t selector) {
  switch (selector & 3) {
    case 0: return program.u8();
    case 1: return program.u16le();
    case 2: return program.u32le();
    default: return program.u64le();
  }
}

template <class T>
void ReadOne(RavZByteReader& r, RavZByteOrder order) {
  const uint64_t before = r.position();
  T value{};
  const bool ok = r.readIn(order, value);
  Check(ok ? r.position() == before + sizeof(T) : r.position() == before);
  if constexpr (std::is_integral_v<T>) g_sink = g_sink + static_cast<uint64_t>(value);
}

void ReadWidth(RavZByteReader& r, uint8_t kind, RavZByteOrder order) {
  switch (kind % 10) {
    case 0: ReadOne<uint8_t>(r, order); break;
    case 1: ReadOne<int8_t>(r, order); break;
    case 2: ReadOne<uint16_t>(r, order); break;
    case 3: ReadOne<int16_t>(r, order); break;
    case 4: ReadOne<uint32_t>(r, order); break;
    case 5: ReadOne<int32_t>(r, order); break;
    case 6: ReadOne<uint64_t>(r, order); break;
    case 7: ReadOne<int64_t>(r, order); break;
    case 8: ReadOne<float>(r, order); break;
    default: ReadOne<double>(r, order); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) size = kMaxInput;
  RavZByteView input(data, size);
  RavZByteReader program(input);

  RavZByteReader stack[kMaxDepth];
  int depth = 0;
  stack[0] = RavZByteReader(input, RavZByteOrder::Big);

  uint8_t buffer[256];
  uint16_t words[64];

  for (int step = 0; step < kMaxSteps; ++step) {
    const uint8_t op = program.u8();
    if (program.failed()) break;
    const uint8_t arg = program.u8();
    RavZByteReader& r = stack[depth];
    const RavZByteOrder order = (arg & 0x80) ? RavZByteOrder::Big : RavZByteOrder::Little;

    switch (op % 16) {
      case 0:
      case 1:
      case 2:
        ReadWidth(r, arg, order);
        break;
      case 3:  // sticky reads in the reader's own order
        g_sink = g_sink + r.u16() + r.u32() + r.u64() + static_cast<uint64_t>(r.i16());
        break;
      case 4:
        r.skip(Operand(program, arg));
        break;
      case 5:
        r.seek(Operand(program, arg));
        break;
      case 6:
        r.seekBy(static_cast<int64_t>(Operand(program, arg)));
        break;
      case 7: {  // push a sub-view
        const uint64_t offset = Operand(program, arg);
        const uint64_t length = Operand(program, arg >> 2);
        RavZByteView sub;
        if (r.view().trySub(offset, length, sub)) {
          Touch(sub);
          if (depth + 1 < kMaxDepth) stack[++depth] = RavZByteReader(sub, order);
        }
        break;
      }
      case 8:  // pop
        if (depth > 0) --depth;
        break;
      case 9: {  // copy or view bytes out
        const uint64_t length = Operand(program, arg);
        if (length <= sizeof(buffer)) {
          r.getBytes(buffer, length);
          g_sink = g_sink + buffer[0];
        } else {
          RavZByteView out;
          if (r.getBytes(length, out)) Touch(out);
        }
        break;
      }
      case 10: {  // arrays, count x size checked
        const uint64_t count = Operand(program, arg);
        if (count <= 64) {
          r.readArrayIn(order, words, count);
        } else {
          RavZByteView out;
          if (r.getArrayView(count, (arg >> 2) % 9, out)) Touch(out);
        }
        break;
      }
      case 11: {  // peeks never fail the reader
        const bool failedBefore = r.failed();
        uint32_t value;
        r.peekAt(Operand(program, arg), order, value);
        uint16_t small;
        r.peek(small);
        Check(r.failed() == failedBefore);
        break;
      }
      case 12:  // throwing forms
        try {
          g_sink = g_sink + r.takeIn<uint32_t>(order);
          r.skipOrThrow(Operand(program, arg));
          r.require();
        } catch (const RavZByteReaderError&) {
        }
        break;
      case 13: {  // positioned reads and sub-arrays on the view
        const uint64_t offset = Operand(program, arg);
        uint64_t value;
        if (r.view().readAt(offset, order, value)) g_sink = g_sink + value;
        RavZByteView sub;
        if (r.view().trySubArray(offset, Operand(program, arg >> 2), (arg >> 4) % 9, sub)) Touch(sub);
        if (r.view().copyAt(offset, buffer, arg % sizeof(buffer))) g_sink = g_sink + buffer[0];
        break;
      }
      case 14:
        r.clearFailure();
        break;
      default:
        r.setOrder(order);
        Touch(r.rest());
        break;
    }
    CheckInvariants(r);
  }
  return 0;
}

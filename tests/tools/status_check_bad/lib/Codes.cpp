// A component that spells its statuses: three of the lines below must be
// named by the status check, and nothing else (-10004 in a comment is fine).
#include <cstdint>

constexpr int16_t kNotOpen = -10604;
const char* kText = "return -10005;";
double Half() { return -1.5; }
int16_t Open(bool ok) { return ok ? 0 : -10131; }
int16_t Read(int32_t n) {
  if (n < 0) return -10004;
  return static_cast<int16_t>(n - 20000);
}

// STUB: RavZCacheManKey::AddFilter1D, the cache-key appender of a 1-D filter
// kernel (divisor, centre index, then every tap in use; nothing for a kernel
// without data, with fewer than two taps or a divisor <= 0), is added
// together with the filter kernel class RavZFilterObject1D of the filters.
// This marker is replaced by that appender; no caller exists before then.
#pragma once

inline constexpr bool RavZCacheManKeyAddFilter1D_stub = true;

// Error object of the JPEG library.  It is thrown by value inside the library
// only; every public entry point catches it and answers its failure value.
#pragma once

#include <cstdint>

enum RavBHErrorKind : int32_t {
    RavBHJXERR = 0,      // error
    RavBHJXPROBLEM = 1,  // problem in the data
    RavBHJXMARKER = 2,   // a marker met in the entropy-coded data; the code is the marker
};

// Codes raised by the library.
enum : int32_t {
    kRavBHCodeBadHeader = 4096,     // RavBHJXERR: unsupported or invalid header
    kRavBHCodeBadTable = 4100,      // RavBHJXERR: invalid or undefined table
    kRavBHCodeBadScan = 4101,       // RavBHJXERR: invalid scan
    kRavBHCodeBadData = 8192,       // RavBHJXPROBLEM: corrupt entropy-coded data
    kRavBHCodeEndOfData = 8197,     // RavBHJXPROBLEM: the data ended
    kRavBHCodeWriteFailed = 8198,   // RavBHJXPROBLEM: output failed
    kRavBHCodeNoMarker = 8199,      // RavBHJXPROBLEM: no marker where one was due
};

class RavBHError {
public:
    RavBHError(int32_t kind, int32_t code) : m_kind(kind), m_code(code) {}

    int32_t Kind() const { return m_kind; }
    int32_t Code() const { return m_code; }
    // The marker for a marker error, else -1.
    int32_t MarkerCode() const { return m_kind == RavBHJXMARKER ? m_code : -1; }

    [[noreturn]] static void Throw(int32_t kind, int32_t code) { throw RavBHError(kind, code); }
    [[noreturn]] static void Problem(int32_t code) { throw RavBHError(RavBHJXPROBLEM, code); }
    [[noreturn]] static void Error(int32_t code) { throw RavBHError(RavBHJXERR, code); }
    [[noreturn]] static void Marker(int32_t marker) { throw RavBHError(RavBHJXMARKER, marker); }

private:
    int32_t m_kind;
    int32_t m_code;
};

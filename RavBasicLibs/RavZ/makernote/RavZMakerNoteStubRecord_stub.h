// The stand-in record of the makers' parsers whose notes are not parsed yet
// (Panasonic, Verivaz, Leaf, Sigma, Mamiya, Phase One, Olympus, Fuji,
// Kodak, Epson, Minolta): numbers by key, texts by key and numbers by name.
//
// Each parser declares the keys of the values it answers from the record
// (its StubKey enumeration) and a record type of its own derived from this
// one, so that every class has its own process-wide slot
// (RavZMakerNoteStubValues_stub).  A key the record does not hold answers
// as a missing tag.  A value list carries what the tag would: bytes of a
// byte record, 16-bit values of a short list, doubles of a rational list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RavZMakerNoteStubRecord_stub {
  std::map<int32_t, std::vector<double>> numbers;
  std::map<int32_t, std::string> texts;
  std::map<std::string, std::vector<double>> named;

  const std::vector<double>* Find(int32_t key) const {
    const auto it = numbers.find(key);
    return it == numbers.end() ? nullptr : &it->second;
  }
  const std::vector<double>* FindNamed(const std::string& name) const {
    const auto it = named.find(name);
    return it == named.end() ? nullptr : &it->second;
  }
  const std::string* FindText(int32_t key) const {
    const auto it = texts.find(key);
    return it == texts.end() ? nullptr : &it->second;
  }
  // The first value of a key, or fallback when the key is missing or empty.
  double Value(int32_t key, double fallback) const {
    const std::vector<double>* v = Find(key);
    return v && !v->empty() ? v->front() : fallback;
  }
  bool Has(int32_t key) const { return Find(key) != nullptr; }
  // The first value as an integer; false when missing, empty or not an
  // integer in the 32-bit range.
  bool Int(int32_t key, int32_t& out) const {
    const std::vector<double>* v = Find(key);
    if (!v || v->empty()) return false;
    const double d = v->front();
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;
    out = static_cast<int32_t>(d);
    return true;
  }
  // The values as bytes (each taken modulo 256).
  bool Bytes(int32_t key, std::vector<uint8_t>& out) const {
    const std::vector<double>* v = Find(key);
    if (!v) return false;
    out.clear();
    for (double d : *v) out.push_back(static_cast<uint8_t>(ToInt64(d) & 0xFF));
    return true;
  }
  // A double as a 64-bit integer; 0 for one outside the range (or NaN).
  static int64_t ToInt64(double d) {
    return d >= -9.0e18 && d <= 9.0e18 ? static_cast<int64_t>(d) : 0;
  }
};

// The registrar: writes and removes a table of registry keys with their
// values in one registry change, in the manner of a registration script.
//
// Each key has a mode.  A ForceRemove key is deleted with everything below
// it and created anew on registration, and deleted on unregistration; a
// NoRemove key is created (with its values) on registration and stays on
// unregistration; a key without a mode is created on registration and
// deleted with what is below it on unregistration.  Texts and key paths may
// hold replacements "%NAME%", filled from the caller's list; "%%" is a
// single '%'.  A replacement that the list lacks fails the whole change
// with DISP_E_EXCEPTION, so nothing is half written.
#pragma once

#include <cstddef>
#include <string>

#include "platform/rav_registry.h"

enum class RavRegistrarMode { None, ForceRemove, NoRemove };

struct RavRegistrarValue {
  const char* name;  // null: the key's default value
  DWORD type;        // REG_SZ, REG_DWORD or REG_BINARY
  const char* text;  // REG_SZ (replacements apply)
  DWORD dword;       // REG_DWORD
  const BYTE* bytes;  // REG_BINARY
  DWORD size;
};

struct RavRegistrarKey {
  int root;  // 0 classes, 1 machine
  const char* path;
  RavRegistrarMode mode;
  const RavRegistrarValue* values;
  size_t valueCount;
};

struct RavRegistrarReplacement {
  std::string name;
  std::string value;
};

constexpr HRESULT DISP_E_EXCEPTION = rav_hr(0x80020009u);

// Registers (register true) or unregisters the table.  S_OK, or
// HRESULT_FROM_WIN32 of the registry's status.
HRESULT RavRegistrarUpdate(const RavRegistrarKey* keys, size_t count, const RavRegistrarReplacement* replacements,
                           size_t replacementCount, bool registering);

// Fills "%NAME%" replacements into text: false when one is missing or a '%'
// does not close.
bool RavRegistrarReplace(const std::string& text, const RavRegistrarReplacement* replacements, size_t count,
                         std::string* out);

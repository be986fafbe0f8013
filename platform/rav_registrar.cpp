// The registrar over the file-backed registry: one locked change per call.
#include "platform/rav_registrar.h"

#include <exception>
#include <vector>

#include "platform/rav_error.h"
#include "platform/rav_string.h"

bool RavRegistrarReplace(const std::string& text, const RavRegistrarReplacement* replacements, size_t count,
                         std::string* out) {
  // Text and out must be different strings, because this clear would empty the input. On a false
  // return out keeps what was built so far.
  out->clear();
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('%', at);
    if (open == std::string::npos) {
      out->append(text, at, std::string::npos);
      break;
    }
    out->append(text, at, open - at);
    // In "a%X%b" with X set to "1", open is 1, close is 3, the name is "X" and the scan goes on at
    // 4, giving "a1b". Inserted values are not scanned again, so a '%' inside one stays as it is.
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) return false;
    const std::string name = text.substr(open + 1, close - open - 1);
    if (name.empty()) {
      *out += '%';
    } else {
      bool found = false;
      for (size_t i = 0; i < count && !found; ++i) {
        // Names match without regard to case, and the first match in the list wins.
        if (_stricmp(replacements[i].name.c_str(), name.c_str()) == 0) {
          *out += replacements[i].value;
          found = true;
        }
      }
      if (!found) return false;
    }
    at = close + 1;
  }
  return true;
}

HRESULT RavRegistrarUpdate(const RavRegistrarKey* keys, size_t count, const RavRegistrarReplacement* replacements,
                           size_t replacementCount, bool registering) {
  if (keys == nullptr && count > 0) return E_INVALIDARG;
  // Carries the cause out of the callback, whose status alone could not tell a failed replacement
  // from another invalid parameter. An unknown root or a null path sets it too.
  bool badReplacement = false;
  const LSTATUS status = RavRegistryEdit([&](RavRegistryModel& model, bool& changed) -> LSTATUS {
    // Every path first, so a bad one changes nothing.
    std::vector<std::string> paths(count);
    for (size_t i = 0; i < count; ++i) {
      const HKEY root = RavRegistryRoot(keys[i].root);
      std::string sub;
      if (root == nullptr || keys[i].path == nullptr ||
          !RavRegistrarReplace(keys[i].path, replacements, replacementCount, &sub)) {
        badReplacement = true;
        return ERROR_INVALID_PARAMETER;
      }
      paths[i] = RavRegistryFullPath(root, sub.c_str());
      if (paths[i].empty()) return ERROR_INVALID_PARAMETER;
    }
    if (!registering) {
      // Goes from the last row to the first. The test comes before the decrement, so a count of 2
      // visits 1 and 0, and a count of 0 visits nothing.
      for (size_t i = count; i-- > 0;) {
        if (keys[i].mode != RavRegistrarMode::NoRemove) {
          // DeleteTree stands left of the || so that it still runs when changed is already true.
          changed = model.DeleteTree(paths[i]) || changed;
          continue;
        }
        // A kept key loses the values the table wrote into it; others'
        // values and the key itself stay.
        RavRegistryKey* key = model.Find(paths[i]);
        for (size_t v = 0; key != nullptr && v < keys[i].valueCount; ++v)
          changed = key->values.erase(RavRegistryValueKey(keys[i].values[v].name)) > 0 || changed;
      }
      return ERROR_SUCCESS;
    }
    // ForceRemove keys are cleared before anything is written, so a key
    // written by an earlier row below one of them is not lost again.
    for (size_t i = 0; i < count; ++i)
      if (keys[i].mode == RavRegistrarMode::ForceRemove) model.DeleteTree(paths[i]);
    for (size_t i = 0; i < count; ++i) {
      // An existing key is reused, so registering again overwrites the table's values and keeps
      // the others. An error from here on drops the edited model, and the file stays as it was.
      RavRegistryKey* key = model.Create(paths[i], nullptr);
      if (key == nullptr) return ERROR_INVALID_PARAMETER;
      for (size_t v = 0; v < keys[i].valueCount; ++v) {
        const RavRegistrarValue& in = keys[i].values[v];
        RavRegistryValue value;
        value.name = in.name == nullptr ? std::string() : std::string(in.name);
        value.type = in.type;
        if (in.type == REG_SZ) {
          std::string text;
          if (!RavRegistrarReplace(in.text == nullptr ? "" : in.text, replacements, replacementCount, &text)) {
            badReplacement = true;
            return ERROR_INVALID_PARAMETER;
          }
          value.data.assign(text.begin(), text.end());
        } else if (in.type == REG_DWORD) {
          // The low byte goes first: 0x12345678 is stored as 78 56 34 12, the order AppendValue
          // reads.
          value.data = {static_cast<BYTE>(in.dword), static_cast<BYTE>(in.dword >> 8),
                        static_cast<BYTE>(in.dword >> 16), static_cast<BYTE>(in.dword >> 24)};
        } else if (in.type == REG_BINARY) {
          if (in.bytes != nullptr) value.data.assign(in.bytes, in.bytes + in.size);
        } else {
          return ERROR_INVALID_PARAMETER;
        }
        // The map key is the lower-cased name, so "Foo" and "foo" share one slot and the later row
        // wins.
        key->values[RavRegistryValueKey(in.name)] = std::move(value);
      }
    }
    changed = true;
    return ERROR_SUCCESS;
  });
  if (badReplacement) return DISP_E_EXCEPTION;
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

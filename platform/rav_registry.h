// The registry in place of the system's: two roots (classes and machine
// settings) with keys, and string, DWORD and binary values, kept in one text
// file in the form of a registry export:
//
//   KVRREGISTRY 1
//   [HKEY_CLASSES_ROOT\.kvr]
//   @="kvrfile"
//   "Content Type"="image/KORVELKVR"
//   "EditFlags"=dword:00010000
//   "Pattern"=hex:49,49,2a,00
//
// The file is $XDG_CONFIG_HOME/kvrcodec/registry.reg (~/.config when the
// variable is unset); KVR_REGISTRY_FILE names another file, so tests and
// tools can keep a registry of their own.  Without HOME, XDG_CONFIG_HOME and
// KVR_REGISTRY_FILE there is no registry: every call answers
// ERROR_ACCESS_DENIED rather than fall back to a shared folder.  The file's
// folder must be one that only its user (or root) can write, since whoever
// may write there could plant a registry naming their own library: a
// folder that is a link, belongs to another user or is writable by group or
// others is refused the same way, for reads too; missing folders are made
// private (0700).  RavRegistryPlaceProblem says why in words.  Every change reads the file,
// applies the change and writes a new file that replaces the old one in one
// rename, all under an exclusive lock on a lock file beside it; reads take a
// shared lock.  Two processes registering at once therefore never lose or
// tear each other's keys.  A lock that another process keeps (one stopped
// mid-write, say) is waited for a bounded time (RavRegistryLockWaitSeconds),
// and the caller's own cancel test may end the wait sooner
// (RavRegistrySetCancelTest): every call then fails with that status.  A
// signal the host catches only wakes the wait, which goes on.
//
// The file is untrusted input: it is size-limited, and a line that does not
// parse makes the whole file unreadable (ERROR_BADDB) rather than letting a
// change silently drop what could not be read.
//
// Key and value names compare without regard to ASCII case and keep the case
// they were created with.  Handles are heap objects naming a root and a
// path; a key may be deleted while a handle to it is open (later operations
// on the handle answer ERROR_FILE_NOT_FOUND or recreate nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/rav_error.h"
#include "platform/rav_types.h"

struct RavRegistryHandle;
using HKEY = RavRegistryHandle*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// The predefined roots (handles that need no closing).
HKEY RavRegistryRoot(int index);
#define HKEY_CLASSES_ROOT (RavRegistryRoot(0))
#define HKEY_LOCAL_MACHINE (RavRegistryRoot(1))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_CANTWRITE = 1013;

// Creates (or opens) subKey below key; subKey may hold several levels
// separated by '\'.  An empty or null subKey opens key itself.
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM sam,
                        void* security, HKEY* result, DWORD* disposition);
// Opens an existing key: ERROR_FILE_NOT_FOUND when it does not exist.
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
LSTATUS RegCloseKey(HKEY key);
// name null or "" is the key's default value.  A REG_SZ value is stored
// up to its first zero byte.
LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// The usual size protocol: with data null, size receives the bytes needed;
// with a buffer too small, ERROR_MORE_DATA and the size needed.  REG_SZ
// values come with their terminating zero.
LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegDeleteValueA(HKEY key, const char* name);
// Deletes subKey (key itself for null or "") with everything below it.
LSTATUS RegDeleteTreeA(HKEY key, const char* subKey);
// The index-th direct subkey's name (sorted without regard to case);
// ERROR_NO_MORE_ITEMS past the last.  nameChars holds the buffer's size in
// characters on entry and the name's length (without terminator) on exit.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameChars, DWORD* reserved, char* keyClass,
                      DWORD* classChars, FILETIME* lastWrite);

// --- The model and the file, for the registrar and for tests ----------------

struct RavRegistryValue {
  std::string name;  // as created ("" for the default value)
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct RavRegistryKey {
  std::string path;  // "HKEY_CLASSES_ROOT\\CLSID\\{...}" as created
  std::map<std::string, RavRegistryValue> values;  // by lower-case name
};

// The whole registry: keys by their lower-case full path.  Parent keys are
// always present when a child is.
class RavRegistryModel {
 public:
  // Parses the file's text; false for anything malformed.
  bool Parse(const std::string& text);
  std::string Serialize() const;

  // Full paths are "ROOT\\a\\b" with ROOT one of the root names.
  RavRegistryKey* Find(const std::string& fullPath);
  const RavRegistryKey* Find(const std::string& fullPath) const;
  RavRegistryKey* Create(const std::string& fullPath, bool* created);
  // Deletes the key and every key below it; false when it did not exist.
  bool DeleteTree(const std::string& fullPath);
  // Direct subkey names of a key, sorted without regard to case.
  std::vector<std::string> SubKeys(const std::string& fullPath) const;
  size_t KeyCount() const { return m_keys.size(); }

 private:
  std::map<std::string, RavRegistryKey> m_keys;
};

// A value name's key in RavRegistryKey::values: the name in lower case
// ("" for null, the default value).
std::string RavRegistryValueKey(const char* name);

// Largest registry file that is read (larger: ERROR_BADDB).
constexpr uint64_t kRavRegistryFileLimit = 16u << 20;

// The file in use (see the header comment); "" when the variables give no
// place for it.
std::string RavRegistryFilePath();
// Why the registry cannot be used where the variables put it, in words for
// a user, naming what to set; "" when it can (see the header comment).
std::string RavRegistryPlaceProblem();
// The lock file beside a registry file (its path and ".lock").
std::string RavRegistryLockPath(const std::string& registryPath);
// How long a read or change waits for the lock that another process holds:
// KVR_REGISTRY_WAIT seconds (a number from 0 to 3600), else 10.  Past it
// the call answers ERROR_LOCK_VIOLATION.
constexpr double kRavRegistryDefaultWaitSeconds = 10;
constexpr double kRavRegistryMaximumWaitSeconds = 3600;
double RavRegistryLockWaitSeconds();
// "" when KVR_REGISTRY_WAIT is unset, empty or such a number; else a
// sentence naming the variable, its value and what it takes.  The wait
// takes such a value as the default; the tools refuse to run with it
// rather than wait otherwise than asked.
std::string RavRegistryLockWaitProblem();
// The caller's interruption while the lock is waited for: the test is asked
// after every try that finds the lock held and as soon as a signal comes
// (the wait sleeps with signals let in), and when it answers true the wait
// ends with ERROR_CANCELLED.  A tool that cancels on Ctrl-C sets one that reads the
// flag its handler sets.  Process-wide; null (the default) lets only the
// wait's time end it, whatever signals come.
using RavRegistryCancelTest = bool (*)();
void RavRegistrySetCancelTest(RavRegistryCancelTest test);
// One change: locks, reads the file into a model (an absent file is an
// empty registry), runs edit and, when it answers ERROR_SUCCESS and changed
// is set, writes the model back through a rename.  The edit's status, or
// the file's.
LSTATUS RavRegistryEdit(const std::function<LSTATUS(RavRegistryModel&, bool& changed)>& edit);
// Why a change of the registry file would fail now, in words for a user,
// or "" when every step of a change works: its place is refused
// (RavRegistryPlaceProblem), its folder cannot be made, the
// lock file or a new file beside it cannot be created (the system's reason
// follows), or the file cannot be read or is not a registry file.
std::string RavRegistryFileProblem();
// One read under the shared lock.
LSTATUS RavRegistryRead(const std::function<LSTATUS(const RavRegistryModel&)>& read);

// The full path of a handle plus a subkey ("" when the handle is invalid or
// the subkey is malformed: empty components, '/' or control characters).
std::string RavRegistryFullPath(HKEY key, const char* subKey);

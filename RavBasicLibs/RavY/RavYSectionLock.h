// Lock files of the tile sections' swap files in the shared working folder.
// A section number belongs to the process holding an exclusive flock on its
// ".lck" file; a lock file nobody holds is stale, and its section files may
// be deleted.
#pragma once

#include <string>

// The section name of number n: "DefaultTCCBSection" and four digits.
std::string RavYSectionName(int n);

// The host claims the numbers 0000 to this one.
constexpr int kRavYLastSectionNumber = 9998;

// Takes the lock file at path: opened without truncation and without
// following a link (created 0600 when missing), locked exclusively without
// waiting, and confirmed to still be the file at path and this user's own.
// The descriptor, or -1 when the number is busy or the file cannot be had;
// *error (when given) is then the system's error (errno) for a file that
// cannot be opened or created, 0 for a number another holder has (another
// user's lock file among them, held or not).
int RavYTakeSectionLock(const std::string& path, int* error = nullptr);

// Deletes the lock file (when remove is set) while still holding it, then
// closes it.
void RavYReleaseSectionLock(int fd, const std::string& path, bool remove);

// Deletes the ".vm0", ".vm1", ".tcs" and ".lck" files of every section number
// the host claims (0000 to 9998) whose lock file is in folder (ending in '/')
// and held by nobody.
void RavYCleanStaleSections(const std::string& folder);

// ICC profiles as files, and the engine's internal working profile.
//
// The platform's colour management opens profiles by path, so profiles that
// arrive as byte blocks (embedded in an input image, handed over by a
// document) are written once per process into the engine's profile folder,
// named by their content key ("KEY@RAV.icc", KEY the 13-character text of
// the block's 64-bit key), remembered in a list and deleted together at
// shut-down.  The folder is the one the engine start-up names, or a private
// folder (mode 0700) made under the temporary folder; files are created
// anew (never through a link, mode 0600).
//
// The internal working profile is a linear (gamma 1.0) matrix-and-curve
// display profile of the engine's wide-gamut working primaries, built once
// in memory and kept to the end of the process.
//
// One process-wide lock guards the list, the folder and the internal
// profile; files are written under it and deleted after it (on a private
// copy of the list).
#pragma once

#include <cstdint>

#include "RavY/RavYPathSpecA.h"
#include "RavY/RavYPathSpecDirA.h"

class RavXcmsProfile;

// The description of the internal working profile.
inline constexpr const char* kRavEInternalProfileDescription = "TELMORAN Internal Use";

// Writes the profile's bytes to its cache file unless that file is listed
// and present, and fills `out` with the file's path: 0, or -1 for a null or
// empty block, no profile folder, or a file that cannot be written.
int16_t RavEMakeUpICCProfileFile(const void* bytes, int32_t length, RavYPathSpecA* out);
// True when the path is listed and its file exists; a listed path whose
// file is gone is taken off the list (false).
bool RavEIsICCProfileFileListed(const RavYPathSpecA& path);
// Empties the list and deletes every file that was on it: 0, or -1 when any
// deletion failed (the others are still deleted).
int16_t RavEDeleteICCProfileFiles();
// The number of listed files (tests and dumps).
int32_t RavEGetICCProfileFileCount();

// The internal working profile, built on the first call; null when it
// cannot be made.  It lives to the end of the process.
RavXcmsProfile* RavEGetInternalICCProfile();

// A copy of the profile folder (emptied when none is set or the private
// folder is not made yet).
void RavEGetICCProfileFolder(RavYPathSpecDirA* out);
// The profile folder: a folder with a path is used as it is; null or one
// without a path selects the private folder, made when the first file is written,
// under the temporary folder (0700), and kept until released.  0.
int16_t RavESetICCProfileFolder(const RavYPathSpecDirA* folder);
// Removes the private folder when the cache made one (after the files were
// deleted; a folder that is not empty stays) and forgets the folder.
void RavEReleaseICCProfileFolder();

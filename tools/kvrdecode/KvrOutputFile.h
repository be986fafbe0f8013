// kvrdecode's output road: what may stand at the output's name, the
// temporary file the picture is written into, and the rename that puts the
// complete picture in the output's place.  The output's folder is the
// user's, and perhaps shared with other users and programs, so nothing is
// taken on trust:
// - an existing output is replaced only when it is plainly a TIFF picture
//   the user may write (KvrPlainPicture.h); the input, a folder, a symbolic
//   link, a read-only picture and anything else are refused;
// - the name is looked at again right before the rename, and the file the
//   rename replaces is the one looked at: the picture and what stands at the
//   name trade places in one step (RENAME_EXCHANGE), and what comes back
//   under the temporary name must be the file that was checked, or the two
//   trade back; an output that was not there is never put over a file that
//   appeared meanwhile (RENAME_NOREPLACE, else a hard link);
// - the replaced file's mode goes to the new one;
// - the temporary file (".kvrdecode-" and six characters, in the output's
//   folder) is locked while it is written, and a process killed outright
//   leaves it behind; the next decode into the folder removes such a file
//   only when it can show that kvrdecode wrote it: a plain TIFF picture of
//   the user's, with one link, that nobody holds locked, whose IFD 0 names
//   kKvrIncompleteSoftware as its Software.  The writer puts that text in
//   the IFD it writes before any strip, so a temporary file that holds
//   anything holds the mark; a complete picture names kKvrSoftware.
// - where the file system refuses locks (a network mount without a lock
//   manager, some user-space mounts), a live writer's temporary file cannot
//   be told from a stale one: such a folder is written without the lock
//   and left out of the clean-up.
// Every temporary file a failure leaves is removed.  The system calls the
// tests cannot force (locks, renames) and the moment before the rename go
// through KvrOutputSystem.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

// The Software text of the IFD written before the strips, and of the
// complete picture's.
inline constexpr const char* kKvrIncompleteSoftware = "kvrdecode (incomplete picture, being written)";
inline constexpr const char* kKvrSoftware = "kvrdecode";

// What stands at the output's name.
enum class KvrOutputPlace {
  kFree,        // nothing: the output is new
  kPicture,     // a plain TIFF picture the user may write: it is replaced
  kInput,       // the input file itself, also through a link
  kFolder,      // a folder
  kLink,        // a symbolic link
  kNotPicture,  // a raw file, a text, anything else, or a file that cannot be read
  kReadOnly,    // a TIFF picture the user may not write
  kAppeared,    // at the rename: a file where there was none
  kChanged,     // at the rename: another file than the one checked
  kError,       // the name or the folder cannot be used (error)
};

struct KvrOutputVerdict {
  KvrOutputPlace place = KvrOutputPlace::kFree;
  int error = 0;  // errno, for kError
  // The file's, for kPicture.
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;

  // The output may be written: nothing is there, or a picture that may be
  // replaced.
  bool writable() const { return place == KvrOutputPlace::kFree || place == KvrOutputPlace::kPicture; }
};

// What stands at path now; input is the input file's status (its device
// and inode).
KvrOutputVerdict KvrExamineOutput(const std::string& path, const struct stat& input);

// The sentence that tells a user what stands in the way of the output at
// path and what to do (empty for a verdict that lets it be written).
std::string KvrOutputMessage(const std::string& path, const KvrOutputVerdict& verdict);

// What a user can do about an output that could not be written for the
// system's error.
const char* KvrWriteAdvice(int error);

// The file system's calls that the output road makes through here.
struct KvrOutputSystem {
  std::function<int(int fd, int operation)> lock;                               // flock
  std::function<int(const char* from, const char* to, unsigned flags)> rename;  // renameat2 in one folder
  // Runs after the last look at the output's name and before the rename.
  std::function<void()> beforeRename;
};

// The system's own calls.
KvrOutputSystem KvrSystemCalls();

// A lock that the file system refuses to take at all (not one that is held).
bool KvrLockRefused(int error);

// The temporary file of one output.  Create makes and locks it; the caller
// writes the picture through fd() (a writer that closes its descriptor
// takes a dup), flushes it to disk and calls Commit.  A temporary file that
// is not committed is removed when the object goes, or by Discard.
class KvrOutputFile {
 public:
  // before: what KvrExamineOutput said of the output before the decode.
  // newMode: the mode of a new output (a replaced one keeps its own).
  KvrOutputFile(std::string path, const struct stat& input, const KvrOutputVerdict& before, mode_t newMode,
                KvrOutputSystem system = KvrSystemCalls());
  ~KvrOutputFile();
  KvrOutputFile(const KvrOutputFile&) = delete;
  KvrOutputFile& operator=(const KvrOutputFile&) = delete;

  // Makes the temporary file in the output's folder and locks it, then
  // removes the stale temporary files of a folder that takes locks.  0, or
  // the system's error (no temporary file is then left).
  int Create();
  int fd() const { return m_fd; }
  const std::string& temporary() const { return m_temporary; }
  // Whether the temporary file is locked (false in a folder that refuses
  // locks).
  bool locked() const { return m_locked; }

  // Puts the complete picture in the output's place, when what stands there
  // now still lets it be written: the verdict of what was replaced (kFree,
  // kPicture), or why nothing was (the temporary file is then removed).
  KvrOutputVerdict Commit();
  // Removes the temporary file (when it is still the one made).
  void Discard();

 private:
  KvrOutputVerdict PutNew();
  KvrOutputVerdict Replace(const KvrOutputVerdict& now);

  std::string m_path, m_folder;
  struct stat m_input {};
  KvrOutputVerdict m_before;
  mode_t m_newMode;
  KvrOutputSystem m_system;
  std::string m_temporary;
  int m_fd = -1;
  bool m_locked = false;
};

// Removes the stale temporary files in folder (see above): what the next
// decode does once its own temporary file is locked.
void KvrRemoveStaleTemporaries(const std::string& folder, const KvrOutputSystem& system = KvrSystemCalls());

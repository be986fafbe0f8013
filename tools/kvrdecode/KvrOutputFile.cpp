#include "tools/kvrdecode/KvrOutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/kvrdecode/KvrPlainPicture.h"

namespace {

// The temporary files' names: this start, then the six characters mkstemp
// adds.  A short name of their own, so that every output name the folder
// takes leaves room for them.
constexpr char kTemporaryPrefix[] = ".kvrdecode-";
constexpr size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;

// The folder of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the open file at fd is still the one that path names.
bool StillNamed(int fd, const std::string& path) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named);
}

// Whether the regular file open at fd, of size bytes, is plainly a TIFF
// picture, and its Software text.  Only its IFDs are read.
bool PlainPicture(int fd, uint64_t size, std::string* software) {
  return KvrIsPlainTiffPicture(
      size,
      [fd](uint64_t at, void* dst, uint64_t n) {
        for (uint64_t done = 0; done < n;) {
          const ssize_t got =
              ::pread(fd, static_cast<char*>(dst) + done, static_cast<size_t>(n - done), static_cast<off_t>(at + done));
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) return false;
          done += static_cast<uint64_t>(got);
        }
        return true;
      },
      software);
}

// Whether the user may not write the file at path, of the status st: no
// write permission for anyone (which root is held to as well, as a file
// made read-only on purpose), or none for this process.
bool ReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

KvrOutputVerdict Verdict(KvrOutputPlace place, int error = 0) {
  KvrOutputVerdict v;
  v.place = place;
  v.error = error;
  return v;
}

// What stands at path.  A picture's descriptor goes to *held (opened
// without following a link), when held is given, so that the file stays
// the one checked; the caller closes it.
KvrOutputVerdict Examine(const std::string& path, const struct stat& input, int* held) {
  if (held != nullptr) *held = -1;
  struct stat st {};
  // The input, also through a link, first.
  if (::stat(path.c_str(), &st) == 0 && SameFile(st, input)) return Verdict(KvrOutputPlace::kInput);
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? Verdict(KvrOutputPlace::kFree) : Verdict(KvrOutputPlace::kError, errno);
  if (S_ISLNK(st.st_mode)) return Verdict(KvrOutputPlace::kLink);
  if (S_ISDIR(st.st_mode)) return Verdict(KvrOutputPlace::kFolder);
  if (!S_ISREG(st.st_mode)) return Verdict(KvrOutputPlace::kNotPicture);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Verdict(KvrOutputPlace::kFree);
    if (errno == ELOOP) return Verdict(KvrOutputPlace::kLink);
    // A file that cannot be read cannot be shown to be a picture.
    return Verdict(errno == EACCES ? KvrOutputPlace::kNotPicture : KvrOutputPlace::kError, errno == EACCES ? 0 : errno);
  }
  KvrOutputVerdict v = Verdict(KvrOutputPlace::kNotPicture);
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !SameFile(st, input) &&
      PlainPicture(fd, static_cast<uint64_t>(st.st_size), nullptr)) {
    v.place = ReadOnly(path, st) ? KvrOutputPlace::kReadOnly : KvrOutputPlace::kPicture;
    v.device = st.st_dev;
    v.inode = st.st_ino;
    v.mode = st.st_mode & 0777;
  }
  if (held != nullptr && v.place == KvrOutputPlace::kPicture) {
    *held = fd;
  } else {
    ::close(fd);
  }
  return v;
}

// The folder's entries made durable (a rename's, say); a folder that cannot
// be synced loses nothing that was written.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A rename flag the file system does not take.
bool FlagRefused(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

KvrOutputVerdict KvrExamineOutput(const std::string& path, const struct stat& input) {
  return Examine(path, input, nullptr);
}

const char* KvrWriteAdvice(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return "free some space there or give an output on another disk";
    case EFBIG:
      return "the picture is larger than this process or that file system may write (see ulimit -f); give an output "
             "on another file system";
    case EACCES:
    case EPERM:
    case EROFS: return "check the folder's permissions or give an output in another folder";
    case ENOENT:
    case ENOTDIR: return "create the folder or give an output in an existing one";
    case EMFILE:
    case ENFILE: return "close other programs or raise the limit on open files (ulimit -n)";
    case ENAMETOOLONG: return "give a shorter output name";
    default: return "check the folder's space and permissions and try again";
  }
}

std::string KvrOutputMessage(const std::string& path, const KvrOutputVerdict& v) {
  const std::string kept = ": it is left as it is; ";
  switch (v.place) {
    case KvrOutputPlace::kFree:
    case KvrOutputPlace::kPicture: return {};
    case KvrOutputPlace::kInput: return path + " is the input file" + kept + "give another output name";
    case KvrOutputPlace::kFolder: return path + " is a folder: give the output file's name";
    case KvrOutputPlace::kLink:
      return path + " is a symbolic link" + kept + "give the name of the file it points to, or another output name";
    case KvrOutputPlace::kNotPicture:
      return path + " exists and is not a TIFF picture" + kept + "remove it or give another output name";
    case KvrOutputPlace::kReadOnly:
      return path + " is read-only" + kept + "make it writable (chmod u+w) or give another output name";
    case KvrOutputPlace::kAppeared:
      return path + " was made by another program while kvrdecode decoded" + kept +
             "remove it or give another output name";
    case KvrOutputPlace::kChanged:
      return path + " was changed by another program while kvrdecode replaced it" + kept + "try again";
    case KvrOutputPlace::kError: break;
  }
  return "cannot write " + path + ": " + std::strerror(v.error) + ": " + KvrWriteAdvice(v.error);
}

KvrOutputSystem KvrSystemCalls() {
  KvrOutputSystem s;
  s.lock = [](int fd, int operation) { return ::flock(fd, operation); };
  s.rename = [](const char* from, const char* to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
  };
  return s;
}

bool KvrLockRefused(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

void KvrRemoveStaleTemporaries(const std::string& folder, const KvrOutputSystem& system) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string file = entry->d_name;
      if (file.size() != kTemporaryPrefixLength + 6 || file.compare(0, kTemporaryPrefixLength, kTemporaryPrefix) != 0)
        continue;
      bool six = true;
      for (size_t i = kTemporaryPrefixLength; i < file.size(); ++i)
        six = six && std::isalnum(static_cast<unsigned char>(file[i]));
      if (six) names.push_back(folder + "/" + file);
    }
    ::closedir(dir);
  }
  for (const std::string& file : names) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    std::string software;
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
                      PlainPicture(fd, static_cast<uint64_t>(st.st_size), &software) &&
                      software == kKvrIncompleteSoftware;
    // A writer holds its lock until the file is renamed or removed, and the
    // lock ends with the process however it ends.
    if (ours && system.lock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, file)) ::unlink(file.c_str());
    ::close(fd);
  }
}

KvrOutputFile::KvrOutputFile(std::string path, const struct stat& input, const KvrOutputVerdict& before, mode_t newMode,
                             KvrOutputSystem system)
    : m_path(std::move(path)),
      m_folder(FolderOf(m_path)),
      m_input(input),
      m_before(before),
      m_newMode(newMode),
      m_system(std::move(system)) {}

KvrOutputFile::~KvrOutputFile() { Discard(); }

void KvrOutputFile::Discard() {
  if (m_fd < 0) return;
  if (StillNamed(m_fd, m_temporary)) ::unlink(m_temporary.c_str());
  ::close(m_fd);
  m_fd = -1;
}

int KvrOutputFile::Create() {
  Discard();
  // A file whose name another process took between its making and the
  // lock (a user's clean-up, say) is let go, and another one made.
  int error = EAGAIN;
  for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
    m_temporary = m_folder + "/" + kTemporaryPrefix + "XXXXXX";
    const int fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    m_fd = fd;
    m_locked = true;
    if (m_system.lock(fd, LOCK_EX | LOCK_NB) != 0) {
      error = errno;
      if (!KvrLockRefused(error)) {
        Discard();
        continue;
      }
      m_locked = false;
    }
    if (!StillNamed(fd, m_temporary)) {
      ::close(fd);
      m_fd = -1;
      continue;
    }
    if (::fchmod(fd, m_newMode) != 0) {
      error = errno;
      Discard();
      return error;
    }
  }
  if (m_fd < 0) return error;
  if (m_locked) KvrRemoveStaleTemporaries(m_folder, m_system);
  return 0;
}

KvrOutputVerdict KvrOutputFile::Commit() {
  if (m_fd < 0) return Verdict(KvrOutputPlace::kError, EBADF);
  int held = -1;
  KvrOutputVerdict now = Examine(m_path, m_input, &held);
  KvrOutputVerdict done;
  if (now.place == KvrOutputPlace::kFree) {
    done = PutNew();
  } else if (m_before.place == KvrOutputPlace::kFree) {
    // The name was free when the decode began: what stands there now came
    // meanwhile, whatever it is.
    done = Verdict(KvrOutputPlace::kAppeared);
  } else if (now.place == KvrOutputPlace::kPicture) {
    done = Replace(now);
  } else {
    done = now;
  }
  if (held >= 0) ::close(held);
  if (done.writable()) {
    ::close(m_fd);
    m_fd = -1;
    SyncFolder(m_folder);
  } else {
    Discard();
  }
  return done;
}

// The output's name was free: the picture takes it only while it stays so.
KvrOutputVerdict KvrOutputFile::PutNew() {
  if (m_system.beforeRename) m_system.beforeRename();
  if (m_system.rename(m_temporary.c_str(), m_path.c_str(), RENAME_NOREPLACE) == 0)
    return Verdict(KvrOutputPlace::kFree);
  if (errno == EEXIST) return Verdict(KvrOutputPlace::kAppeared);
  if (!FlagRefused(errno)) return Verdict(KvrOutputPlace::kError, errno);
  // Without the flag: a hard link is made only where no name is, then the
  // temporary name goes.
  if (::link(m_temporary.c_str(), m_path.c_str()) == 0) {
    if (StillNamed(m_fd, m_temporary)) ::unlink(m_temporary.c_str());
    return Verdict(KvrOutputPlace::kFree);
  }
  if (errno == EEXIST) return Verdict(KvrOutputPlace::kAppeared);
  // A file system without hard links: the name is looked at once more.
  struct stat st {};
  if (::lstat(m_path.c_str(), &st) == 0) return Verdict(KvrOutputPlace::kAppeared);
  if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) return Verdict(KvrOutputPlace::kError, errno);
  return Verdict(KvrOutputPlace::kFree);
}

// The output's name holds the picture now checked (now): it is replaced
// only when the file the rename takes away is that one.
KvrOutputVerdict KvrOutputFile::Replace(const KvrOutputVerdict& now) {
  if (::fchmod(m_fd, now.mode) != 0) return Verdict(KvrOutputPlace::kError, errno);
  if (m_system.beforeRename) m_system.beforeRename();
  struct stat st {};
  const auto isChecked = [&](const std::string& name) {
    return ::lstat(name.c_str(), &st) == 0 && st.st_dev == now.device && st.st_ino == now.inode;
  };
  if (m_system.rename(m_temporary.c_str(), m_path.c_str(), RENAME_EXCHANGE) == 0) {
    // The temporary name holds what stood at the output's.
    if (isChecked(m_temporary)) {
      ::unlink(m_temporary.c_str());
      return now;
    }
    // Another file came between the look and the rename: it goes back.
    if (m_system.rename(m_temporary.c_str(), m_path.c_str(), RENAME_EXCHANGE) != 0)
      return Verdict(KvrOutputPlace::kError, errno);
    return Verdict(KvrOutputPlace::kChanged);
  }
  if (errno == ENOENT) return PutNew();
  if (!FlagRefused(errno)) return Verdict(KvrOutputPlace::kError, errno);
  // Without the exchange: the name is looked at once more, right before the
  // rename.
  if (!isChecked(m_path)) return Verdict(KvrOutputPlace::kChanged);
  if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) return Verdict(KvrOutputPlace::kError, errno);
  return now;
}

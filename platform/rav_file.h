// Files in the shape of the Windows file calls, built on POSIX.
//
// A file handle is an opaque pointer from CreateFileA/W, closed with
// CloseHandle.  Failures answer FALSE / INVALID_HANDLE_VALUE / 0xFFFFFFFF as
// their Windows counterparts do and set the thread's last error
// (platform/rav_error.h).  Share modes are accepted and not enforced: POSIX
// has no mandatory sharing.
//
// Overlapped reads: a handle opened with FILE_FLAG_OVERLAPPED serves
// ReadFile with an OVERLAPPED record by queueing a positioned read for the
// handle's worker thread; ReadFile answers FALSE with ERROR_IO_PENDING (or,
// when the worker cannot be started, ERROR_NOT_ENOUGH_MEMORY or
// ERROR_MAX_THRDS_REACHED as RavPlatformThreadRefusal tells them).
// GetOverlappedResult waits for or polls the result, CancelIo aborts the
// reads that have not started yet (they finish with ERROR_OPERATION_ABORTED;
// a read already running completes normally).  As on Windows, the buffer and
// the OVERLAPPED record must stay valid until the read has completed, also
// after CancelIo.  The handle owns the request records; GetOverlappedResult
// frees a completed one and CloseHandle frees the rest after the worker has
// stopped.
#pragma once

#include <cstdint>

#include "platform/rav_error.h"
#include "platform/rav_memory.h"
#include "platform/rav_types.h"

class RavPlatformEvent;

constexpr DWORD MAX_PATH = 260;

// Access rights.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

// Share modes (accepted, not enforced).
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Flags combined with the attributes.
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

// Seek origins.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// MoveFileEx flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Internal value of an OVERLAPPED record while its read is pending.
constexpr uintptr_t STATUS_PENDING = 0x103;

// One asynchronous read.  Internal is STATUS_PENDING while the read runs,
// then 0 or the Win32 error it ended with; InternalHigh the bytes read.
// hEvent, when set, is reset when the read starts and set when it ends.
struct OVERLAPPED {
  uintptr_t Internal;
  uintptr_t InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  RavPlatformEvent* hEvent;
};

// Security attributes are accepted and ignored.
struct SECURITY_ATTRIBUTES;

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// Wraps a duplicate of an open POSIX descriptor in a file handle of this
// layer, so that a caller that works on descriptors can still use the
// overlapped reads (FILE_FLAG_OVERLAPPED in flags).  The caller keeps its
// own descriptor.  INVALID_HANDLE_VALUE when the descriptor cannot be
// duplicated or is a directory.
HANDLE RavPlatformFileFromDescriptor(int fd, DWORD flagsAndAttributes);

// Closes a handle of this layer: a file (its queued overlapped reads are
// cancelled and the one in progress is waited for), a file mapping, or a
// directory search.
BOOL CloseHandle(HANDLE handle);

// Reads at the file pointer (overlapped == null) or at the record's offset.
// A synchronous read at the end of the file succeeds with 0 bytes; an
// overlapped read that starts at or after the end ends with ERROR_HANDLE_EOF.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);

// Writes at the file pointer, or, with an OVERLAPPED record, at its offset
// (synchronously; the record is filled as completed).
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped);

// Result of an overlapped read.  wait: block until it ends; otherwise FALSE
// with ERROR_IO_INCOMPLETE while it runs.
BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);

// True when the read of the record has ended.
BOOL HasOverlappedIoCompleted(const OVERLAPPED* overlapped);

// Aborts the handle's queued overlapped reads.
BOOL CancelIo(HANDLE handle);

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD origin);
BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD origin);
DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh);
BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size);
// Truncates or extends the file to the file pointer.
BOOL SetEndOfFile(HANDLE handle);
BOOL FlushFileBuffers(HANDLE handle);
// Creation time is reported as the status-change time and cannot be set.
BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL SetFileTime(HANDLE handle, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

// FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_READONLY (no write permission for
// this process) or FILE_ATTRIBUTE_NORMAL; INVALID_FILE_ATTRIBUTES when the
// path does not exist.
DWORD GetFileAttributesA(const char* path);
DWORD GetFileAttributesW(const wchar_t* path);
// Only FILE_ATTRIBUTE_READONLY has an effect (removes or restores the write
// permission bits).
BOOL SetFileAttributesA(const char* path, DWORD attributes);

BOOL DeleteFileA(const char* path);
// Fails with ERROR_ALREADY_EXISTS when the target exists.  A regular file
// moves to another file system by copying (contents, permissions and times)
// and removing the source.
BOOL MoveFileA(const char* from, const char* to);
BOOL MoveFileExA(const char* from, const char* to, DWORD flags);
BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryA(const char* path);

// Directory search.  The pattern's last component may hold '*' (any run of
// characters) and '?' (one character), matched without regard to ASCII case;
// "*.*" matches every name.  "." and ".." are listed like other names.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// True when name matches the wildcard pattern as the directory search does.
bool RavPlatformWildcardMatch(const char* pattern, const char* name);

// Free and total bytes of the file system holding directory (null: the
// current directory).  Any out pointer may be null.
BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);

// The temporary folder ($TMPDIR, else /tmp) with a trailing '/'.  Answers the
// length written without the terminator, or, when the buffer is too small,
// the size needed including the terminator; 0 on failure.
DWORD GetTempPathA(DWORD bufferLength, char* buffer);

// Current directory, same length convention as GetTempPathA.
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);

// Absolute form of path ("." and ".." resolved by text, the file need not
// exist; "/" and "\\" both separate, the result uses "/"; see
// RavPlatformLexicalFullPath in rav_path.h); same length convention as
// GetTempPathA.  filePart, when given, points at the last component inside
// buffer.
DWORD GetFullPathNameA(const char* path, DWORD bufferLength, char* buffer, char** filePart);

// File mappings over mmap.  A mapping is made from an open file (named and
// file-less mappings are not supported); a maximum size of 0 means the file's
// size, and an empty file cannot be mapped (ERROR_FILE_INVALID).  A read-write
// mapping larger than the file extends the file.  Views start at multiples of
// RavPlatformAllocationGranularity (ERROR_MAPPED_ALIGNMENT otherwise), lie
// inside the mapping (ERROR_ACCESS_DENIED otherwise; 0 bytes means up to its
// end) and stay valid after the mapping and file handles are closed, until
// UnmapViewOfFile.
constexpr DWORD FILE_MAP_COPY = 0x1;
constexpr DWORD FILE_MAP_WRITE = 0x2;
constexpr DWORD FILE_MAP_READ = 0x4;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;

// protect: PAGE_READONLY or PAGE_READWRITE.
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name);
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(const void* view);

// FILETIME <-> seconds and nanoseconds since 1970.
FILETIME RavPlatformFileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
void RavPlatformFileTimeToUnix(const FILETIME& time, int64_t* seconds, int64_t* nanoseconds);

// File names, the last error and the process id over POSIX calls. See files.h.
#include "platform/win32/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/failure/failure.h"

namespace {

// Answers file-name queries and moves through POSIX calls and reports each outcome the Win32 way.
// Both file calls translate errno through one table and store the result here, success included,
// so an earlier error does not outlive a later successful call on the same thread.
thread_local DWORD lastError = ERROR_SUCCESS;

DWORD Win32Error(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST:
    case ENOTEMPTY: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_NAME;
    }
    // An errno not listed above, such as EIO, still gives a nonzero code, so a failure never reads
    // as success.
    return ERROR_GEN_FAILURE;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetFileAttributesA(LPCSTR fileName) {
    struct stat info;
    if (!fileName || lstat(fileName, &info) != 0) {
        lastError = fileName ? Win32Error(errno) : ERROR_INVALID_NAME;
        return INVALID_FILE_ATTRIBUTES;
    }
    lastError = ERROR_SUCCESS;
    if (S_ISLNK(info.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    // errno counts only when access fails: a mode 0444 file gives an ordinary user EACCES and is
    // read-only, while EROFS leaves it normal.
    return access(fileName, W_OK) == 0 || errno != EACCES ? FILE_ATTRIBUTE_NORMAL
                                                         : FILE_ATTRIBUTE_READONLY;
}

BOOL MoveFileA(LPCSTR existing, LPCSTR newName) {
    int error = 0;
    if (!existing || !newName) {
        error = EINVAL;
    } else if (renameat2(AT_FDCWD, existing, AT_FDCWD, newName, RENAME_NOREPLACE) != 0) {
        error = errno;
        // A file system without the no-replace rename: a new link fails the same way.
        if (error == EINVAL || error == ENOSYS) {
            // The old name goes only once the new one exists, so the file is never nameless.
            // Directories cannot be hard-linked and end in an error here.
            error = link(existing, newName) == 0 ? 0 : errno;
            if (!error) unlink(existing);
        }
    }
    lastError = Win32Error(error);
    if (!error) return TRUE;
    PlatformSetFailure("%s", strerror(error));
    return FALSE;
}

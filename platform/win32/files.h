// The file calls of KERNEL32 that the app uses, in our layer (Linux build only): a name's
// attributes without opening it, a move that never replaces, the thread's last error and the
// process id. Win32 error codes are the platform's documented values.
#pragma once

#include "platform/win32/types.h"

#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_GEN_FAILURE 31L
#define ERROR_FILE_EXISTS 80L
#define ERROR_DISK_FULL 112L
#define ERROR_INVALID_NAME 123L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L

#define HRESULT_FROM_WIN32(x) \
    ((HRESULT)(x) <= 0 ? (HRESULT)(x) : (HRESULT)(((x) & 0x0000FFFF) | 0x80070000))

DWORD GetLastError();
void SetLastError(DWORD error);
DWORD GetCurrentProcessId();

// The name's attributes as lstat sees it: a link is a reparse point of its own, never followed,
// and a fifo or socket is a file like any other, so nothing is opened. INVALID_FILE_ATTRIBUTES,
// with the last error set, when nothing has that name.
DWORD GetFileAttributesA(LPCSTR fileName);

// Gives `existing` the name `newName`, failing with ERROR_ALREADY_EXISTS when anything has that
// name, even a dangling link (renameat2 with RENAME_NOREPLACE, or a new hard link and the old
// name's removal where the file system lacks it). Records the reason for DescribeFailure.
BOOL MoveFileA(LPCSTR existing, LPCSTR newName);

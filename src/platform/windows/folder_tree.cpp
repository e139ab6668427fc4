/*
** The calls of platform/folder_tree.h on Windows.
**
** The root is opened once by its path and held. Every call then walks from
** it one name at a time, opening each name relative to the handle of the
** folder that holds it (the native NtCreateFile with a root directory,
** Windows' openat, there since NT), and acts on the last name through its
** own handle or relative to its folder's handle: no path is ever looked up
** again from the top. Each folder on the way is opened without following a
** reparse point and unshared for deletion, and stays open until the call
** returns, so that none of them can be renamed or deleted meanwhile. That
** alone would not do for calls made by full path: the owner of an empty
** folder can turn it into a junction while it is held (a mount point needs
** only the right to write its attributes), and a full path would then be
** led through it; a name opened relative to the held handle never is.
**
** Reparse points. One whose tag is a name surrogate (a junction, a symbolic
** link, another volume's mount point) is a link: ELOOP on the way and at
** the last name of every call but tree_lstat, which reports it as S_IFLNK
** (platform/files.h), tree_unlink, which removes the link itself, and
** tree_rename and tree_link, which act on the link itself as POSIX's do. A
** reparse point with any other tag is storage that a filter serves
** (OneDrive's placeholders, deduplicated or compressed files): where its
** content is needed it is opened again with the filter, and used only when
** the same file comes back. Wine opens a Unix symbolic link's target even
** when asked not to, but its folder's listing shows a link to a folder as
** a reparse point that the handle lacks: such a name is a link that was
** followed, refused by every call but tree_lstat. (A link to a file Wine
** shows as the file; nothing here can tell.)
**
** Names: UTF-8 outside, UTF-16 at the system, compared without regard to
** case as Windows' own path calls do. A name that Windows' path calls
** cannot reach (a closing "." or space, a device name such as NUL, the
** characters \ : * ? " < > | and control characters) is refused with
** EINVAL: a file made under it here could not be opened or removed by
** path, by the installer's other calls or by the user.
**
** Every function called here is exported by Windows XP's kernel32 and
** ntdll.
*/
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS

#include <ntstatus.h>
#include <winternl.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>

#include "platform/files.h"
#include "platform/folder_tree.h"
#include "platform/path_size.h"
#include "platform/windows/utf8_services.h"

/* The ntdll call that winternl.h leaves out. */
extern "C" {
NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apc,
                                    PVOID apc_context, PIO_STATUS_BLOCK io, PVOID buffer,
                                    ULONG length,
                                    FILE_INFORMATION_CLASS information_class,
                                    BOOLEAN single_entry, PUNICODE_STRING mask,
                                    BOOLEAN restart_scan);
}

namespace {

/* ---- the open root ---- */
HANDLE g_root = INVALID_HANDLE_VALUE;
/* The base it was opened for, without its closing separators. */
char g_base[PATH_BYTES];

/* UTF-16 units of one name, with its NUL. */
const int kNameUnits = 256;
/* Folders one path can pass through: a name and a "/" each. */
const int kMaxDepth = PATH_BYTES / 2 + 1;

const ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
/* Held folders and opened files let others read and write, never delete. */
const ULONG kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
const ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

/* ---- errno from the system's codes ---- */

struct win32_errno {
  DWORD code;
  int err;
};
const win32_errno kWin32Errors[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_DELETE_PENDING, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_USER_MAPPED_FILE, EBUSY},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BAD_PATHNAME, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_PRIVILEGE_NOT_HELD, EPERM},
    {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
};

/* The native codes whose Win32 form loses what they say. */
struct status_errno {
  NTSTATUS status;
  int err;
};
const status_errno kStatusErrors[] = {
    {STATUS_FILE_IS_A_DIRECTORY, EISDIR}, /* ERROR_ACCESS_DENIED */
    {STATUS_DELETE_PENDING, ENOENT},      /* ERROR_ACCESS_DENIED: about to go */
};

int errno_of_win32(DWORD code) {
  for (const win32_errno &e : kWin32Errors)
    if (e.code == code)
      return e.err;
  return EIO;
}

int errno_of_status(NTSTATUS status) {
  for (const status_errno &e : kStatusErrors)
    if (e.status == status)
      return e.err;
  return errno_of_win32(RtlNtStatusToDosError(status));
}

int fail(int err) {
  errno = err;
  return -1;
}
int fail_status(NTSTATUS status) { return fail(errno_of_status(status)); }
int fail_last_error(void) { return fail(errno_of_win32(GetLastError())); }

/* ---- paths ---- */

const char kRefusedCharacters[] = "\\:*?\"<>|";
/* Names that Windows' path calls take for devices, with any extension. */
const char *const kDeviceNames[] = {"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$",
                                    "COM1", "COM2", "COM3", "COM4", "COM5",   "COM6",
                                    "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",   "LPT9"};

bool is_device_name(const char *name, size_t n) {
  size_t stem = 0;
  while (stem < n && name[stem] != '.')
    stem++;
  while (stem > 0 && name[stem - 1] == ' ')
    stem--;
  for (const char *device : kDeviceNames)
    if (strlen(device) == stem && _strnicmp(device, name, stem) == 0)
      return true;
  return false;
}

/* 0 when the n bytes at name make a name this tree takes, else -1 with
** errno. */
int check_name(const char *name, size_t n) {
  if (n == 0 || (n == 1 && name[0] == '.') ||
      (n == 2 && name[0] == '.' && name[1] == '.'))
    return fail(EINVAL);
  for (size_t i = 0; i < n; i++)
    if ((unsigned char)name[i] < 0x20 || strchr(kRefusedCharacters, name[i]))
      return fail(EINVAL);
  if (name[n - 1] == '.' || name[n - 1] == ' ' || is_device_name(name, n))
    return fail(EINVAL);
  int units =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, (int)n, nullptr, 0);
  if (units <= 0)
    return fail(EILSEQ);
  return units < kNameUnits ? 0 : fail(ENAMETOOLONG);
}

/* Checks rel as a whole before anything is opened, so that its refusal
** does not depend on what exists. Sets *folder when it ends in "/". */
int check_path(const char *rel, bool *folder) {
  size_t n = strlen(rel);
  if (n >= PATH_BYTES)
    return fail(ENAMETOOLONG);
  if (rel[0] == '/')
    return fail(EINVAL);
  *folder = n > 0 && rel[n - 1] == '/';
  if (*folder)
    n--;
  for (size_t start = 0; n > 0 && start <= n;) {
    size_t end = start;
    while (end < n && rel[end] != '/')
      end++;
    if (check_name(rel + start, end - start) != 0)
      return -1;
    start = end + 1;
  }
  return 0;
}

/* The next name of a checked path from *at, widened; advances *at past it
** and its "/". 0 at the end of the path. */
int next_name(const char **at, wchar_t *name) {
  const char *p = *at;
  size_t n = 0;
  while (p[n] && p[n] != '/')
    n++;
  if (n == 0)
    return 0;
  int units = MultiByteToWideChar(CP_UTF8, 0, p, (int)n, name, kNameUnits - 1);
  name[units > 0 ? units : 0] = 0;
  *at = p[n] ? p + n + 1 : p + n;
  return 1;
}

/* ---- opening one name ---- */

/* What an opened name is. */
enum kind {
  kPlain,    /* a file or folder */
  kLink,     /* a link, opened itself */
  kFollowed, /* a link whose target was opened (Wine) */
  kStorage,  /* a reparse point that a filter serves, opened without it */
};

/* How one name is to be opened. */
struct request {
  ACCESS_MASK access;
  ULONG share;
  ULONG disposition; /* FILE_OPEN, FILE_CREATE, FILE_OPEN_IF */
  ULONG options;     /* FILE_NON_DIRECTORY_FILE, FILE_DIRECTORY_FILE or none */
  ULONG attributes;  /* of a file made here */
  ULONG inherit;     /* OBJ_INHERIT or 0 */
  bool folder;       /* it must be a folder, not a link */
  bool serve;        /* its content is needed: storage opened with its filter */
};

struct opened {
  HANDLE handle;
  FILE_BASIC_INFORMATION basic; /* its attributes and times */
  kind what;
  bool created;
};

void name_attributes(OBJECT_ATTRIBUTES *oa, UNICODE_STRING *u, HANDLE parent,
                     const wchar_t *name, ULONG flags) {
  u->Length = (USHORT)(wcslen(name) * sizeof(wchar_t));
  u->MaximumLength = u->Length;
  u->Buffer = const_cast<wchar_t *>(name);
  InitializeObjectAttributes(oa, u, OBJ_CASE_INSENSITIVE | flags, parent, nullptr);
}

/* NtCreateFile of name relative to parent ("" opens parent again). */
NTSTATUS open_relative(HANDLE parent, const wchar_t *name, const request *r,
                       ULONG disposition, ULONG options, HANDLE *out, ULONG_PTR *result) {
  OBJECT_ATTRIBUTES oa;
  UNICODE_STRING u;
  IO_STATUS_BLOCK io;
  name_attributes(&oa, &u, parent, name, r->inherit);
  NTSTATUS s = NtCreateFile(out, r->access | SYNCHRONIZE, &oa, &io, nullptr,
                            r->attributes, r->share, disposition,
                            options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  *result = io.Information;
  return s;
}

/* The attributes and times of the opened handle h. 0, or -1 with errno. */
int basic_of(HANDLE h, FILE_BASIC_INFORMATION *basic) {
  IO_STATUS_BLOCK io;
  NTSTATUS s = NtQueryInformationFile(h, &io, basic, sizeof *basic, FileBasicInformation);
  return NT_SUCCESS(s) ? 0 : fail_status(s);
}

/* Whether the entry of name in the folder parent is a reparse point, as
** the folder's listing shows it. The folder is opened anew for this: a
** listing's name pattern stays with the handle it was first given to. */
bool entry_is_reparse_point(HANDLE parent, const wchar_t *name) {
  static const request kFolder = {
      FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, 0, 0, false, false};
  HANDLE folder;
  ULONG_PTR result;
  if (!NT_SUCCESS(open_relative(parent, L"", &kFolder, FILE_OPEN, kFolder.options,
                                &folder, &result)))
    return false;
  const size_t kEntry = sizeof(FILE_DIRECTORY_INFORMATION) + kNameUnits * sizeof(wchar_t);
  ULONGLONG entry[kEntry / sizeof(ULONGLONG) + 1];
  UNICODE_STRING pattern;
  pattern.Length = pattern.MaximumLength = (USHORT)(wcslen(name) * sizeof(wchar_t));
  pattern.Buffer = const_cast<wchar_t *>(name);
  IO_STATUS_BLOCK io;
  NTSTATUS s =
      NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, entry, sizeof entry,
                           FileDirectoryInformation, TRUE, &pattern, TRUE);
  NtClose(folder);
  return NT_SUCCESS(s) &&
         (reinterpret_cast<FILE_DIRECTORY_INFORMATION *>(entry)->FileAttributes &
          FILE_ATTRIBUTE_REPARSE_POINT);
}

/* Name surrogates stand for another name: the links. */
bool is_link_tag(ULONG tag) { return (tag & 0x20000000) != 0; }

/* What the opened handle h of name (in parent) is; fills *basic. -1 with
** errno when the handle cannot be read. */
int examine(HANDLE h, HANDLE parent, const wchar_t *name, FILE_BASIC_INFORMATION *basic,
            kind *what) {
  if (basic_of(h, basic) != 0)
    return -1;
  if (basic->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFORMATION tag;
    IO_STATUS_BLOCK io;
    NTSTATUS s =
        NtQueryInformationFile(h, &io, &tag, sizeof tag, FileAttributeTagInformation);
    /* A tag that cannot be read is taken for a link. */
    *what = !NT_SUCCESS(s) || is_link_tag(tag.ReparseTag) ? kLink : kStorage;
    return 0;
  }
  /* A folder whose entry is a reparse point though its handle is none was
  ** reached through a link (Wine: a Unix link to a folder). Wine shows a
  ** link to a file as the file, and no entry of the root's own name is
  ** looked at: the root is what its path led to. */
  bool folder = (basic->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  *what = folder && name[0] && entry_is_reparse_point(parent, name) ? kFollowed : kPlain;
  return 0;
}

/* A storage reparse point opened again through its filter, kept only when
** the filter gives the same file back. */
int serve_storage(HANDLE parent, const wchar_t *name, const request *r, opened *o) {
  HANDLE served;
  ULONG_PTR result;
  NTSTATUS s = open_relative(parent, name, r, FILE_OPEN, r->options, &served, &result);
  if (!NT_SUCCESS(s))
    return fail_status(s);
  FILE_BASIC_INFORMATION basic;
  if (!tk_same_handle(served, o->handle) || basic_of(served, &basic) != 0) {
    NtClose(served);
    return fail(ELOOP);
  }
  NtClose(o->handle);
  o->handle = served;
  o->basic = basic;
  o->what = kPlain;
  return 0;
}

/* Opens name in parent as r asks, never following a link. 0 with o filled,
** else -1 with errno and nothing left open. */
int open_name(HANDLE parent, const wchar_t *name, const request *r, opened *o) {
  ULONG_PTR result = 0;
  NTSTATUS s = open_relative(parent, name, r, r->disposition,
                             r->options | FILE_OPEN_REPARSE_POINT, &o->handle, &result);
  if (!NT_SUCCESS(s))
    return fail_status(s);
  o->created = result == FILE_CREATED;
  int err = 0;
  if (examine(o->handle, parent, name, &o->basic, &o->what) != 0)
    err = errno;
  else if (o->what == kStorage && r->serve && serve_storage(parent, name, r, o) != 0)
    err = errno;
  else if (o->what == kStorage)
    o->what = kPlain; /* the entry itself is what is wanted */
  if (!err && r->folder && o->what != kPlain)
    err = ELOOP;
  else if (!err && r->folder && !(o->basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    err = ENOTDIR;
  if (err) {
    NtClose(o->handle);
    return fail(err);
  }
  return 0;
}

/* ---- walks ---- */

struct walk {
  HANDLE held[kMaxDepth]; /* the folders below the root, outermost first */
  int count;
  wchar_t last[kNameUnits]; /* the last name; "" for the root itself */
  bool folder;              /* written with a closing "/" */
};

HANDLE folder_of(const walk *w) { return w->count ? w->held[w->count - 1] : g_root; }

void walk_close(walk *w) {
  while (w->count > 0)
    NtClose(w->held[--w->count]);
}

const request kWayRequest = {kFolderAccess, kShareHeld, FILE_OPEN, 0, 0, 0, true, true};

/* Opens the root of base and every folder of rel but its last name, which
** is left in w->last. 0, or -1 with errno and nothing held. */
int walk_to(const char *base, const char *rel, walk *w) {
  w->count = 0;
  w->last[0] = 0;
  if (check_path(rel, &w->folder) != 0 || tree_open_root(base) != 0)
    return -1;
  const char *at = rel;
  wchar_t name[kNameUnits];
  while (next_name(&at, name)) {
    if (!*at) {
      wcscpy(w->last, name);
      return 0;
    }
    opened o;
    if (open_name(folder_of(w), name, &kWayRequest, &o) != 0) {
      int err = errno;
      walk_close(w);
      return fail(err);
    }
    w->held[w->count++] = o.handle;
  }
  return 0;
}

/* ---- status ---- */

bool is_program_name(const wchar_t *name) {
  static const wchar_t *const kPrograms[] = {L".exe", L".com", L".bat", L".cmd"};
  size_t n = wcslen(name);
  for (const wchar_t *ext : kPrograms)
    if (n >= 4 && _wcsicmp(name + n - 4, ext) == 0)
      return true;
  return false;
}

time_t unix_time(LARGE_INTEGER t) {
  ULONGLONG ticks = (ULONGLONG)t.QuadPart;
  const ULONGLONG kUnixEpoch = 116444736000000000ULL; /* 1970 in 100 ns since 1601 */
  return ticks < kUnixEpoch ? 0 : (time_t)((ticks - kUnixEpoch) / 10000000ULL);
}

/* struct stat as the runtime's stat fills it: read for all, write unless
** read-only, execute for folders and programs; the drive's number as the
** device. A link is S_IFLNK with every bit. */
void fill_stat(const FILE_BASIC_INFORMATION *basic,
               const FILE_STANDARD_INFORMATION *standard, kind what, const wchar_t *name,
               struct stat *st) {
  memset(st, 0, sizeof *st);
  ULONG a = basic->FileAttributes;
  unsigned mode;
  if (what != kPlain)
    mode = S_IFLNK | 0777;
  else if (a & FILE_ATTRIBUTE_DIRECTORY)
    mode = S_IFDIR | 0555;
  else
    mode = S_IFREG | 0444 | (is_program_name(name) ? 0111 : 0);
  if (what == kPlain && !(a & FILE_ATTRIBUTE_READONLY))
    mode |= 0222;
  st->st_mode = (unsigned short)mode;
  st->st_nlink = (short)standard->NumberOfLinks;
  LONGLONG size = standard->EndOfFile.QuadPart;
  if (what == kPlain && !(a & FILE_ATTRIBUTE_DIRECTORY))
    st->st_size = size > 0x7fffffff ? 0x7fffffff : (_off_t)size;
  char drive = g_base[0] & ~0x20;
  if (drive >= 'A' && drive <= 'Z' && g_base[1] == ':')
    st->st_dev = st->st_rdev = drive - 'A';
  st->st_atime = unix_time(basic->LastAccessTime);
  st->st_mtime = unix_time(basic->LastWriteTime);
  st->st_ctime = unix_time(basic->CreationTime);
}

/* Marks the opened name for deletion: it goes when its last handle closes. */
int delete_opened(HANDLE h) {
  FILE_DISPOSITION_INFORMATION d = {TRUE};
  IO_STATUS_BLOCK io;
  NTSTATUS s = NtSetInformationFile(h, &io, &d, sizeof d, FileDispositionInformation);
  return NT_SUCCESS(s) ? 0 : fail_status(s);
}

/* Sets the attributes of the opened h; its times stay (zero leaves each). */
int set_attributes(HANDLE h, ULONG attributes) {
  FILE_BASIC_INFORMATION basic;
  memset(&basic, 0, sizeof basic);
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  IO_STATUS_BLOCK io;
  NTSTATUS s = NtSetInformationFile(h, &io, &basic, sizeof basic, FileBasicInformation);
  return NT_SUCCESS(s) ? 0 : fail_status(s);
}

/* Removes the name of the read-only file o, opened in parent, as POSIX's
** unlink would: Windows deletes no read-only file, so the attribute is
** cleared first. It belongs to the file, not to the name: when the file
** has other names (a kept copy linked to the user's own file), it is set
** again before the last handle closes, and so is it when the deletion
** fails. The attribute is changed through a second handle, asked for only
** here: the right to delete a name does not bring the right to change the
** file's attributes. */
int delete_read_only(HANDLE parent, const wchar_t *name, opened *o) {
  static const request kAttributes = {FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                      kShareAll,
                                      FILE_OPEN,
                                      0,
                                      0,
                                      0,
                                      false,
                                      false};
  opened a;
  if (open_name(parent, name, &kAttributes, &a) != 0)
    return -1;
  int result = 0;
  FILE_STANDARD_INFORMATION standard;
  IO_STATUS_BLOCK io;
  NTSTATUS s = NtQueryInformationFile(a.handle, &io, &standard, sizeof standard,
                                      FileStandardInformation);
  ULONG was = o->basic.FileAttributes;
  if (!tk_same_handle(a.handle, o->handle))
    result = fail(EBUSY); /* swapped meanwhile: neither is touched */
  else if (!NT_SUCCESS(s))
    result = fail_status(s);
  else if (set_attributes(a.handle, was & ~(ULONG)FILE_ATTRIBUTE_READONLY) != 0)
    result = -1;
  else {
    result = delete_opened(o->handle);
    int err = errno;
    if (result != 0 || standard.NumberOfLinks > 1)
      set_attributes(a.handle, was);
    errno = err;
  }
  int err = errno;
  NtClose(a.handle);
  errno = err;
  return result;
}

/* Gives h the name name in the folder to (a rename, or with link a second
** name), replacing a file there when replace. */
NTSTATUS set_name(HANDLE h, HANDLE to, const wchar_t *name, bool replace, bool link) {
  /* FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION have one layout. */
  union {
    FILE_RENAME_INFORMATION info;
    char bytes[sizeof(FILE_RENAME_INFORMATION) + kNameUnits * sizeof(wchar_t)];
  } buffer;
  size_t bytes = wcslen(name) * sizeof(wchar_t);
  memset(&buffer, 0, sizeof buffer);
  buffer.info.ReplaceIfExists = replace;
  buffer.info.RootDirectory = to;
  buffer.info.FileNameLength = (ULONG)bytes;
  memcpy(buffer.info.FileName, name, bytes);
  IO_STATUS_BLOCK io;
  return NtSetInformationFile(h, &io, &buffer, sizeof buffer,
                              link ? FileLinkInformation : FileRenameInformation);
}

/* The drive's way of saying it keeps one name per file. */
bool no_links_here(NTSTATUS s) {
  return s == STATUS_NOT_SUPPORTED || s == STATUS_INVALID_DEVICE_REQUEST ||
         s == STATUS_INVALID_PARAMETER || s == STATUS_NOT_SAME_DEVICE;
}

/* The bytes of base that name its folder: the closing separators go, but a
** drive's root keeps its own. */
size_t base_length(const char *base) {
  size_t n = strlen(base);
  while (n > 1 && (base[n - 1] == '/' || base[n - 1] == '\\') && base[n - 2] != ':')
    n--;
  return n;
}

/* walk_to, then the last name opened as r asks. 0 with both held, else -1
** with errno and nothing held. */
int open_last(const char *base, const char *rel, const request *r, walk *w, opened *o) {
  if (walk_to(base, rel, w) != 0)
    return -1;
  if (open_name(folder_of(w), w->last, r, o) != 0) {
    int err = errno;
    walk_close(w);
    return fail(err);
  }
  return 0;
}

/* For a call on two names: the folders of to walked (its last name left
** in target->last), then from opened as r asks. 0 with all held, else -1
** with errno and nothing held. */
int open_pair(const char *base, const char *from, const char *to, const request *r,
              walk *target, walk *w, opened *o) {
  if (walk_to(base, to, target) != 0)
    return -1;
  if (open_last(base, from, r, w, o) != 0) {
    int err = errno;
    walk_close(target);
    return fail(err);
  }
  return 0;
}

/* Closes what open_last opened; returns result, keeping errno. */
int close_last(walk *w, opened *o, int result) {
  int err = errno;
  NtClose(o->handle);
  walk_close(w);
  errno = err;
  return result;
}

const ACCESS_MASK kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

} // namespace

int tree_open_root(const char *base) {
  size_t n = base_length(base);
  if (n >= PATH_BYTES)
    return fail(ENAMETOOLONG);
  if (g_root != INVALID_HANDLE_VALUE && strlen(g_base) == n &&
      memcmp(g_base, base, n) == 0)
    return 0;
  char path[PATH_BYTES];
  wchar_t wide[PATH_BYTES];
  memcpy(path, base, n);
  path[n] = 0;
  if (tk_widen(path, wide, PATH_BYTES) != 0)
    return -1;
  /* Held unshared for deletion: neither it nor a folder above it can be
  ** renamed or removed while it is open. */
  HANDLE h = CreateFileW(wide, kFolderAccess, kShareHeld, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return fail_last_error();
  FILE_BASIC_INFORMATION basic;
  if (basic_of(h, &basic) != 0 || !(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return fail(ENOTDIR);
  }
  tree_close_root();
  g_root = h;
  memcpy(g_base, path, n + 1);
  return 0;
}

void tree_close_root(void) {
  if (g_root != INVALID_HANDLE_VALUE)
    CloseHandle(g_root);
  g_root = INVALID_HANDLE_VALUE;
  g_base[0] = 0;
}

int tree_open(const char *base, const char *rel, int flags, unsigned mode) {
  static const ACCESS_MASK kAccess[] = {GENERIC_READ, GENERIC_WRITE,
                                        GENERIC_READ | GENERIC_WRITE};
  int access = flags & O_ACCMODE;
  if (access > O_RDWR)
    return fail(EINVAL);
  bool writes = access != O_RDONLY, creates = (flags & O_CREAT) != 0;
  ULONG disposition = !creates           ? FILE_OPEN
                      : (flags & O_EXCL) ? FILE_CREATE
                                         : FILE_OPEN_IF;
  /* As the runtime's open: a new file without the write bit is read-only. */
  ULONG attributes = (mode & _S_IWRITE) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  request r = {kAccess[access] | FILE_READ_ATTRIBUTES,
               kShareHeld,
               disposition,
               writes || creates ? (ULONG)FILE_NON_DIRECTORY_FILE : 0,
               attributes,
               (flags & O_NOINHERIT) ? 0u : (ULONG)OBJ_INHERIT,
               false,
               true};
  walk w;
  if (walk_to(base, rel, &w) != 0)
    return -1;
  opened o;
  if ((w.folder && (writes || creates)) ||
      open_name(folder_of(&w), w.last, &r, &o) != 0) {
    int err = w.folder && (writes || creates) ? EISDIR : errno;
    walk_close(&w);
    return fail(err);
  }
  int err = 0;
  if (o.what != kPlain)
    err = ELOOP;
  else if (w.folder && !(o.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    err = ENOTDIR;
  else if ((flags & O_TRUNC) && writes && !o.created) {
    FILE_END_OF_FILE_INFORMATION end;
    IO_STATUS_BLOCK io;
    end.EndOfFile.QuadPart = 0;
    NTSTATUS s =
        NtSetInformationFile(o.handle, &io, &end, sizeof end, FileEndOfFileInformation);
    if (!NT_SUCCESS(s))
      err = errno_of_status(s);
  }
  walk_close(&w);
  if (err) {
    NtClose(o.handle);
    return fail(err);
  }
  int fd = _open_osfhandle((intptr_t)o.handle, flags & (O_APPEND | O_NOINHERIT | O_TEXT));
  if (fd < 0) {
    NtClose(o.handle);
    return fail(EMFILE);
  }
  return fd;
}

int tree_lstat(const char *base, const char *rel, struct stat *st) {
  static const request kStat = {
      FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, 0, 0, false, false};
  walk w;
  opened o;
  if (open_last(base, rel, &kStat, &w, &o) != 0)
    return -1;
  int result = 0;
  if (w.folder && o.what != kPlain)
    result = fail(ELOOP);
  else if (w.folder && !(o.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    result = fail(ENOTDIR);
  else {
    FILE_STANDARD_INFORMATION standard;
    IO_STATUS_BLOCK io;
    NTSTATUS s = NtQueryInformationFile(o.handle, &io, &standard, sizeof standard,
                                        FileStandardInformation);
    if (NT_SUCCESS(s))
      fill_stat(&o.basic, &standard, o.what, w.last, st);
    else
      result = fail_status(s);
  }
  return close_last(&w, &o, result);
}

int tree_mkdir(const char *base, const char *rel, unsigned mode) {
  (void)mode; /* a folder has no mode here */
  static const request kMake = {
      FILE_LIST_DIRECTORY,   kShareHeld, FILE_CREATE, FILE_DIRECTORY_FILE,
      FILE_ATTRIBUTE_NORMAL, 0,          false,       false};
  walk w;
  if (walk_to(base, rel, &w) != 0)
    return -1;
  if (!w.last[0]) {
    walk_close(&w);
    return fail(EEXIST);
  }
  HANDLE h;
  ULONG_PTR result;
  NTSTATUS s = open_relative(folder_of(&w), w.last, &kMake, kMake.disposition,
                             kMake.options | FILE_OPEN_REPARSE_POINT, &h, &result);
  walk_close(&w);
  if (!NT_SUCCESS(s))
    return fail_status(s);
  NtClose(h);
  return 0;
}

int tree_unlink(const char *base, const char *rel) {
  static const request kRemove = {kDeleteAccess, kShareAll, FILE_OPEN, 0, 0, 0,
                                  false,         false};
  if (!rel[0])
    return tree_open_root(base) == 0 ? fail(EISDIR) : -1;
  walk w;
  opened o;
  if (open_last(base, rel, &kRemove, &w, &o) != 0)
    return -1;
  int result;
  if ((o.what == kPlain && (o.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)))
    result = fail(EISDIR);
  else if (o.what == kFollowed || w.folder)
    result = fail(o.what == kFollowed ? ELOOP : ENOTDIR);
  else if (o.what == kPlain && (o.basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
    result = delete_read_only(folder_of(&w), w.last, &o);
  else
    result = delete_opened(o.handle); /* a file, or a link itself */
  return close_last(&w, &o, result);
}

int tree_blocker(const char *base, const char *rel) {
  /* The access a rename over the file or its deletion asks for, so that a
  ** program that shares no deletion shows here as it would there. */
  static const request kProbe = {kDeleteAccess, kShareAll, FILE_OPEN, 0, 0, 0,
                                 false,         false};
  walk w;
  if (walk_to(base, rel, &w) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TREE_FREE : -1;
  if (!w.last[0]) {
    walk_close(&w);
    return TREE_FREE; /* the root is no file */
  }
  opened o;
  if (open_name(folder_of(&w), w.last, &kProbe, &o) != 0) {
    int err = errno;
    walk_close(&w);
    if (err == EBUSY)
      return TREE_IN_USE;
    return err == ENOENT || err == ENOTDIR ? TREE_FREE : fail(err);
  }
  ULONG a = o.basic.FileAttributes;
  bool file = o.what == kPlain && !(a & FILE_ATTRIBUTE_DIRECTORY);
  return close_last(&w, &o,
                    file && (a & FILE_ATTRIBUTE_READONLY) ? TREE_READ_ONLY : TREE_FREE);
}

int tree_rmdir(const char *base, const char *rel) {
  static const request kRemove = {kDeleteAccess, kShareAll, FILE_OPEN, 0, 0, 0,
                                  false,         false};
  if (!rel[0])
    return tree_open_root(base) == 0 ? fail(EBUSY) : -1; /* the root is held */
  walk w;
  opened o;
  if (open_last(base, rel, &kRemove, &w, &o) != 0)
    return -1;
  int result;
  if (o.what != kPlain || !(o.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    result = fail(ENOTDIR);
  else
    result = delete_opened(o.handle);
  return close_last(&w, &o, result);
}

int tree_rename(const char *base, const char *from, const char *to) {
  static const request kMove = {kDeleteAccess, kShareAll, FILE_OPEN, 0, 0, 0,
                                false,         false};
  if (!from[0] || !to[0])
    return tree_open_root(base) == 0 ? fail(EBUSY) : -1; /* the root is held */
  walk target, w;
  opened o;
  if (open_pair(base, from, to, &kMove, &target, &w, &o) != 0)
    return -1;
  bool folder = (o.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  int result = 0;
  if (o.what == kFollowed)
    result = fail(ELOOP);
  else if ((w.folder || target.folder) && (o.what != kPlain || !folder))
    result = fail(ENOTDIR);
  else {
    NTSTATUS s = set_name(o.handle, folder_of(&target), target.last, true, false);
    if (!NT_SUCCESS(s)) {
      /* Windows replaces no folder: say what POSIX's rename would. */
      struct stat st;
      bool onto_folder = s == STATUS_ACCESS_DENIED && tree_lstat(base, to, &st) == 0 &&
                         S_ISDIR(st.st_mode);
      result = onto_folder ? fail(folder ? EEXIST : EISDIR) : fail_status(s);
    }
  }
  walk_close(&target);
  return close_last(&w, &o, result);
}

int tree_link(const char *base, const char *from, const char *to) {
  static const request kName = {FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                kShareAll,
                                FILE_OPEN,
                                0,
                                0,
                                0,
                                false,
                                false};
  if (!from[0] || !to[0])
    return tree_open_root(base) == 0 ? fail(from[0] ? EEXIST : EPERM) : -1;
  walk target, w;
  opened o;
  if (open_pair(base, from, to, &kName, &target, &w, &o) != 0)
    return -1;
  int result = 0;
  if (o.what == kFollowed)
    result = fail(ELOOP);
  else if (w.folder ||
           (o.what == kPlain && (o.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)))
    result = fail(EPERM); /* folders have one name */
  else if (target.folder)
    result = fail(EEXIST);
  else {
    NTSTATUS s = set_name(o.handle, folder_of(&target), target.last, false, true);
    /* A drive without links (FAT, a network share): the caller copies. */
    if (!NT_SUCCESS(s))
      result = no_links_here(s) ? fail(EXDEV) : fail_status(s);
  }
  walk_close(&target);
  return close_last(&w, &o, result);
}

/* A file is flushed through a handle that may write it, which Windows
** gives for no read-only file: that gives EACCES. */
int tree_sync(const char *base, const char *rel) {
  static const request kFlush = {GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                 kShareHeld,
                                 FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE,
                                 0,
                                 0,
                                 false,
                                 true};
  walk w;
  opened o;
  if (open_last(base, rel, &kFlush, &w, &o) != 0) {
    /* A folder needs no flush, but must be one. */
    struct stat st;
    if (errno != EISDIR || tree_lstat(base, rel, &st) != 0)
      return -1;
    return S_ISDIR(st.st_mode) ? 0 : fail(ELOOP);
  }
  int result = 0;
  if (o.what != kPlain)
    result = fail(ELOOP);
  else if (w.folder)
    result = fail(ENOTDIR);
  else if (!FlushFileBuffers(o.handle))
    result = fail_last_error();
  return close_last(&w, &o, result);
}

int tree_list(const char *base, const char *rel, int (*each)(const char *name, void *ctx),
              void *ctx) {
  /* A handle of its own, whose place in the listing nothing else moves. */
  static const request kList = {FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                kShareHeld,
                                FILE_OPEN,
                                0,
                                0,
                                0,
                                true,
                                true};
  walk w;
  opened o;
  if (open_last(base, rel, &kList, &w, &o) != 0)
    return -1;
  ULONGLONG buffer[512]; /* 4 KB, aligned for the entries */
  char name[3 * (kNameUnits - 1) + 1];
  int result = 0;
  for (BOOLEAN restart = TRUE; result == 0; restart = FALSE) {
    IO_STATUS_BLOCK io;
    NTSTATUS s = NtQueryDirectoryFile(o.handle, nullptr, nullptr, nullptr, &io, buffer,
                                      sizeof buffer, FileNamesInformation, FALSE, nullptr,
                                      restart);
    if (s == STATUS_NO_MORE_FILES)
      break;
    if (!NT_SUCCESS(s)) {
      result = fail_status(s);
      break;
    }
    const char *at = reinterpret_cast<const char *>(buffer);
    for (;;) {
      const FILE_NAMES_INFORMATION *e =
          reinterpret_cast<const FILE_NAMES_INFORMATION *>(at);
      int units = (int)(e->FileNameLength / sizeof(wchar_t));
      bool dots = (units == 1 && e->FileName[0] == L'.') ||
                  (units == 2 && e->FileName[0] == L'.' && e->FileName[1] == L'.');
      int n = dots ? 0 : tk_narrow(e->FileName, units, name, (int)sizeof name - 1);
      if (n > 0) {
        name[n] = 0;
        result = each(name, ctx);
        if (result != 0)
          break;
      }
      if (!e->NextEntryOffset)
        break;
      at += e->NextEntryOffset;
    }
  }
  return close_last(&w, &o, result);
}

int tree_resolve(const char *base, const char *rel, char *out, size_t cap) {
  /* No link is followed on Windows: a path with none among its existing
  ** names is its own resolution, and one with a link gives EXDEV. */
  static const request kLook = {
      FILE_READ_ATTRIBUTES | FILE_TRAVERSE, kShareHeld, FILE_OPEN, 0, 0, 0, false, true};
  bool folder;
  if (check_path(rel, &folder) != 0 || tree_open_root(base) != 0)
    return -1;
  walk w;
  w.count = 0;
  const char *at = rel;
  wchar_t name[kNameUnits];
  int result = 0;
  bool file = false;
  while (result == 0 && next_name(&at, name)) {
    opened o;
    if (file)
      result = fail(ENOTDIR);
    else if (open_name(folder_of(&w), name, &kLook, &o) != 0) {
      if (errno == ENOENT)
        break; /* this name and those after it are kept as written */
      result = -1;
    } else if (o.what != kPlain) {
      NtClose(o.handle);
      result = fail(EXDEV);
    } else {
      file = !(o.basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
      w.held[w.count++] = o.handle;
    }
  }
  walk_close(&w);
  if (result != 0)
    return -1;
  size_t n = strlen(rel) - (folder ? 1 : 0);
  if (n >= cap)
    return fail(ENAMETOOLONG);
  memcpy(out, rel, n);
  out[n] = 0;
  return 0;
}

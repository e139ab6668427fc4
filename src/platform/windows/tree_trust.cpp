/*
** Trust in the installer's own records on Windows (platform/folder_tree.h):
** the owner and the access list, read from a handle opened without
** following a reparse point.
**
** An elevated run makes its files owned by the Administrators group, a run
** without elevation by the user; both are this person's and believed. An
** access list that lets anyone else write (the inherited "Authenticated
** Users: Modify" of a folder at the top of a drive, or no list at all) is
** not: another account could have planted what it holds. So the folder of
** our records gets a protected list of its own when it is made, which its
** files inherit.
**
** Every call here exists since Windows XP.
*/
#include <windows.h>

#include <aclapi.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "platform/folder_tree.h"
#include "platform/path_size.h"
#include "platform/windows/utf8_services.h"

namespace {

/* Rights that change a file or a folder, or who may. */
const DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                           FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                           WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

/* The accounts whose writes we believe: this process's user and its
** default owner (the Administrators group when elevated), the
** Administrators group and the system. */
struct trusted_sids {
  BYTE user[SECURITY_MAX_SID_SIZE];
  BYTE owner[SECURITY_MAX_SID_SIZE];
  BYTE admins[SECURITY_MAX_SID_SIZE];
  BYTE system[SECURITY_MAX_SID_SIZE];
};

int token_sid(HANDLE token, TOKEN_INFORMATION_CLASS what, BYTE *out) {
  BYTE buffer[512];
  DWORD got = 0;
  if (!GetTokenInformation(token, what, buffer, sizeof buffer, &got))
    return -1;
  PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid
                               : reinterpret_cast<TOKEN_OWNER *>(buffer)->Owner;
  return CopySid(SECURITY_MAX_SID_SIZE, out, sid) ? 0 : -1;
}

int load_trusted(trusted_sids *t) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return -1;
  int ok = token_sid(token, TokenUser, t->user) == 0 &&
           token_sid(token, TokenOwner, t->owner) == 0;
  CloseHandle(token);
  DWORD size = SECURITY_MAX_SID_SIZE;
  ok = ok && CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, t->admins, &size);
  size = SECURITY_MAX_SID_SIZE;
  ok = ok && CreateWellKnownSid(WinLocalSystemSid, nullptr, t->system, &size);
  return ok ? 0 : -1;
}

bool is_trusted(const trusted_sids &t, PSID sid) {
  return EqualSid(sid, (PSID)t.user) || EqualSid(sid, (PSID)t.owner) ||
         EqualSid(sid, (PSID)t.admins) || EqualSid(sid, (PSID)t.system);
}

/* base and rel as one wide path with "\\" between the names. */
int wide_path(const char *base, const char *rel, wchar_t *out, int cap) {
  char joined[PATH_BYTES * 2];
  size_t n = strlen(base);
  if (n + strlen(rel) + 2 > sizeof joined)
    return -1;
  memcpy(joined, base, n);
  if (n && joined[n - 1] != '/' && joined[n - 1] != '\\')
    joined[n++] = '\\';
  strcpy(joined + n, rel);
  for (char *p = joined; *p; p++)
    if (*p == '/')
      *p = '\\';
  n = strlen(joined);
  while (n > 3 && joined[n - 1] == '\\')
    joined[--n] = 0;
  return tk_widen(joined, out, cap);
}

int errno_of(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
    return EACCES;
  default:
    return EIO;
  }
}

} // namespace

int tree_trusted(const char *base, const char *rel, const char **why) {
  wchar_t path[PATH_BYTES];
  if (wide_path(base, rel, path, PATH_BYTES) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  HANDLE h = CreateFileW(
      path, READ_CONTROL | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  *why = nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  trusted_sids t;
  int r = 1;
  if (!GetFileInformationByHandle(h, &info) ||
      GetSecurityInfo(h, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS ||
      load_trusted(&t) != 0) {
    errno = EACCES;
    r = -1;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *why = "is a link";
  } else if (!owner || !is_trusted(t, owner)) {
    *why = "belongs to another user";
  } else if (!dacl) {
    *why = "can be changed by other users"; /* no list: everyone may */
  } else {
    for (DWORD i = 0; i < dacl->AceCount && !*why; i++) {
      ACE_HEADER *ace = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void **>(&ace)))
        continue;
      if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->AceFlags & INHERIT_ONLY_ACE))
        continue;
      ACCESS_ALLOWED_ACE *allowed = reinterpret_cast<ACCESS_ALLOWED_ACE *>(ace);
      if ((allowed->Mask & kWriteRights) &&
          !is_trusted(t, reinterpret_cast<PSID>(&allowed->SidStart)))
        *why = "can be changed by other users";
    }
  }
  if (*why)
    r = 0;
  if (sd)
    LocalFree(sd);
  CloseHandle(h);
  return r;
}

int tree_make_private(const char *base, const char *rel) {
  wchar_t path[PATH_BYTES];
  trusted_sids t;
  if (wide_path(base, rel, path, PATH_BYTES) != 0 || load_trusted(&t) != 0) {
    errno = EINVAL;
    return -1;
  }
  EXPLICIT_ACCESS_W grants[3];
  memset(grants, 0, sizeof grants);
  BYTE *sids[3] = {t.user, t.admins, t.system};
  for (int i = 0; i < 3; i++) {
    grants[i].grfAccessPermissions = GENERIC_ALL;
    grants[i].grfAccessMode = SET_ACCESS;
    grants[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    grants[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grants[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids[i]);
  }
  PACL acl = nullptr;
  if (SetEntriesInAclW(3, grants, nullptr, &acl) != ERROR_SUCCESS) {
    errno = ENOMEM;
    return -1;
  }
  HANDLE h = CreateFileW(
      path, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD r = h == INVALID_HANDLE_VALUE
                ? GetLastError()
                : SetSecurityInfo(h, SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION |
                                      PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr);
  if (h != INVALID_HANDLE_VALUE)
    CloseHandle(h);
  LocalFree(acl);
  if (r == ERROR_SUCCESS)
    return 0;
  errno = errno_of(r);
  return -1;
}

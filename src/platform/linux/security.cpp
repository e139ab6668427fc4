/*
** The security calls of our layer, as far as the administrator check uses
** them: access tokens, security identifiers, access lists and descriptors,
** and the access check.
**
** A token carries the effective user id of the process at the time it was
** opened. The token of the superuser (effective uid 0) holds the local
** Administrators group; every token holds Everyone (S-1-1-0). An ordinary
** user, even one who may use sudo, holds no Administrators group until the
** process runs elevated, as with a filtered token.
**
** Identifiers and access lists are laid out in the caller's memory in the
** binary form the calls' sizes assume: an identifier is 8 bytes plus 4 per
** sub-authority; an access list is an 8-byte header followed by its entries,
** each a 4-byte header, a 4-byte access mask and the identifier's bytes.
*/
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "handles.h"

#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_GROUP_DEFAULTED 0x0002
#define SE_OWNER_DEFAULTED 0x0001
#define ERROR_INVALID_ACL 1336
#define ERROR_INVALID_SID 1337
#define ERROR_INVALID_SECURITY_DESCR 1338
#define ERROR_NO_IMPERSONATION_TOKEN 1309
#define ERROR_ALLOTTED_SPACE_EXCEEDED 1344
#define ERROR_REVISION_MISMATCH 1306
// With this limit an identifier that passes sid_valid takes at most 8 + 4 * 15 = 68 bytes.
#define SID_MAX_SUB_AUTHORITIES 15

// head must stay the first member: a token is handed out as a HANDLE, looked up as a tk_handle and
// cast back to tk_token, which works only while both share one address.
struct tk_token {
  tk_handle head;
  unsigned euid;
  int impersonation; /* 0: primary token, else the impersonation level + 1 */
};

static void destroy_token(tk_handle *h) { free(h); }

// Shared by OpenProcessToken and DuplicateToken, which test out for null before they call. The
// caller owns the new token and gives it back through CloseHandle, which accepts it because of the
// magic and kind set here.
static BOOL new_token(unsigned euid, int impersonation, PHANDLE out) {
  tk_token *t = static_cast<tk_token *>(calloc(1, sizeof(tk_token)));
  if (!t) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  t->head.magic = TK_HANDLE_MAGIC;
  t->head.kind = TK_HANDLE_TOKEN;
  t->head.destroy = destroy_token;
  t->euid = euid;
  t->impersonation = impersonation;
  *out = t;
  return TRUE;
}

// Fails on every path. For the current thread the code is ERROR_NO_TOKEN, which tells a caller to
// go on with OpenProcessToken; a wrong thread or a null token pointer gives ERROR_INVALID_HANDLE
// instead.
BOOL OpenThreadToken(HANDLE thread, DWORD, BOOL, PHANDLE token) {
  if (thread != GetCurrentThread() || !token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  /* Linux threads never impersonate another user. */
  SetLastError(ERROR_NO_TOKEN);
  return FALSE;
}

BOOL OpenProcessToken(HANDLE process, DWORD, PHANDLE token) {
  if (process != GetCurrentProcess() || !token) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return new_token((unsigned)geteuid(), 0, token);
}

// Makes the kind of token AccessCheck demands. The user id is copied from the source token, not
// read again, so a later change of the process's effective uid does not show. Adding 1 to the
// level keeps level 0 apart from the 0 that marks a primary token.
BOOL DuplicateToken(HANDLE token, SECURITY_IMPERSONATION_LEVEL level, PHANDLE duplicate) {
  tk_handle *h = tk_handle_get(token, TK_HANDLE_TOKEN);
  if (!h || !duplicate) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return new_token(reinterpret_cast<tk_token *>(h)->euid, (int)level + 1, duplicate);
}

/* ---- identifiers ---- */

static DWORD sid_length(const SID *s) { return 8u + 4u * s->SubAuthorityCount; }

// Needed before sid_length is used on a caller's identifier, as the length follows from the count
// stored in it. A null pointer is invalid, not an error of its own.
static BOOL sid_valid(PSID sid) {
  const SID *s = static_cast<const SID *>(sid);
  return s && s->Revision == 1 && s->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0,
                              DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                              DWORD s7, PSID *sid) {
  if (!authority || !sid || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Two sub-authorities take 8 + 4 * 2 = 16 bytes. A count of 0 still gets room for one, 12 bytes
  // in all. The block comes from calloc, so it is released with FreeSid.
  SID *s = static_cast<SID *>(calloc(1, 8u + 4u * (count ? count : 1)));
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  s->Revision = 1;
  s->SubAuthorityCount = count;
  s->IdentifierAuthority = *authority;
  memcpy(s->SubAuthority, subs, 4u * count);
  *sid = s;
  return TRUE;
}

PVOID FreeSid(PSID sid) {
  free(sid);
  return nullptr;
}

// Returns 0 for a null or malformed identifier and leaves the last error as it was.
DWORD GetLengthSid(PSID sid) {
  return sid_valid(sid) ? sid_length(static_cast<const SID *>(sid)) : 0;
}

/* The groups a token holds: Everyone always, Administrators for uid 0. */
static bool token_holds(const tk_token *t, const SID *s) {
  static const BYTE world[6] = {0, 0, 0, 0, 0, 1};
  static const BYTE nt[6] = SECURITY_NT_AUTHORITY;
  if (s->SubAuthorityCount == 1 && memcmp(s->IdentifierAuthority.Value, world, 6) == 0 &&
      s->SubAuthority[0] == 0)
    return true;
  // Uses the user id stored in the token, not that of the process now. The count is compared
  // before the sub-authorities, so the second one is read only when it exists.
  if (t->euid == 0 && s->SubAuthorityCount == 2 &&
      memcmp(s->IdentifierAuthority.Value, nt, 6) == 0 &&
      s->SubAuthority[0] == SECURITY_BUILTIN_DOMAIN_RID &&
      s->SubAuthority[1] == DOMAIN_ALIAS_RID_ADMINS)
    return true;
  return false;
}

/* ---- access lists ---- */

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  // AclSize is a 16-bit field, so a length above 0xFFFF could not be stored. The length covers the
  // header and the entries to come.
  if (!acl || length < sizeof(ACL) || length > 0xFFFF) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (revision != ACL_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the header is cleared. The room behind it may hold old bytes, which do no harm while
  // AceCount is 0, since entries are read by that count.
  memset(acl, 0, sizeof(ACL));
  acl->AclRevision = (BYTE)revision;
  acl->AclSize = (WORD)length;
  return TRUE;
}

/* The first byte after the last entry, or null when the entries are damaged. */
static BYTE *acl_end(PACL acl) {
  BYTE *p = reinterpret_cast<BYTE *>(acl) + sizeof(ACL);
  BYTE *limit = reinterpret_cast<BYTE *>(acl) + acl->AclSize;
  for (WORD i = 0; i < acl->AceCount; i++) {
    if (limit - p < (long)sizeof(ACE_HEADER))
      return nullptr;
    ACE_HEADER h;
    memcpy(&h, p, sizeof h);
    // An entry must cover its own header, so the walk always moves forward, and must end within
    // AclSize. Headers are copied out with memcpy because an entry need not lie at an aligned
    // address.
    if (h.AceSize < sizeof(ACE_HEADER) || limit - p < h.AceSize)
      return nullptr;
    p += h.AceSize;
  }
  return p;
}

// Appends one entry behind the last, so InitializeAcl must have run on the list. An identifier
// with two sub-authorities has 16 bytes and makes an entry of 24; a list for just that entry needs
// 8 + 24 = 32 bytes.
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  if (!acl || !sid_valid(sid)) {
    SetLastError(ERROR_INVALID_SID);
    return FALSE;
  }
  if (revision != ACL_REVISION || acl->AclRevision != ACL_REVISION) {
    SetLastError(ERROR_REVISION_MISMATCH);
    return FALSE;
  }
  BYTE *p = acl_end(acl);
  if (!p) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  DWORD slen = sid_length(static_cast<const SID *>(sid));
  DWORD ace_size = 8 + slen;
  BYTE *limit = reinterpret_cast<BYTE *>(acl) + acl->AclSize;
  if ((DWORD)(limit - p) < ace_size) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  ACE_HEADER h = {ACCESS_ALLOWED_ACE_TYPE, 0, (WORD)ace_size};
  memcpy(p, &h, sizeof h);
  memcpy(p + 4, &mask, 4);
  memcpy(p + 8, sid, slen);
  // Counted only once its bytes are in place; the failure paths above leave the list unchanged.
  acl->AceCount++;
  return TRUE;
}

// The size is tested here as well, because acl_end compares against it only when there are
// entries.
static BOOL acl_valid(PACL acl) {
  return acl->AclRevision == ACL_REVISION && acl->AclSize >= sizeof(ACL) &&
         acl_end(acl) != nullptr;
}

/* ---- security descriptors ---- */

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
  if (!sd || revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(sd, 0, sizeof(SECURITY_DESCRIPTOR));
  static_cast<SECURITY_DESCRIPTOR *>(sd)->Revision = (BYTE)revision;
  return TRUE;
}

// Checks the revision that InitializeSecurityDescriptor stamps and sets the last error itself, so
// callers just return FALSE.
static SECURITY_DESCRIPTOR *descriptor(PSECURITY_DESCRIPTOR sd) {
  SECURITY_DESCRIPTOR *d = static_cast<SECURITY_DESCRIPTOR *>(sd);
  if (!d || d->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  return d;
}

// Stores the pointer, not a copy: the list must outlive the descriptor's use, and entries added
// later count too. The same holds for the group and owner setters.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL acl,
                               BOOL defaulted) {
  SECURITY_DESCRIPTOR *d = descriptor(sd);
  if (!d)
    return FALSE;
  // Both bits are cleared first so that nothing stays from an earlier call; with present false the
  // list pointer is dropped as well.
  d->Control &= (WORD) ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED);
  d->Dacl = present ? acl : nullptr;
  if (present)
    d->Control |= SE_DACL_PRESENT;
  if (present && defaulted)
    d->Control |= SE_DACL_DEFAULTED;
  return TRUE;
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR sd, PSID group, BOOL defaulted) {
  SECURITY_DESCRIPTOR *d = descriptor(sd);
  if (!d)
    return FALSE;
  d->Group = group;
  d->Control = (WORD)(defaulted ? d->Control | SE_GROUP_DEFAULTED
                                : d->Control & ~SE_GROUP_DEFAULTED);
  return TRUE;
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR sd, PSID owner, BOOL defaulted) {
  SECURITY_DESCRIPTOR *d = descriptor(sd);
  if (!d)
    return FALSE;
  d->Owner = owner;
  d->Control = (WORD)(defaulted ? d->Control | SE_OWNER_DEFAULTED
                                : d->Control & ~SE_OWNER_DEFAULTED);
  return TRUE;
}

// A null owner, group or list is accepted. The list is walked entry by entry, and AccessCheck
// relies on that when it steps through the entries without bounds checks.
BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR sd) {
  SECURITY_DESCRIPTOR *d = descriptor(sd);
  if (!d)
    return FALSE;
  if ((d->Owner && !sid_valid(d->Owner)) || (d->Group && !sid_valid(d->Group)) ||
      ((d->Control & SE_DACL_PRESENT) && d->Dacl && !acl_valid(d->Dacl))) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  return TRUE;
}

/* ---- the access check ---- */

static ACCESS_MASK map_generic(ACCESS_MASK m, const GENERIC_MAPPING *g) {
  const ACCESS_MASK kRead = 0x80000000u, kWrite = 0x40000000u, kExecute = 0x20000000u,
                    kAll = 0x10000000u;
  // Generic bits are replaced by the specific bits the mapping gives them; other bits pass
  // through. With GenericRead 1, a mask of 0x80000002 becomes 3.
  ACCESS_MASK out = m & ~(kRead | kWrite | kExecute | kAll);
  if (m & kRead)
    out |= g->GenericRead;
  if (m & kWrite)
    out |= g->GenericWrite;
  if (m & kExecute)
    out |= g->GenericExecute;
  if (m & kAll)
    out |= g->GenericAll;
  return out;
}

// The return value says whether the check could be made; the verdict is in access_status. A
// refusal therefore returns TRUE with a status of FALSE.
BOOL AccessCheck(PSECURITY_DESCRIPTOR sd, HANDLE client_token, DWORD desired_access,
                 PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges,
                 LPDWORD privileges_length, LPDWORD granted_access,
                 LPBOOL access_status) {
  tk_handle *h = tk_handle_get(client_token, TK_HANDLE_TOKEN);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const tk_token *t = reinterpret_cast<const tk_token *>(h);
  // A token straight from OpenProcessToken stops here; it has to go through DuplicateToken first.
  if (!t->impersonation) {
    SetLastError(ERROR_NO_IMPERSONATION_TOKEN);
    return FALSE;
  }
  if (!mapping || !granted_access || !access_status || !privileges_length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The needed size is written back, so the caller can allocate that much and call again.
  if (!privileges || *privileges_length < sizeof(PRIVILEGE_SET)) {
    *privileges_length = sizeof(PRIVILEGE_SET);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!IsValidSecurityDescriptor(sd))
    return FALSE;
  privileges->PrivilegeCount = 0;
  ACCESS_MASK want = map_generic(desired_access, mapping);
  const SECURITY_DESCRIPTOR *d = static_cast<const SECURITY_DESCRIPTOR *>(sd);
  ACCESS_MASK granted = 0;
  if (!(d->Control & SE_DACL_PRESENT) || !d->Dacl) {
    granted = want; /* no access list: everyone is let in */
  } else {
    const BYTE *p = reinterpret_cast<const BYTE *>(d->Dacl) + sizeof(ACL);
    for (WORD i = 0; i < d->Dacl->AceCount; i++) {
      ACE_HEADER ah;
      memcpy(&ah, p, sizeof ah);
      // The 16 bytes are the entry's header and mask plus the fixed part of an identifier, enough
      // to read its sub-authority count. Only then can the full length be compared with AceSize.
      // Other entry types grant nothing.
      if (ah.AceType == ACCESS_ALLOWED_ACE_TYPE && ah.AceSize >= 8 + 8) {
        ACCESS_MASK mask;
        memcpy(&mask, p + 4, 4);
        const SID *s = reinterpret_cast<const SID *>(p + 8);
        if ((DWORD)ah.AceSize >= 8 + sid_length(s) && token_holds(t, s))
          granted |= map_generic(mask, mapping);
      }
      p += ah.AceSize;
    }
  }
  // Grants add up over the entries: a request for 3 is met by one entry with 1 and another with 2.
  // It is all or nothing, and a request that maps to no bits is refused.
  if (want && (granted & want) == want) {
    *granted_access = want;
    *access_status = TRUE;
  } else {
    *granted_access = 0;
    *access_status = FALSE;
    SetLastError(ERROR_ACCESS_DENIED);
  }
  return TRUE;
}

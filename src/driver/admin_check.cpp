/*
** The administrator check: instead of searching the token's group list, it
** builds a security descriptor whose access list admits only the local
** Administrators group and asks the system's access check whether our token
** would be let in. The system evaluates the token as it would for a real
** object, so a group held only for denial does not count.
*/
#include "driver/admin.h"
#include "platform/platform.h"

int is_admin(void) {
  HANDLE token = nullptr;
  HANDLE imp_token = nullptr;
  PSID admins = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL acl = nullptr;
  int result = 0;

  do {
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE,
                         &token)) {
      token = nullptr;
      if (GetLastError() != ERROR_NO_TOKEN)
        break;
      if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) {
        token = nullptr;
        break;
      }
    }
    /* The access check wants an impersonation token. */
    if (!DuplicateToken(token, SecurityImpersonation, &imp_token)) {
      imp_token = nullptr;
      break;
    }
    SID_IDENTIFIER_AUTHORITY nt_authority = {SECURITY_NT_AUTHORITY};
    if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
      admins = nullptr;
      break;
    }
    sd = LocalAlloc(LMEM_ZEROINIT, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (!sd)
      break;
    if (!InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION))
      break;
    /* An access list header and one allowed entry, less the entry's first
    ** identifier word, which the identifier itself fills. */
    DWORD acl_size = GetLengthSid(admins) + 16;
    acl = static_cast<PACL>(LocalAlloc(LMEM_ZEROINIT, acl_size));
    if (!acl)
      break;
    if (!InitializeAcl(acl, acl_size, ACL_REVISION))
      break;
    if (!AddAccessAllowedAce(acl, ACL_REVISION, 3, admins))
      break;
    if (!SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE))
      break;
    SetSecurityDescriptorGroup(sd, admins, FALSE);
    SetSecurityDescriptorOwner(sd, admins, FALSE);
    if (!IsValidSecurityDescriptor(sd))
      break;
    GENERIC_MAPPING mapping = {1, 2, 0, 3};
    PRIVILEGE_SET privileges;
    DWORD privileges_length = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!AccessCheck(sd, imp_token, 1, &mapping, &privileges, &privileges_length,
                     &granted, &status))
      break;
    result = status ? 1 : 0;
  } while (0);

  if (acl)
    LocalFree(acl);
  if (sd)
    LocalFree(sd);
  if (admins)
    FreeSid(admins);
  if (imp_token)
    CloseHandle(imp_token);
  if (token)
    CloseHandle(token);
  return result;
}

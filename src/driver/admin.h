/*
** The administrator check, on its own so that the advice after a failed
** installation can ask it without linking the driver installer.
*/
#ifndef TAVRINKIT_ADMIN_H
#define TAVRINKIT_ADMIN_H

/* 1 when the process passes an access check that admits only the local
** Administrators group. Repeats the whole check on every call. */
int is_admin(void);

#endif /* TAVRINKIT_ADMIN_H */

/*
** The folder's work with no more rights than the folder's owner has.
**
** The installer runs as root for the driver step, often on an Arduino
** folder that an ordinary user owns and may change while the run goes on.
** Whatever that user plants in the folder (a link, a journal, a swapped
** folder), the installer's file work there must not be able to do what the
** user could not do. So on Linux a run as root on a folder that is not
** root's does that work in a child that has dropped to the owner's user and
** groups for good; the parent keeps its rights only for the one service it
** offers the child (the driver step, with the parent's own arguments) and
** otherwise only waits for the child's exit status.
**
** Windows has no such drop: there the work runs in the same process, and
** the handles of platform/folder_tree.h and the record checks of the
** journal keep it inside the folder.
*/
#ifndef TAVRINKIT_INSTALL_OWNER_RUN_H
#define TAVRINKIT_INSTALL_OWNER_RUN_H

#include <stddef.h>

/* What the privileged side does when the work asks (owner_ask): the
** request's number and text (its own arguments stay the parent's: the
** child may be the folder owner's tool), the reply into reply (cap bytes,
** a string), and its result, a small number. */
typedef int (*owner_service_fn)(int request, const char *text, char *reply, size_t cap);

/* Runs work(ctx) for the folder base, whose root must already be open
** (tree_open_root): in a dropped child when this process has rights the
** folder's owner lacks, else right here. Output the work writes to stdout
** and stderr goes where this process's goes. Returns work's result (0 to
** 255), 128 + the signal that ended the child, or -1 with a message when
** the child could not be started or could not drop its rights (then
** nothing of the work ran). */
int owner_run(const char *base, int (*work)(void *ctx), void *ctx,
              owner_service_fn service);

/* From inside work: the privileged side's answer to request with text
** (null for none): service's result, its reply in reply. -1 when there is
** no one to ask. */
int owner_ask(int request, const char *text, char *reply, size_t cap);

/* From the privileged side while owner_run serves (a service that runs
** the window's events): asks the working child to stop, as Ctrl+C does,
** and waits until it has ended (its run rolled back). */
void owner_stop(void);

/* txn_recover(base) as the folder's owner (for the wizard's folder page,
** which recovers each folder it is shown): the same result, with
** txn_recovery_text and the error's message set in this process. */
int owner_recover(const char *base);

/* The user and group the work of base would run as: the folder owner's
** when a drop is needed (1), else this process's own (0). -1 when the
** folder's owner cannot be read. */
int owner_of_work(const char *base, unsigned *uid, unsigned *gid);

#endif /* TAVRINKIT_INSTALL_OWNER_RUN_H */

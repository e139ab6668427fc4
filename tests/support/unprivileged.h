/*
** Running a piece of a test as an ordinary user. CI runs as root, which
** may write anything; what a non-administrator sees, or a file that cannot
** be written, is tested in a forked child that drops to an unprivileged
** user before it runs the body.
*/
#ifndef TK_TEST_UNPRIVILEGED_H
#define TK_TEST_UNPRIVILEGED_H

#include <functional>
#include <string>

#include <sys/types.h>

/* The uid and gid the child drops to ("nobody" where it exists). */
int unprivileged_uid(void);
int unprivileged_gid(void);

/* In a forked child: drops to the unprivileged user (when root), and stays
** a child that dies with parent, which the change of user had undone. 0,
** or -1 when the system refused the change. */
int become_unprivileged(pid_t parent);

/* Forks; the child drops to the unprivileged user, runs body and exits with
** its result (0 to 255). Returns the child's exit status, or -1 when it did
** not exit normally. Output written by the child to `out` (a pipe) is
** returned there when given. */
int run_unprivileged(const std::function<int()> &body, std::string *out = nullptr);

/* The same child as run_unprivileged, keeping the caller's user. */
int run_in_child(const std::function<int()> &body, std::string *out = nullptr);

/* Gives the unprivileged user read access to every folder above path and
** ownership of path itself (recursively), so a child can work inside it. */
void hand_over(const std::string &path);

#endif

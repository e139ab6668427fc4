/* Running a test body in a child that dropped to an unprivileged user. */
#include "support/unprivileged.h"

#include "support/child_process.h"

#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int unprivileged_uid(void) {
  struct passwd *pw = getpwnam("nobody");
  return pw ? (int)pw->pw_uid : 65534;
}

int unprivileged_gid(void) {
  struct passwd *pw = getpwnam("nobody");
  return pw ? (int)pw->pw_gid : 65534;
}

int become_unprivileged(pid_t parent) {
  if (getuid() != 0)
    return 0;
  gid_t gid = (gid_t)unprivileged_gid();
  if (setgroups(1, &gid) != 0 || setgid(gid) != 0 ||
      setuid((uid_t)unprivileged_uid()) != 0)
    return -1;
  die_with_parent(parent); /* the change of user cleared it */
  return 0;
}

/* Forks; the child optionally drops to the unprivileged user, runs body
** with its standard output on a pipe, and exits with body's result. */
static int run_child(const std::function<int()> &body, std::string *out, bool drop) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  fflush(nullptr);
  pid_t parent = getpid();
  ChildProcess child(fork_test_child());
  if (child.pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (child.pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    if (drop && become_unprivileged(parent) != 0)
      _exit(201);
    int r = body();
    fflush(nullptr);
    _exit(r & 255);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    if (out)
      out->append(buf, (size_t)n);
  close(fds[0]);
  int status = 0;
  if (child.wait(&status) != 0 || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

int run_unprivileged(const std::function<int()> &body, std::string *out) {
  return run_child(body, out, true);
}

int run_in_child(const std::function<int()> &body, std::string *out) {
  return run_child(body, out, false);
}

static void chown_tree(const std::string &path, uid_t uid, gid_t gid) {
  std::string cmd =
      "chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " '" + path + "'";
  if (system(cmd.c_str()) != 0)
    fprintf(stderr, "hand_over: %s failed\n", cmd.c_str());
}

void hand_over(const std::string &path) {
  /* Every folder above must be searchable. */
  for (size_t i = 1; i < path.size(); i++) {
    if (path[i] != '/')
      continue;
    std::string up = path.substr(0, i);
    struct stat st;
    if (stat(up.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IXOTH))
      chmod(up.c_str(), st.st_mode | S_IXOTH);
  }
  chown_tree(path, (uid_t)unprivileged_uid(), (gid_t)unprivileged_gid());
}

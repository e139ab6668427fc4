/*
** The test switches of the POSIX folder-tree calls (platform/folder_tree.h).
** Production code leaves both alone.
*/
#ifndef TAVRINKIT_PLATFORM_POSIX_FOLDER_TREE_WALK_H
#define TAVRINKIT_PLATFORM_POSIX_FOLDER_TREE_WALK_H

/* Non-zero: the folders on the way are walked one name at a time with
** openat and O_NOFOLLOW even where the kernel has openat2, so that tests
** cover the walk that older kernels and seccomp filters get. */
extern int tree_walk_only;

/* Set once the kernel refused openat2 (no such call, or a filter's EPERM):
** from then on every call walks. Tests read it to know which one ran. */
extern int tree_openat2_refused;

#endif /* TAVRINKIT_PLATFORM_POSIX_FOLDER_TREE_WALK_H */

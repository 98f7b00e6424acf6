/* no_locks.c -- preloaded into velk by the sharing tests: every flock
 * fails as it does on a file system that keeps no locks. */
#include <errno.h>
#include <sys/file.h>

int flock(int fd, int operation) {
  (void)fd;
  (void)operation;
  errno = ENOLCK;
  return -1;
}

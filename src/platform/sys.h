// sys.h -- thin wrappers over the system calls the platform layer makes.
//
// Each goes through the table of os.h, retries EINTR and loops over short
// transfers.  Nothing else in the library calls the operating system.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform::sys {

int open_file(const char *path, int flags, mode_t mode);
void close_fd(int fd);

// Reads at most size bytes; returns the count, 0 at end of file, -1 on error.
ssize_t read_some(int fd, void *buf, size_t size);

// Whole transfers: return size, or -1 on error (errno set).  A transfer of
// zero bytes makes no call and returns 0.  A write that the system accepts
// none of without naming an error is reported as EIO.  pread_full returns
// fewer than size bytes at the end of the file.
ssize_t write_full(int fd, const void *buf, size_t size);
ssize_t pwrite_full(int fd, const void *buf, size_t size, off_t offset);
ssize_t pread_full(int fd, void *buf, size_t size, off_t offset);

int truncate_fd(int fd, off_t size);
int stat_fd(int fd, struct stat *st);
int stat_path(const char *path, struct stat *st);
void *map_shared_read(int fd, size_t length);  // MAP_FAILED on failure
void unmap(const void *addr, size_t length);
off_t seek_start(int fd);

// Opens path as open_file does, except that a FIFO is opened without
// waiting for the other end -- for reading the open succeeds at once, for
// writing it fails with ENXIO when no process reads the FIFO -- and is
// then made blocking again, so that its transfers wait as on a pipe.
int open_no_wait(const char *path, int flags, mode_t mode);

// Whether fd is a terminal.
bool is_terminal(int fd);

// Makes handler the handler of SIGBUS (with its siginfo), or the default
// when handler is null.
int on_bus_error(void (*handler)(int, siginfo_t *, void *));

// flock(2) on fd; retries EINTR.  Returns 0, or -1 with errno set.
int lock_fd(int fd, int operation);

// fsync: data and metadata.  datasync_fd: fdatasync, the data and what is
// needed to read it back (the size among it).
int sync_fd(int fd);
int datasync_fd(int fd);

// Starts writing the bytes offset..offset+length-1 of fd to the disk and
// returns without waiting for them (sync_file_range with
// SYNC_FILE_RANGE_WRITE): a hint, which the sync that follows does not
// rely on.  0, or -1 with errno set (ENOSYS where there is no such call).
int start_writeback(int fd, off_t offset, off_t length);

// Syncs the directory that holds path, so that a name made or changed
// there survives a power cut.  A file system that cannot sync a directory
// (EINVAL, ENOTSUP) counts as done: its names are as durable as it makes
// them.  0, or -1 with errno set.
int sync_parent_directory(const char *path);

// Sleeps ns nanoseconds; the monotonic clock in nanoseconds.
void sleep_ns(long ns);
int64_t monotonic_ns();

// The host's data-management library.
void change_case(int64_t *vector, int64_t count, int64_t mode);
int64_t run_mode();

}  // namespace platform::sys

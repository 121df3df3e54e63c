#pragma once
// The few system calls whose best form differs between systems, each behind one function:
// Linux's own calls in linux_sys.cpp; the POSIX forms every other system takes (macOS with a
// few calls of its own) in posix_sys.cpp, which a portable build uses on Linux too. This is the
// lowest layer: it depends on nothing else in the project, so util may call it.

#include <spawn.h>
#include <sys/types.h>

#include <cstddef>

namespace brimlock::sys {

// Renames `from` to `to` in one step only if nothing is at `to`: 0, or the errno value.
// ENOTSUP means this system or file system cannot do that in one step; the caller then takes
// a slower way.
int rename_exclusive(const char* from, const char* to);

// The processors this process may run on, which a container or taskset can make fewer than
// the machine has; at least 1.
size_t usable_cpus();

// Flushes everything written to the file system that holds `dir` to its disk, as far as the
// system lets a program ask for that.
void flush_file_system(const char* dir);

// Asks the allocator to keep freed memory for reuse rather than hand every large block back
// to the kernel at once; nothing where the allocator has no such setting.
void keep_freed_memory();

// A pipe whose ends close on exec, made in one step where the system can, so that a program
// another thread starts meanwhile never inherits them: 0, or the errno value.
int pipe_cloexec(int fds[2]);

// Arranges that a program started with these actions and flags gets no descriptor beyond 0, 1
// and 2, whatever else is open without close-on-exec: 0, or the error number.
int spawn_close_others(posix_spawn_file_actions_t* actions, short* flags);

// An unnamed file in the folder `dir`, opened with `flags` (access mode and O_CLOEXEC) and
// `mode`, that vanishes when closed unless link_unnamed_file names it. -1 with errno set; errno
// is EOPNOTSUPP where the system or file system has no unnamed files (the caller then makes a
// named one).
int open_unnamed_file(const char* dir, int flags, mode_t mode);

// Names the unnamed file open on `fd` `path`, never replacing anything there: 0, or the errno
// value (EEXIST when something is there).
int link_unnamed_file(int fd, const char* path);

}  // namespace brimlock::sys

#pragma once
// Reading one directory's entries, for the walker. Two readers with one interface, chosen
// when building: Linux's own (getdents_reader, dir_reader_linux.h) reads raw getdents64
// records into one buffer per thread, with no DIR stream and no allocation per directory; the
// portable one (readdir_reader, dir_reader_posix.h) is fdopendir/readdir, which every POSIX
// system has, and is what a portable build uses on Linux too.
//
//   class DirReader {
//    public:
//     DirReader(int fd, size_t level);  // takes the open directory `fd` over; `level` is its
//                                       // depth (deep levels may read in smaller slices)
//     int fd() const;                   // for *at() calls relative to the directory
//     bool next(ListedEntry& out, int& err);  // false at the end; err = errno when reading failed
//     static constexpr bool kListsAhead;     // whether list_first works
//     // The first few entries of the directory open on `fd`, without taking it over (a reader
//     // made on `fd` later goes on after them): each(const ListedEntry&) for every one.
//     static int list_first(int fd, Each&& each, bool& at_end);
//   };
//
// A name handed out stays valid until the next call of next() on the same reader, or until
// another reader is made on the same thread, whichever comes first. Readers are moved, never
// copied, and close their directory when destroyed.

#include "util/dir_reader_posix.h"
#include "util/dir_reader_types.h"
#if defined(__linux__)
#include "util/dir_reader_linux.h"
#endif

namespace brimlock {

#if defined(__linux__) && !defined(BRIMLOCK_PORTABLE)
using DirReader = getdents_reader::DirReader;
#else
using DirReader = readdir_reader::DirReader;
#endif

}  // namespace brimlock

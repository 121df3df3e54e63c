// The floor a disk-usage walk cannot beat on this machine: two threads that do nothing but
// read every directory with getdents64 and read every entry's status with fstatat, splitting
// the tree by the entries two levels below the root, handed out one at a time. No tree is
// kept, nothing is summed but a byte count.
//
//   floor-walk DIR           the floor the benchmarks' ratios refer to
//   floor-walk --typed DIR   entries the listing types as directories are entered without a
//                            status (what Brimlock's walks do); their own blocks are not counted
//   floor-walk --uring DIR   --typed, and the other entries' statuses asked for as statx
//                            requests in an io_uring (one ring per thread, one kernel worker per
//                            ring), up to kWindow in flight, submitted without waiting and
//                            collected in whatever order they finish: the most a batched walk
//                            can gain here, since nothing is kept in walk order. Built when
//                            compiled with -DFLOOR_URING -luring.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#ifdef FLOOR_URING
#include <liburing.h>
#endif

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

enum mode { PLAIN, TYPED, URING };
static enum mode mode = PLAIN;

static int root_fd;
static char **tops;
static size_t top_count;
static atomic_size_t next_top;
static atomic_uint_fast64_t total_bytes, total_entries;

struct counts {
  uint64_t bytes, entries;
};

#ifdef FLOOR_URING
enum { kWindow = 64 };

// A directory stays open while requests name entries relative to it.
struct dir_ref {
  int fd;
  int refs;
};

struct request {
  struct dir_ref *dir;
  struct statx stx;
  char name[256];
  struct request *next_free;
};

struct uring_state {
  struct io_uring ring;
  struct request slots[kWindow];
  struct request *free;
  int in_flight;
};

static __thread struct uring_state *us;

static void release(struct dir_ref *d) {
  if (--d->refs == 0) {
    close(d->fd);
    free(d);
  }
}

// Collects what has finished; waits for at least `wait_for` more first.
static void reap(struct counts *c, unsigned wait_for) {
  if (wait_for) io_uring_submit_and_wait(&us->ring, wait_for);
  struct io_uring_cqe *cqe;
  while (io_uring_peek_cqe(&us->ring, &cqe) == 0) {
    struct request *r = io_uring_cqe_get_data(cqe);
    if (cqe->res == 0) {
      c->entries += 1;
      c->bytes += r->stx.stx_blocks * 512;
    }
    io_uring_cqe_seen(&us->ring, cqe);
    release(r->dir);
    r->next_free = us->free;
    us->free = r;
    us->in_flight -= 1;
  }
}

static void ask_status(struct dir_ref *d, const char *name, struct counts *c) {
  if (us->free == NULL) reap(c, 1);
  struct request *r = us->free;
  us->free = r->next_free;
  r->dir = d;
  d->refs += 1;
  strcpy(r->name, name);
  struct io_uring_sqe *sqe = io_uring_get_sqe(&us->ring);
  if (sqe == NULL) {
    io_uring_submit(&us->ring);
    sqe = io_uring_get_sqe(&us->ring);
  }
  io_uring_prep_statx(sqe, d->fd, r->name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &r->stx);
  io_uring_sqe_set_data(sqe, r);
  us->in_flight += 1;
}

static void uring_start(void) {
  us = calloc(1, sizeof *us);
  struct io_uring_params p = {0};
  p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  if (io_uring_queue_init_params(2 * kWindow, &us->ring, &p) != 0) {
    fprintf(stderr, "floor-walk: io_uring cannot be set up here\n");
    exit(1);
  }
  unsigned workers[2] = {1, 1};
  io_uring_register_iowq_max_workers(&us->ring, workers);
  for (int i = 0; i < kWindow; ++i) {
    us->slots[i].next_free = us->free;
    us->free = &us->slots[i];
  }
}

static void uring_finish(struct counts *c) {
  while (us->in_flight > 0) reap(c, 1);
  io_uring_queue_exit(&us->ring);
  free(us);
}
#endif

static void walk_dir(int fd, struct counts *c) {
  char buf[32768];
#ifdef FLOOR_URING
  struct dir_ref *ref = NULL;
  if (mode == URING) {
    ref = malloc(sizeof *ref);
    ref->fd = fd;
    ref->refs = 1;
  }
#endif
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      struct linux_dirent64 *d = (struct linux_dirent64 *)(buf + pos);
      pos += d->d_reclen;
      if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
      int is_dir;
      if (mode != PLAIN && d->d_type == DT_DIR) {
        c->entries += 1;
        is_dir = 1;
#ifdef FLOOR_URING
      } else if (mode == URING) {
        ask_status(ref, d->d_name, c);
        continue;
#endif
      } else {
        struct stat st;
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        c->entries += 1;
        c->bytes += (uint64_t)st.st_blocks * 512;
        is_dir = S_ISDIR(st.st_mode);
      }
      if (is_dir) {
        int child = openat(fd, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) walk_dir(child, c);
      }
    }
#ifdef FLOOR_URING
    if (mode == URING) {
      io_uring_submit(&us->ring);
      reap(c, 0);
    }
#endif
  }
#ifdef FLOOR_URING
  if (mode == URING) {
    release(ref);
    return;
  }
#endif
  close(fd);
}

static void *worker(void *arg) {
  (void)arg;
  struct counts c = {0, 0};
#ifdef FLOOR_URING
  if (mode == URING) uring_start();
#endif
  for (size_t i; (i = atomic_fetch_add(&next_top, 1)) < top_count;) {
    struct stat st;
    if (fstatat(root_fd, tops[i], &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    c.entries += 1;
    c.bytes += (uint64_t)st.st_blocks * 512;
    if (!S_ISDIR(st.st_mode)) continue;
    int fd = openat(root_fd, tops[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) walk_dir(fd, &c);
  }
#ifdef FLOOR_URING
  if (mode == URING) uring_finish(&c);
#endif
  atomic_fetch_add(&total_bytes, c.bytes);
  atomic_fetch_add(&total_entries, c.entries);
  return NULL;
}

int main(int argc, char **argv) {
  const char *dir = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--typed") == 0) {
      mode = TYPED;
    } else if (strcmp(argv[i], "--uring") == 0) {
#ifdef FLOOR_URING
      mode = URING;
#else
      fprintf(stderr, "floor-walk: built without io_uring (-DFLOOR_URING -luring)\n");
      return 2;
#endif
    } else {
      dir = argv[i];
    }
  }
  if (dir == NULL) return 2;
  root_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return 1;
  DIR *d = fdopendir(dup(root_fd));
  struct dirent *e;
  size_t cap = 64;
  tops = malloc(cap * sizeof *tops);
  uint64_t first_entries = 0, first_bytes = 0;
  while ((e = readdir(d))) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    struct stat st;
    if (fstatat(root_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    first_entries += 1;
    first_bytes += (uint64_t)st.st_blocks * 512;
    if (!S_ISDIR(st.st_mode)) continue;
    int fd = openat(root_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR *sub = fdopendir(fd);
    struct dirent *s;
    while ((s = readdir(sub))) {
      if (!strcmp(s->d_name, ".") || !strcmp(s->d_name, "..")) continue;
      if (top_count == cap) tops = realloc(tops, (cap *= 2) * sizeof *tops);
      char *item = malloc(strlen(e->d_name) + strlen(s->d_name) + 2);
      sprintf(item, "%s/%s", e->d_name, s->d_name);
      tops[top_count++] = item;
    }
    closedir(sub);
  }
  closedir(d);
  atomic_fetch_add(&total_entries, first_entries);
  atomic_fetch_add(&total_bytes, first_bytes);
  pthread_t t[2];
  for (int i = 0; i < 2; ++i) pthread_create(&t[i], NULL, worker, NULL);
  for (int i = 0; i < 2; ++i) pthread_join(t[i], NULL);
  printf("%llu entries, %llu bytes\n", (unsigned long long)total_entries, (unsigned long long)total_bytes);
  return 0;
}

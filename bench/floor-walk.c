// The floor a disk-usage walk cannot beat on this machine: two threads that do nothing but
// read every directory with getdents64 and read every entry's status with fstatat, splitting
// the tree by the entries two levels below the root, handed out one at a time. No tree is kept, nothing is summed but a byte count.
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

struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

static int root_fd;
static char **tops;
static size_t top_count;
static atomic_size_t next_top;
static atomic_uint_fast64_t total_bytes, total_entries;

static void walk_dir(int fd, uint64_t *bytes, uint64_t *entries) {
  char buf[32768];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      struct linux_dirent64 *d = (struct linux_dirent64 *)(buf + pos);
      pos += d->d_reclen;
      if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
      struct stat st;
      if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      *entries += 1;
      *bytes += (uint64_t)st.st_blocks * 512;
      if (S_ISDIR(st.st_mode)) {
        int child = openat(fd, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) walk_dir(child, bytes, entries);
      }
    }
  }
  close(fd);
}

static void *worker(void *arg) {
  (void)arg;
  uint64_t bytes = 0, entries = 0;
  for (size_t i; (i = atomic_fetch_add(&next_top, 1)) < top_count;) {
    struct stat st;
    if (fstatat(root_fd, tops[i], &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries += 1;
    bytes += (uint64_t)st.st_blocks * 512;
    if (!S_ISDIR(st.st_mode)) continue;
    int fd = openat(root_fd, tops[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) walk_dir(fd, &bytes, &entries);
  }
  atomic_fetch_add(&total_bytes, bytes);
  atomic_fetch_add(&total_entries, entries);
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  root_fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

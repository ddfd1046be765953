// A preload library for the crash harness (tests/suite/crash_runs.py): it
// counts the host writes a program makes below one folder and kills the
// program with SIGKILL just before the write of a chosen number.
//
//   QX_CRASH_ROOT   the folder whose files count (absolute); nothing else counts
//   QX_CRASH_SKIP   base names that never count, separated by ':' (the transcript)
//   QX_CRASH_AT     kill before write k (from 1); unset or 0: never
//   QX_CRASH_TRACE  a file that gets one line per write: "k kind path", for a
//                   store into a mapping "k map path@offset" (of its page)
//
// A write is one call that changes a file or a name: open or fopen that may
// create or truncate, write, pwrite, writev, pwritev, ftruncate, truncate,
// fallocate, rename, link, unlink, remove, mkdir, rmdir, chmod, fchmod,
// setxattr, utimensat, futimens and msync. A file mapped shared and writable
// is mapped read-only instead: the first store into a page is a fault, which
// counts as a write ("map") and opens that page for writing; the two pages
// opened last stay open until the next write of another kind, so a store
// that crosses a page boundary goes through. Stores into an open page are
// not new writes: the kill points of a mapping are its pages in the order
// they are first touched, and every system call between them.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

char root[4096];
size_t root_len = 0;
char skip[1024];
long kill_at = 0;
long count = 0;
int trace_fd = -1;
bool ready = false;
long page_size = 4096;

struct region {
  char* addr;
  size_t len;
  char path[256];
};
constexpr int max_regions = 16;
region regions[max_regions];
char* open_pages[2] = {nullptr, nullptr};

struct sigaction old_segv {};

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void raw_write(int fd, const char* s, size_t n) {
  while (n > 0) {
    long w = syscall(SYS_write, fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= size_t(w);
  }
}

bool under_root(const char* path) {
  if (!ready || !path || path[0] != '/') return false;
  if (strncmp(path, root, root_len) != 0 || (path[root_len] != '/' && path[root_len] != 0)) return false;
  const char* base = strrchr(path, '/') + 1;
  size_t n = strlen(base);
  for (const char* s = skip; *s;) {
    const char* e = strchr(s, ':');
    size_t l = e ? size_t(e - s) : strlen(s);
    if (l == n && strncmp(s, base, n) == 0) return false;
    s += l + (e ? 1 : 0);
  }
  return true;
}

// The host path of an open descriptor, or "" when it has none.
void fd_path(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  long n = syscall(SYS_readlinkat, AT_FDCWD, link, out, size - 1);
  out[n > 0 ? n : 0] = 0;
}

// An absolute form of `path` as given relative to `dirfd` (no resolution of
// links or dots: the folders of a run are plain).
void abs_path(int dirfd, const char* path, char* out, size_t size) {
  if (!path) {
    out[0] = 0;
    return;
  }
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char dir[4096];
  if (dirfd == AT_FDCWD) {
    if (syscall(SYS_getcwd, dir, sizeof dir) <= 0) dir[0] = 0;
  } else {
    fd_path(dirfd, dir, sizeof dir);
  }
  const char* p = path;
  while (p[0] == '.' && p[1] == '/') p += 2;
  snprintf(out, size, "%s/%s", dir, p);
}

void close_open_pages() {
  for (char*& p : open_pages) {
    if (p) mprotect(p, size_t(page_size), PROT_READ);
    p = nullptr;
  }
}

// One write of a counted file: the trace line, and the kill at its number.
void note(const char* kind, const char* path) {
  ++count;
  if (trace_fd >= 0) {
    char line[4400];
    int n = snprintf(line, sizeof line, "%ld %s %s\n", count, kind, path);
    raw_write(trace_fd, line, size_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
  }
  if (kill_at > 0 && count == kill_at) syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
}

void note_path(const char* kind, int dirfd, const char* path) {
  if (!ready) return;
  char abs[4096];
  abs_path(dirfd, path, abs, sizeof abs);
  if (!under_root(abs)) return;
  close_open_pages();
  note(kind, abs);
}

void note_fd(const char* kind, int fd) {
  if (!ready || fd < 0) return;
  char path[4096];
  fd_path(fd, path, sizeof path);
  if (!under_root(path)) return;
  close_open_pages();
  note(kind, path);
}

region* region_of(const void* a) {
  const char* p = static_cast<const char*>(a);
  for (region& r : regions)
    if (r.addr && p >= r.addr && p < r.addr + r.len) return &r;
  return nullptr;
}

void on_segv(int sig, siginfo_t* si, void* ctx) {
  region* r = si->si_code == SEGV_ACCERR ? region_of(si->si_addr) : nullptr;
  if (!r) {  // not ours: as the program or the default would have it
    if (old_segv.sa_flags & SA_SIGINFO) {
      if (old_segv.sa_sigaction) return old_segv.sa_sigaction(sig, si, ctx);
    } else if (old_segv.sa_handler != SIG_IGN && old_segv.sa_handler != SIG_DFL && old_segv.sa_handler) {
      return old_segv.sa_handler(sig);
    }
    signal(SIGSEGV, SIG_DFL);
    return;  // the store faults again, now with the default action
  }
  char* page = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(si->si_addr) & ~uintptr_t(page_size - 1));
  char where[300];
  snprintf(where, sizeof where, "%s@%ld", r->path, long(page - r->addr));
  note("map", where);
  if (open_pages[1]) mprotect(open_pages[1], size_t(page_size), PROT_READ);
  open_pages[1] = open_pages[0];
  open_pages[0] = page;
  mprotect(page, size_t(page_size), PROT_READ | PROT_WRITE);
}

__attribute__((constructor)) void init() {
  const char* r = getenv("QX_CRASH_ROOT");
  if (!r || !*r) return;
  snprintf(root, sizeof root, "%s", r);
  root_len = strlen(root);
  while (root_len > 1 && root[root_len - 1] == '/') root[--root_len] = 0;
  const char* s = getenv("QX_CRASH_SKIP");
  snprintf(skip, sizeof skip, "%s", s ? s : "");
  const char* k = getenv("QX_CRASH_AT");
  kill_at = k ? atol(k) : 0;
  const char* t = getenv("QX_CRASH_TRACE");
  if (t && *t) trace_fd = int(syscall(SYS_openat, AT_FDCWD, t, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  page_size = sysconf(_SC_PAGESIZE);
  struct sigaction sa {};
  sa.sa_sigaction = on_segv;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &old_segv);
  ready = true;
}

bool creates(int flags) { return (flags & (O_CREAT | O_TRUNC)) && (flags & O_ACCMODE) != O_RDONLY; }

}  // namespace

// A wrapper of the C library's `name` that notes a write of `kind` before the
// call: on a descriptor (FD_CALL), or on a path given relative to a
// directory descriptor (AT_CALL).
#define FD_CALL(ret, name, kind, fd, params, args) \
  ret name params {                                \
    static auto next = real<ret(*) params>(#name); \
    note_fd(kind, fd);                             \
    return next args;                              \
  }
#define AT_CALL(ret, name, kind, dirfd, path, params, args) \
  ret name params {                                         \
    static auto next = real<ret(*) params>(#name);          \
    note_path(kind, dirfd, path);                           \
    return next args;                                       \
  }

extern "C" {

// A program that sets its own SIGSEGV handler is chained behind ours.
int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  static auto next = real<int (*)(int, const struct sigaction*, struct sigaction*)>("sigaction");
  if (sig == SIGSEGV && ready && act && act->sa_sigaction != on_segv) {
    if (old) *old = old_segv;
    old_segv = *act;
    return 0;
  }
  return next(sig, act, old);
}

// The mode argument of an open that may create a file.
#define OPEN_MODE(flags)                                            \
  mode_t mode = 0;                                                  \
  if ((flags) & (O_CREAT | O_TMPFILE)) {                            \
    va_list ap;                                                     \
    va_start(ap, flags);                                            \
    mode = va_arg(ap, mode_t);                                      \
    va_end(ap);                                                     \
  }

int open(const char* path, int flags, ...) {
  static auto next = real<int (*)(const char*, int, ...)>("open");
  OPEN_MODE(flags);
  if (creates(flags)) note_path("open", AT_FDCWD, path);
  return next(path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
  static auto next = real<int (*)(int, const char*, int, ...)>("openat");
  OPEN_MODE(flags);
  if (creates(flags)) note_path("open", dirfd, path);
  return next(dirfd, path, flags, mode);
}
// On a 64-bit host the "64" names are the same calls.
int open64(const char* path, int flags, ...) {
  OPEN_MODE(flags);
  return open(path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
  OPEN_MODE(flags);
  return openat(dirfd, path, flags, mode);
}
int creat(const char* path, mode_t mode) {
  static auto next = real<int (*)(const char*, mode_t)>("creat");
  note_path("open", AT_FDCWD, path);
  return next(path, mode);
}
FILE* fopen(const char* path, const char* mode) {
  static auto next = real<FILE* (*)(const char*, const char*)>("fopen");
  if (mode && (strchr(mode, 'w') || strchr(mode, 'a'))) note_path("open", AT_FDCWD, path);
  return next(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  static auto next = real<FILE* (*)(const char*, const char*)>("fopen64");
  if (mode && (strchr(mode, 'w') || strchr(mode, 'a'))) note_path("open", AT_FDCWD, path);
  return next(path, mode);
}

FD_CALL(ssize_t, write, "write", fd, (int fd, const void* buf, size_t n), (fd, buf, n))
FD_CALL(ssize_t, pwrite, "pwrite", fd, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
FD_CALL(ssize_t, pwrite64, "pwrite", fd, (int fd, const void* buf, size_t n, off_t off), (fd, buf, n, off))
FD_CALL(ssize_t, writev, "writev", fd, (int fd, const struct iovec* iov, int cnt), (fd, iov, cnt))
FD_CALL(ssize_t, pwritev, "pwritev", fd, (int fd, const struct iovec* iov, int cnt, off_t off), (fd, iov, cnt, off))
FD_CALL(int, ftruncate, "ftruncate", fd, (int fd, off_t len), (fd, len))
FD_CALL(int, ftruncate64, "ftruncate", fd, (int fd, off_t len), (fd, len))
FD_CALL(int, fallocate, "fallocate", fd, (int fd, int mode, off_t off, off_t len), (fd, mode, off, len))
FD_CALL(int, posix_fallocate, "fallocate", fd, (int fd, off_t off, off_t len), (fd, off, len))
FD_CALL(int, posix_fallocate64, "fallocate", fd, (int fd, off_t off, off_t len), (fd, off, len))
FD_CALL(int, fchmod, "chmod", fd, (int fd, mode_t mode), (fd, mode))
FD_CALL(int, fsetxattr, "setxattr", fd, (int fd, const char* name, const void* value, size_t size, int flags), (fd, name, value, size, flags))
FD_CALL(int, futimens, "utime", fd, (int fd, const struct timespec t[2]), (fd, t))
AT_CALL(int, truncate, "truncate", AT_FDCWD, path, (const char* path, off_t len), (path, len))
AT_CALL(int, rename, "rename", AT_FDCWD, to, (const char* from, const char* to), (from, to))
AT_CALL(int, renameat, "rename", fd2, to, (int fd1, const char* from, int fd2, const char* to), (fd1, from, fd2, to))
AT_CALL(int, renameat2, "rename", fd2, to, (int fd1, const char* from, int fd2, const char* to, unsigned flags), (fd1, from, fd2, to, flags))
AT_CALL(int, link, "link", AT_FDCWD, to, (const char* from, const char* to), (from, to))
AT_CALL(int, linkat, "link", fd2, to, (int fd1, const char* from, int fd2, const char* to, int flags), (fd1, from, fd2, to, flags))
AT_CALL(int, unlink, "unlink", AT_FDCWD, path, (const char* path), (path))
AT_CALL(int, unlinkat, "unlink", dirfd, path, (int dirfd, const char* path, int flags), (dirfd, path, flags))
AT_CALL(int, remove, "unlink", AT_FDCWD, path, (const char* path), (path))
AT_CALL(int, mkdir, "mkdir", AT_FDCWD, path, (const char* path, mode_t mode), (path, mode))
AT_CALL(int, mkdirat, "mkdir", dirfd, path, (int dirfd, const char* path, mode_t mode), (dirfd, path, mode))
AT_CALL(int, rmdir, "rmdir", AT_FDCWD, path, (const char* path), (path))
AT_CALL(int, chmod, "chmod", AT_FDCWD, path, (const char* path, mode_t mode), (path, mode))
AT_CALL(int, fchmodat, "chmod", dirfd, path, (int dirfd, const char* path, mode_t mode, int flags), (dirfd, path, mode, flags))
AT_CALL(int, setxattr, "setxattr", AT_FDCWD, path, (const char* path, const char* name, const void* value, size_t size, int flags), (path, name, value, size, flags))
AT_CALL(int, lsetxattr, "setxattr", AT_FDCWD, path, (const char* path, const char* name, const void* value, size_t size, int flags), (path, name, value, size, flags))
AT_CALL(int, utimensat, "utime", dirfd, path, (int dirfd, const char* path, const struct timespec t[2], int flags), (dirfd, path, t, flags))
int msync(void* addr, size_t len, int flags) {
  static auto next = real<int (*)(void*, size_t, int)>("msync");
  region* r = region_of(addr);
  if (r) {
    close_open_pages();
    note("msync", r->path);
  }
  return next(addr, len, flags);
}

void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  static auto next = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  char path[4096] = "";
  region* slot = nullptr;  // a free entry: without one the mapping is not watched
  for (region& r : regions)
    if (!r.addr) {
      slot = &r;
      break;
    }
  bool watch = ready && slot && fd >= 0 && (flags & MAP_SHARED) && (prot & PROT_WRITE);
  if (watch) {
    fd_path(fd, path, sizeof path);
    watch = under_root(path);
  }
  void* m = next(addr, len, watch ? prot & ~PROT_WRITE : prot, flags, fd, off);
  if (watch && m != MAP_FAILED) {
    slot->addr = static_cast<char*>(m);
    slot->len = len;
    snprintf(slot->path, sizeof slot->path, "%s", path);
  }
  return m;
}
void* mmap64(void* addr, size_t len, int prot, int flags, int fd, off_t off) { return mmap(addr, len, prot, flags, fd, off); }
int munmap(void* addr, size_t len) {
  static auto next = real<int (*)(void*, size_t)>("munmap");
  if (region* r = region_of(addr)) {
    for (char*& p : open_pages)
      if (p >= r->addr && p < r->addr + r->len) p = nullptr;
    r->addr = nullptr;
  }
  return next(addr, len);
}

}  // extern "C"

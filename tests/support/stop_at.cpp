// A preload library for the fault tests: it stops the process (SIGSTOP) at
// a chosen system call on a chosen path, so that a test acts on a run at an
// exact stage instead of watching for it. Set by the environment:
//   SHEAF_STOP_CALL  create (open with O_CREAT), tmpfile (open with
//                    O_TMPFILE), linkat, rename or mkdir
//   SHEAF_STOP_PATH  text the path (the new name, for linkat and rename) holds
//   SHEAF_STOP_NTH   which matching calls stop it, counting from 1: one number
//                    or several with commas between (default 1)
//   SHEAF_STOP_HOW   stop (the default), exit (exit(1), as a library that
//                    ends the process itself) or crash (SIGSEGV)
// The process stops once the call has succeeded; the test sees it stopped
// with waitid(WSTOPPED) and decides what happens next.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

int seen;

// Whether `count` is one of the numbers in `list` ("2" or "1,3").
bool listed(const char* list, int count) {
    for (const char* p = list; *p;) {
        if (atoi(p) == count) return true;
        p = strchr(p, ',');
        if (!p) break;
        ++p;
    }
    return false;
}

void stop_if_chosen(const char* call, const char* path, int result) {
    const char* chosen = getenv("SHEAF_STOP_CALL");
    const char* part = getenv("SHEAF_STOP_PATH");
    const char* nth = getenv("SHEAF_STOP_NTH");
    if (result < 0 || !chosen || !part || !path || strcmp(chosen, call) != 0 || !strstr(path, part)) return;
    if (!listed(nth ? nth : "1", __atomic_add_fetch(&seen, 1, __ATOMIC_SEQ_CST))) return;
    const char* how = getenv("SHEAF_STOP_HOW");
    if (how && strcmp(how, "exit") == 0) exit(1);
    raise(how && strcmp(how, "crash") == 0 ? SIGSEGV : SIGSTOP);
}

const char* open_kind(int flags) {
    if ((flags & O_TMPFILE) == O_TMPFILE) return "tmpfile";
    return (flags & O_CREAT) ? "create" : "open";
}

#define NEXT(name, type) reinterpret_cast<type>(dlsym(RTLD_NEXT, name))

mode_t mode_of(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

#define DEFINE_OPEN(name)                                                        \
    int name(const char* path, int flags, ...) {                                 \
        va_list args;                                                            \
        va_start(args, flags);                                                   \
        mode_t mode = mode_of(flags, args);                                      \
        va_end(args);                                                            \
        int fd = NEXT(#name, int (*)(const char*, int, ...))(path, flags, mode); \
        stop_if_chosen(open_kind(flags), path, fd);                              \
        return fd;                                                               \
    }

#define DEFINE_OPENAT(name)                                                               \
    int name(int at, const char* path, int flags, ...) {                                  \
        va_list args;                                                                     \
        va_start(args, flags);                                                            \
        mode_t mode = mode_of(flags, args);                                               \
        va_end(args);                                                                     \
        int fd = NEXT(#name, int (*)(int, const char*, int, ...))(at, path, flags, mode); \
        stop_if_chosen(open_kind(flags), path, fd);                                       \
        return fd;                                                                        \
    }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

int linkat(int from_at, const char* from, int to_at, const char* to, int flags) {
    int r = NEXT("linkat", int (*)(int, const char*, int, const char*, int))(from_at, from, to_at, to, flags);
    stop_if_chosen("linkat", to, r);
    return r;
}

int rename(const char* from, const char* to) {
    int r = NEXT("rename", int (*)(const char*, const char*))(from, to);
    stop_if_chosen("rename", to, r);
    return r;
}

int mkdir(const char* path, mode_t mode) {
    int r = NEXT("mkdir", int (*)(const char*, mode_t))(path, mode);
    stop_if_chosen("mkdir", path, r);
    return r;
}

}  // extern "C"

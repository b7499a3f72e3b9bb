/* Preloaded into a program (LD_PRELOAD): a file system that refuses file locks, as an NFS home without a lock daemon
 * does. flock and fcntl's lock commands fail with ENOLCK; every other fcntl command goes through. With
 * KTEST_REFUSED_LOCKS=flock only flock is refused. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>

static int fcntlRefused(void)
{
    const char* refused = getenv("KTEST_REFUSED_LOCKS");
    return !refused || strcmp(refused, "flock") != 0;
}

int flock(int fd, int operation)
{
    (void)fd;
    (void)operation;
    errno = ENOLCK;
    return -1;
}

static int isLockCommand(int cmd)
{
    return fcntlRefused() && (cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK || cmd == F_OFD_SETLK ||
                              cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK);
}

static int forward(const char* name, int fd, int cmd, void* arg)
{
    int (*real)(int, int, ...) = (int (*)(int, int, ...))dlsym(RTLD_NEXT, name);
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, cmd, arg);
}

static int lockOrForward(const char* name, int fd, int cmd, void* arg)
{
    if (isLockCommand(cmd)) {
        errno = ENOLCK;
        return -1;
    }
    return forward(name, fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return lockOrForward("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...)
{
    va_list args;
    va_start(args, cmd);
    void* arg = va_arg(args, void*);
    va_end(args);
    return lockOrForward("fcntl64", fd, cmd, arg);
}

// Loaded into lumclient with LD_PRELOAD by the quarantine tests: just before the client opens
// the entry named LUMCLIENT_TEST_SWAP_NAME to check it (an open with O_PATH), the entry at
// LUMCLIENT_TEST_SWAP_AT is replaced by LUMCLIENT_TEST_SWAP_WITH, once: a file changed between
// its scan and its move, at exactly that point, whoever runs the test.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{

using Real = int (*)(int, const char*, int, ...);

void swapBefore(const char* name, int flags)
{
    static bool swapped = false;
    const char* swapName = std::getenv("LUMCLIENT_TEST_SWAP_NAME");
    const char* at = std::getenv("LUMCLIENT_TEST_SWAP_AT");
    const char* with = std::getenv("LUMCLIENT_TEST_SWAP_WITH");
    if (swapped || (flags & O_PATH) == 0 || swapName == nullptr || at == nullptr ||
        with == nullptr || std::strcmp(name, swapName) != 0)
        return;
    swapped = true;
    // A directory cannot be renamed over a file: the file goes first.
    ::unlink(at);
    if (std::rename(with, at) != 0)
        std::abort();
}

int call(const char* symbol, int dir, const char* name, int flags, va_list arguments)
{
    const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, symbol));
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
                            ? static_cast<mode_t>(va_arg(arguments, int))
                            : 0;
    swapBefore(name, flags);
    return real(dir, name, flags, mode);
}

} // namespace

extern "C" int openat(int dir, const char* name, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = call("openat", dir, name, flags, arguments);
    va_end(arguments);
    return fd;
}

// The program calls openat64 where the large-file interface is the default: the same call.
extern "C" int openat64(int dir, const char* name, int flags, ...) __attribute__((alias("openat")));

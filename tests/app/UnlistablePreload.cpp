// Loaded into lumclient with LD_PRELOAD by the tests: a listing of the directory that
// LUMCLIENT_TEST_UNLISTABLE names (without a trailing "/") fails with EIO, as a broken disk
// would make it, deterministically and whoever runs the test.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>

extern "C" DIR* opendir(const char* name)
{
    using Real = DIR* (*)(const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "opendir"));
    const char* failing = std::getenv("LUMCLIENT_TEST_UNLISTABLE");
    if (failing != nullptr && std::strcmp(failing, name) == 0)
    {
        errno = EIO;
        return nullptr;
    }
    return real(name);
}

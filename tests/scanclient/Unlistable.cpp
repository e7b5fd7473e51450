/*
 * Replaces opendir for the whole test program, passing each call on to the C library's own unless
 * an Unlistable has named that directory.
 */
#include "Unlistable.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>

namespace
{

std::atomic<const char*> unlistable{nullptr};
std::atomic<int> refusal{0};

} // namespace

// The listing's own call, taken over by the test program.
extern "C" DIR* opendir(const char* name)
{
    using Real = DIR* (*)(const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "opendir"));
    const char* failing = unlistable.load();
    if (failing != nullptr && std::strcmp(failing, name) == 0)
    {
        errno = refusal.load();
        return nullptr;
    }
    return real(name);
}

Unlistable::Unlistable(std::string path, int error) : Path(std::move(path))
{
    // Set before the path, so that a thread that sees the path also finds its errno.
    refusal = error;
    unlistable = Path.c_str();
}

Unlistable::~Unlistable()
{
    unlistable = nullptr;
}

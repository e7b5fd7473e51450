// Loaded into lumclient with LD_PRELOAD by the quarantine's attack tests: at one exact step of
// the client (LUMCLIENT_TEST_ATTACK_AT: "before" or "after", a call, and the name it is given,
// as "before renameat2 f.com"; a name ending in '*' matches its prefix), the shell script
// LUMCLIENT_TEST_ATTACK runs once as uid and gid 65534, the owner of the scanned tree, with
// the name the call got in $NAME; the client waits for it. Steps on lines of their own are
// met in turn, each running the script once with its number, from 1, in $STEP. So an
// unprivileged user's race with root is won at will, whoever runs the test.
// LUMCLIENT_TEST_NO_TMPFILE=1 makes the file system refuse files without a name, as some do.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

/// The steps met so far.
unsigned int met = 0;

/// The step to meet next; empty when all were met.
std::string nextStep()
{
    const char* at = std::getenv("LUMCLIENT_TEST_ATTACK_AT");
    std::string steps = at == nullptr ? "" : at;
    std::string::size_type start = 0;
    for (unsigned int skipped = 0; skipped < met && start != std::string::npos; ++skipped)
    {
        start = steps.find('\n', start);
        start = start == std::string::npos ? start : start + 1;
    }
    if (start == std::string::npos)
        return std::string();
    return steps.substr(start, steps.find('\n', start) - start);
}

bool matches(const char* when, const char* call, const char* name)
{
    const std::string wanted = nextStep();
    if (wanted.empty() || name == nullptr)
        return false;
    const std::string step = std::string(when) + " " + call + " ";
    if (wanted.compare(0, step.size(), step) != 0)
        return false;
    const std::string pattern = wanted.substr(step.size());
    const bool prefix = !pattern.empty() && pattern.back() == '*';
    const std::string given = name;
    const bool done =
        prefix ? given.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
               : given == pattern;
    met += done ? 1 : 0;
    return done;
}

void attack(const char* when, const char* call, const char* name)
{
    if (!matches(when, call, name))
        return;
    const int saved = errno;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::setenv("NAME", name, 1);
        ::setenv("STEP", std::to_string(met).c_str(), 1);
        // The attacker's own commands are not attacked.
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("LUMCLIENT_TEST_ATTACK_AT");
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(126);
        ::execl("/bin/sh", "sh", "-c", std::getenv("LUMCLIENT_TEST_ATTACK"), nullptr);
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        std::abort();
    errno = saved;
}

template <typename Function> Function real(const char* symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

int openCall(const char* symbol, int dir, const char* name, int flags, va_list arguments)
{
    using Open = int (*)(int, const char*, int, ...);
    const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
                            ? static_cast<mode_t>(va_arg(arguments, int))
                            : 0;
    const char* noTemporary = std::getenv("LUMCLIENT_TEST_NO_TMPFILE");
    if ((flags & O_TMPFILE) == O_TMPFILE && noTemporary != nullptr &&
        std::strcmp(noTemporary, "1") == 0)
    {
        errno = EOPNOTSUPP;
        return -1;
    }
    attack("before", "openat", name);
    const int fd = real<Open>(symbol)(dir, name, flags, mode);
    attack("after", "openat", name);
    return fd;
}

} // namespace

extern "C" int openat(int dir, const char* name, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openCall("openat", dir, name, flags, arguments);
    va_end(arguments);
    return fd;
}

// The program calls openat64 where the large-file interface is the default: the same call.
extern "C" int openat64(int dir, const char* name, int flags, ...) __attribute__((alias("openat")));

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags)
{
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    attack("before", "renameat2", from);
    const int result = real<Rename>("renameat2")(fromDir, from, toDir, to, flags);
    attack("after", "renameat2", from);
    return result;
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    using Link = int (*)(int, const char*, int, const char*, int);
    attack("before", "linkat", to);
    const int result = real<Link>("linkat")(fromDir, from, toDir, to, flags);
    attack("after", "linkat", to);
    return result;
}

extern "C" int unlinkat(int dir, const char* name, int flags)
{
    using Unlink = int (*)(int, const char*, int);
    attack("before", "unlinkat", name);
    return real<Unlink>("unlinkat")(dir, name, flags);
}

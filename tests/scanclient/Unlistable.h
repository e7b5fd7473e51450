#ifndef TESTS_SCANCLIENT_UNLISTABLE_INCLUDED
#define TESTS_SCANCLIENT_UNLISTABLE_INCLUDED

#include <string>

/// While it lives, a listing of exactly this directory fails with this errno, as a broken disk
/// or permissions changed after the read test would make it: the one way to make a directory
/// that passed every check refuse its listing, deterministically and whoever runs the test.
/// The listing is opened by the directory's name without its trailing "/". One at a time.
class Unlistable
{
public:
    Unlistable(std::string path, int error);
    ~Unlistable();
    Unlistable(const Unlistable&) = delete;
    Unlistable& operator=(const Unlistable&) = delete;

private:
    const std::string Path;
};

#endif

#ifndef SUPPORT_CWDGUARD_INCLUDED
#define SUPPORT_CWDGUARD_INCLUDED

#include <filesystem>
#include <system_error>

namespace support
{

/// Returns to the working directory it was made in.
class CwdGuard
{
public:
    CwdGuard() : Saved(std::filesystem::current_path()) {}
    ~CwdGuard()
    {
        std::error_code ignored;
        std::filesystem::current_path(Saved, ignored);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

private:
    std::filesystem::path Saved;
};

} // namespace support

#endif

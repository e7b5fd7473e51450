#ifndef SCANCLIENT_ATONCE_INCLUDED
#define SCANCLIENT_ATONCE_INCLUDED

#include "scanclient/Dispatch.h"

namespace ScanEngine
{

class Reporter;

/// One file at a time: each file is asked about and reported before the walk goes on.
class AtOnce : public Dispatch
{
public:
    explicit AtOnce(Reporter& reporter) : Reporting(reporter) {}

    void file(std::string path, unsigned int levels, FileIdentity identity) override;
    void notice(Notice notice) override;
    void settle() override {}
    /// Every file is reported before the walk goes on: none is left to wait for.
    void reportUntil(const std::function<bool()>&) override {}
    void wake() override {}

private:
    Reporter& Reporting;
};

} // namespace ScanEngine

#endif

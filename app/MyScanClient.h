#ifndef APP_MYSCANCLIENT_INCLUDED
#define APP_MYSCANCLIENT_INCLUDED

#include "scanclient/ScanClient.h"

#include <string>

/// The command line's scan client: echoes each file's path and its reply to standard output.
class MyScanClient : public ScanClient
{
public:
    MyScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName);

    /// When set, the echo hooks write nothing.
    void setQuiet(bool quiet);

    /// Writes the path and a tab.
    void OnScanStart(std::string& path) override;
    /// Writes the chunk as it is and flushes.
    void OnResponse(std::string& chunk) override;
    /// Ends the echo line and flushes.
    void OnScanDone(std::string& reply) override;

private:
    bool Quiet;
};

#endif

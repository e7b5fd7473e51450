#include "app/MyScanClient.h"

#include "app/Progress.h"

#include <cerrno>
#include <iostream>

MyScanClient::MyScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName)
    : ScanClient(std::move(socketPath), log, taskName), Quiet(false), Line(nullptr), OutputError(0)
{
}

void MyScanClient::setQuiet(bool quiet)
{
    Quiet = quiet;
}

void MyScanClient::setProgress(Progress* progress)
{
    Line = progress;
}

int MyScanClient::outputError() const
{
    return OutputError;
}

template <typename Write> void MyScanClient::echo(Write write)
{
    if (Quiet || OutputError != 0)
        return;
    errno = 0;
    write();
    if (std::cout.good())
        return;
    // A hook must not throw (the engine would take it for the server's failure): the error is
    // kept for the front end, and the walk ends before its next file.
    OutputError = errno != 0 ? errno : EIO;
    cancel();
}

void MyScanClient::OnScanStart(std::string& path)
{
    if (Line != nullptr)
        Line->fileStarted(path);
    echo([&] { std::cout << path << '\t'; });
}

void MyScanClient::OnResponse(std::string& chunk)
{
    echo([&] { std::cout << chunk << std::flush; });
}

void MyScanClient::OnScanDone(std::string& reply)
{
    if (Line != nullptr)
        Line->fileDone(reply);
    echo([] { std::cout << std::endl; });
}

#include "app/MyScanClient.h"

#include <iostream>

MyScanClient::MyScanClient(std::string socketPath, Poco::Logger& log, const std::string& taskName)
    : ScanClient(std::move(socketPath), log, taskName), Quiet(false)
{
}

void MyScanClient::setQuiet(bool quiet)
{
    Quiet = quiet;
}

void MyScanClient::OnScanStart(std::string& path)
{
    if (!Quiet)
        std::cout << path << '\t';
}

void MyScanClient::OnResponse(std::string& chunk)
{
    if (!Quiet)
        std::cout << chunk << std::flush;
}

void MyScanClient::OnScanDone(std::string&)
{
    if (!Quiet)
        std::cout << std::endl;
}

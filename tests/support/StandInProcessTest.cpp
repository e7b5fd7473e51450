#include "support/StandInProcess.h"

#include "TestClient.h"

#include "qztools/Exception"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using support::StandInProcess;

TEST(StandInProcess, AProgramThatEndsAtStartIsReportedAtOnceWithItsStatus)
{
    const support::TempDir dir;
    const auto begin = std::chrono::steady_clock::now();
    try
    {
        StandInProcess server(dir.path(), "bad", "unix", {"--workers", "0"});
        ADD_FAILURE() << "started with --workers 0";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  "StandInProcess: the stand-in server ended at start, exit status 2");
    }
    // Not the start-up deadline: the end of the program is noticed as it happens.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

TEST(StandInProcess, RecordsAcrossACrashOnTheSameAddressAndCountsOnceStopped)
{
    for (const std::string transport : {"unix", "tcp"})
    {
        SCOPED_TRACE(transport);
        const support::TempDir dir;
        StandInProcess server(dir.path(), "s", transport, {"--fast"}, StandInProcess::AnyCpu,
                              StandInProcess::Record::Yes);
        const std::string address = server.address();
        EXPECT_EQ(TestClient::exchange(address, "version"), "lumserver-standin 0.1.0");
        // kill() reads no counts and start() sets them to zero, so "version" is missing from
        // requestsReceived() below, while the record still holds it.
        server.kill();
        server.start();
        EXPECT_EQ(server.address(), address);
        EXPECT_EQ(TestClient::exchange(address, "scan:/x"), "OK");
        EXPECT_EQ(TestClient::exchange(address, "scan:/y"), "OK");
        server.stop();
        EXPECT_EQ(server.requests(), (std::vector<std::string>{"version", "scan:/x", "scan:/y"}));
        // The counts speak for the last start only.
        EXPECT_EQ(server.requestsReceived(), 2u);
        // Each exchange reads until the server closes before the next one connects, so no two
        // connections overlap.
        EXPECT_EQ(server.peakConnections(), 1u);
    }
}

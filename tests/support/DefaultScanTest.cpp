/*
 * Drives a running server over its socket and compares whole replies. The server tests fill a
 * temporary directory, start a server whose socket lies in it and send one request per exchange;
 * the directory is declared before the server, so it is destroyed after it. The cases cover scans
 * by file content, files that cannot be read, fast mode and the signature itself.
 */
#include "TestClient.h"

#include "support/StandInServer.h"
#include "support/TempDir.h"
#include "support/TestContent.h"

#include <Poco/MD5Engine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using support::StandInServer;
using support::TempDir;

namespace
{

struct Case
{
    std::string request;
    std::string reply;
};

// Sends the cases one after another, then compares the server's whole request record with them, so
// the server must have had no other request before the call.
void expectReplies(StandInServer& server, const std::vector<Case>& cases)
{
    std::vector<std::string> sent;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(TestClient::exchange(server.address(), c.request), c.reply);
        sent.push_back(c.request);
    }
    // Recorded as sent, trigger included, in order.
    EXPECT_EQ(server.requests(), sent);
}

std::string infection(const std::string& path)
{
    return "standin: " + path + ": EICAR-Test-File";
}

std::string unreadable(const std::string& path)
{
    return "ERROR: cannot read " + path;
}

} // namespace

TEST(DefaultScan, AnswersByFileContentAndCommand)
{
    TempDir dir;
    const std::string signature = support::testSignature();
    const std::string clean = dir.write("clean.txt", "nothing to see here");
    const std::string empty = dir.write("empty", "");
    // Text on both sides shows that the signature is found inside a file, not only at its start.
    const std::string infected = dir.write("infected.com", "head\n" + signature + "\ntail");
    // Straddles the reader's 64 KiB blocks.
    const std::string straddling = dir.write("big.bin", std::string(65530, 'x') + signature);
    // The name holds '#' followed by a valid command: the scan must open this file, not answer
    // with the version.
    const std::string hashed = dir.write("a#version", "clean");
    const std::string missing = dir.file("missing");
    std::filesystem::create_directory(dir.file("sub"));
    const std::string fifo = dir.file("fifo");
    // Nothing opens this FIFO for writing, so a server that tried to read it would hang instead of
    // answering.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.file("link");
    std::filesystem::create_symlink(infected, link);
    StandInServer server(dir.file("s.sock"));

    // In the big file 65530 filler bytes leave 6 of the signature's 68 bytes in the first
    // 65536-byte block and 62 in the next, so a search block by block would miss it. The version
    // cases show that a command must match exactly and that a trigger is dropped only in front of
    // a scan.
    expectReplies(server, {
                              {"scan:" + clean, "OK"},
                              {"scan:" + empty, "OK"},
                              {"scan:" + infected, infection(infected)},
                              {"scan:" + straddling, infection(straddling)},
                              {"scan:" + hashed, "OK"},
                              {"scan:" + missing, unreadable(missing)},
                              {"scan:" + dir.file("sub"), unreadable(dir.file("sub"))},
                              {"scan:" + fifo, unreadable(fifo)},
                              {"scan:" + link, infection(link)},
                              {"scan:relative.txt", unreadable("relative.txt")},
                              {"scan:", unreadable("")},
                              {"manual#scan:" + infected, infection(infected)},
                              {"t#scan:" + hashed, "OK"},
                              {"on-access#scanboot:0", "OK"},
                              {"scanboot:0", "OK"},
                              {"scanboot:1", "ERROR: unknown command"},
                              {"version", "lumserver-standin 0.1.0"},
                              {"x#version", "ERROR: unknown command"},
                              {"version\n", "ERROR: unknown command"},
                              {"nonsense", "ERROR: unknown command"},
                          });
}

TEST(DefaultScan, UnreadableFileIsAnError)
{
    TempDir dir;
    const std::string locked = dir.write("locked", support::testSignature());
    ::chmod(locked.c_str(), 0);
    // Root reads a file whatever its mode bits, and the scan would then find the signature instead
    // of failing.
    if (::access(locked.c_str(), R_OK) == 0)
        GTEST_SKIP() << "permissions do not bind this user";
    StandInServer server(dir.file("s.sock"));
    EXPECT_EQ(TestClient::exchange(server.address(), "scan:" + locked), unreadable(locked));
}

TEST(DefaultScan, FastModeAnswersEveryScanWithoutReading)
{
    TempDir dir;
    const std::string infected = dir.write("infected", support::testSignature());
    support::ServerOptions fast;
    fast.fast = true;
    StandInServer server(dir.file("s.sock"), {}, fast);

    // The infected file and the missing one would each give another reply if the server looked at
    // them, so "OK" shows that it did not.
    expectReplies(server, {
                              {"scan:" + infected, "OK"},
                              {"scan:" + dir.file("missing"), "OK"},
                              {"t#scan:" + infected, "OK"},
                              {"scanboot:0", "OK"},
                              {"version", "lumserver-standin 0.1.0"},
                              {"nonsense", "ERROR: unknown command"},
                          });
}

TEST(DefaultScan, SignatureIsTheStandardTestString)
{
    // The published digest of the 68-byte test file, so a typo in any piece shows.
    Poco::MD5Engine md5;
    md5.update(support::testSignature());
    EXPECT_EQ(Poco::DigestEngine::digestToHex(md5.digest()), "44d88612fea8a8f36de82e1278abb02f");
}

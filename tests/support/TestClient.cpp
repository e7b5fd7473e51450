/*
 * Plays one client connection: the constructor connects, send() writes a request, and the read
 * methods collect bytes until the peer closes. exchange() and outcome() build a complete round
 * trip from these, while pending() stops after sending and hands back the open clients.
 */
#include "TestClient.h"

#include "Socket/SocketErrors.h"

#include <cerrno>
#include <sys/socket.h>

TestClient::TestClient(const std::string& address)
    : Socket(ORVEX::Socket::familyOf(address), SOCK_STREAM)
{
    Socket.connect(address);
}

void TestClient::send(const std::string& request)
{
    Socket.send(request, 0);
}

std::vector<std::string> TestClient::readChunks()
{
    std::vector<std::string> chunks;
    std::string chunk;
    // Bounded: no test reply comes in anything like this many pieces.
    for (int round = 0; round < 100000 && Socket.read(chunk) > 0; ++round)
        chunks.push_back(chunk);
    return chunks;
}

std::string TestClient::readAll()
{
    std::string all;
    for (const std::string& chunk : readChunks())
        all += chunk;
    return all;
}

std::string TestClient::exchange(const std::string& address, const std::string& request)
{
    TestClient client(address);
    client.send(request);
    return client.readAll();
}

std::string TestClient::outcome(const std::string& address, const std::string& request)
{
    TestClient client(address);
    // The reply ends only when the server closes, so a receive without a limit could wait forever
    // on a silent one.
    client.socket().setReceiveTimeout(20000000);
    client.send(request);
    try
    {
        const std::string reply = client.readAll();
        if (reply.empty())
            return "close";
        return reply == "ERROR: fault" ? "error" : reply;
    }
    catch (const ORVEX::ESocketRead& e)
    {
        // The error number is sought between "(" and a space, so that 104, its value on Linux, is
        // not found inside a longer number.
        const bool reset =
            e.getMessage().find("(" + std::to_string(ECONNRESET) + " ") != std::string::npos;
        return reset ? "reset" : e.getMessage();
    }
}

// The clients live as long as the returned vector, so the caller decides how long they stay
// pending.
std::vector<std::unique_ptr<TestClient>>
TestClient::pending(const std::string& address, const std::string& request, std::size_t count)
{
    std::vector<std::unique_ptr<TestClient>> clients;
    for (std::size_t i = 0; i < count; ++i)
    {
        clients.push_back(std::make_unique<TestClient>(address));
        clients.back()->send(request);
    }
    return clients;
}

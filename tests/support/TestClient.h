#ifndef SUPPORT_TESTCLIENT_INCLUDED
#define SUPPORT_TESTCLIENT_INCLUDED

#include "Socket/ClientSocket.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

/// A client the way lumclient talks: connect, write the request without terminator, read
/// until the server closes.
class TestClient
{
public:
    /// Connects to a Unix path or host:port.
    explicit TestClient(const std::string& address);

    void send(const std::string& request);
    /// Each receive's bytes until the server closes; throws ORVEX::ESocketRead on an error.
    std::vector<std::string> readChunks();
    std::string readAll();
    ORVEX::ClientSocket& socket() { return Socket; }

    /// One whole request/reply exchange on a fresh connection.
    static std::string exchange(const std::string& address, const std::string& request);
    /// One exchange as a fault test sees it: "reset" for ECONNRESET, "close" for an empty
    /// reply, "error" for "ERROR: fault" (the stand-in's fault kinds), else the reply itself.
    static std::string outcome(const std::string& address, const std::string& request);
    /// count clients, each connected with request sent and nothing read yet.
    static std::vector<std::unique_ptr<TestClient>>
    pending(const std::string& address, const std::string& request, std::size_t count);

private:
    ORVEX::ClientSocket Socket;
};

#endif

#include "SocketTestSupport.h"

#include "Socket/Socket"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

using sockettest::TempDir;

namespace
{

/// Opens up the address builder so its bounds can be checked directly.
class AddressProbe : public ORVEX::ClientSocket
{
public:
    AddressProbe() : ClientSocket(AF_UNIX, SOCK_STREAM) {}
    using ClientSocket::makeUnixAddress;
};

class ClientSocketTest : public ::testing::Test
{
protected:
    /// A path of exactly length characters inside the temporary folder.
    std::string pathOfLength(std::size_t length) const
    {
        std::string path = dir.file("");
        if (path.size() + 1 > length)
            return {};
        path.append(length - path.size(), 'p');
        return path;
    }

    /// The text of the error connect throws, or "" when it connected.
    static std::string connectError(const std::string& address, int af)
    {
        ORVEX::ClientSocket client(af, SOCK_STREAM);
        try
        {
            client.connect(address);
            return {};
        }
        catch (const ORVEX::SocketConnectingException& error)
        {
            return error.getMessage();
        }
    }

    static std::string refusal(const std::string& address, int error)
    {
        return "error while connecting " + address + " errno:" + std::to_string(error);
    }

    TempDir dir;
};

} // namespace

TEST_F(ClientSocketTest, UnixFailuresNameAddressAndErrno)
{
    const std::string stale = dir.file("stale.sock");
    sockettest::makeStaleSocket(stale);
    const std::string tooLong = pathOfLength(sizeof(sockaddr_un::sun_path));
    ASSERT_FALSE(tooLong.empty());
    const std::vector<std::pair<std::string, int>> cases = {
        {dir.file("missing.sock"), ENOENT},
        {stale, ECONNREFUSED},
        {tooLong, ENAMETOOLONG},
        {tooLong + std::string(200, 'q'), ENAMETOOLONG},
    };
    for (const auto& [address, error] : cases)
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(connectError(address, AF_UNIX), refusal(address, error));
    }
}

TEST_F(ClientSocketTest, LongUnixPathsConnect)
{
    for (const std::size_t length : {std::size_t{70}, sizeof(sockaddr_un::sun_path) - 1})
    {
        SCOPED_TRACE(length);
        const std::string path = pathOfLength(length);
        if (path.empty())
            GTEST_SKIP() << "temporary folder path too long";
        ORVEX::ServerSocket server(AF_UNIX, SOCK_STREAM);
        server.bind(path);
        server.listen(1);
        EXPECT_EQ(connectError(path, AF_UNIX), "");
        EXPECT_EQ(server.select(0), 1);
    }
}

TEST_F(ClientSocketTest, UnixAddressNeverOverrunsItsField)
{
    struct Guarded
    {
        sockaddr_un address;
        unsigned char canary[256];
    } guarded;
    std::memset(&guarded, 0x5a, sizeof guarded);
    AddressProbe probe;
    socklen_t length = 0;
    EXPECT_FALSE(probe.makeUnixAddress(std::string(300, 'x'), guarded.address, length));
    EXPECT_FALSE(probe.makeUnixAddress(std::string(sizeof guarded.address.sun_path, 'x'),
                                       guarded.address, length));
    for (const unsigned char byte : guarded.canary)
        ASSERT_EQ(byte, 0x5a);

    const std::string longest(sizeof guarded.address.sun_path - 1, 'x');
    ASSERT_TRUE(probe.makeUnixAddress(longest, guarded.address, length));
    EXPECT_EQ(guarded.address.sun_family, AF_UNIX);
    EXPECT_EQ(std::string(guarded.address.sun_path), longest);
    EXPECT_EQ(length, offsetof(sockaddr_un, sun_path) + longest.size() + 1);
}

TEST_F(ClientSocketTest, PortTextIsReadLikeAStreamExtraction)
{
    ORVEX::ServerSocket server(AF_INET, SOCK_STREAM);
    server.bind("127.0.0.1:0");
    server.listen(8);
    const unsigned int port = server.port();
    ASSERT_NE(port, 0u);
    const std::string p = std::to_string(port);

    for (const std::string& address :
         {"127.0.0.1:" + p, "127.0.0.1:" + p + "abc", "127.0.0.1: " + p, "127.0.0.1:\t" + p + " 1"})
    {
        SCOPED_TRACE(address);
        EXPECT_EQ(connectError(address, AF_INET), "");
        ASSERT_EQ(server.select(sockettest::generousMsec), 1);
        server.accept();
    }

    // A wrapped number would reach our own server: none may connect anywhere.
    const std::vector<std::string> refused = {
        "127.0.0.1:x",
        "127.0.0.1:",
        "127.0.0.1:0",
        "127.0.0.1:65536",
        "127.0.0.1:99999999999",
        "127.0.0.1:-1",
        "127.0.0.1:" + std::to_string(65536 + port),
        "127.0.0.1:" + std::to_string(4294967296ull + port),
        "no-such-host.invalid:80",
        ":" + p,
    };
    for (const std::string& address : refused)
    {
        SCOPED_TRACE(address);
        const std::string error = connectError(address, AF_INET);
        EXPECT_EQ(error.rfind("error while connecting " + address + " errno:", 0), 0u) << error;
    }
    EXPECT_EQ(server.select(0), 0);
}

TEST_F(ClientSocketTest, TcpPortWithoutListenerIsRefused)
{
    ORVEX::ServerSocket bound(AF_INET, SOCK_STREAM);
    bound.bind("127.0.0.1:0"); // holds the port, never listens
    const std::string address = "127.0.0.1:" + std::to_string(bound.port());
    EXPECT_EQ(connectError(address, AF_INET), refusal(address, ECONNREFUSED));
}

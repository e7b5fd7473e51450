/*
 * Checks the socket object on its own, without a listening server: its behaviour when it holds no
 * descriptor, which descriptors it closes, how timeouts reach the kernel, and the errors it
 * throws. Descriptors come from the constructor, from socketpair or from /dev/null, and Probe
 * reveals the number a socket holds. Results are confirmed by asking the kernel through getsockopt
 * and fcntl, not by trusting the object.
 */
#include "Socket/Socket"

#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/time.h>
#include <vector>

using sockettest::Fd;
using sockettest::Probe;

namespace
{

timeval timeoutOption(const ORVEX::Socket& socket, int option)
{
    timeval value{};
    socklen_t length = sizeof value;
    // A non-fatal check, since the function must return a value; on failure the caller gets the
    // zeros set above.
    EXPECT_EQ(::getsockopt(Probe::descriptorOf(socket), SOL_SOCKET, option, &value, &length), 0);
    return value;
}

} // namespace

TEST(Socket, OperationsWithoutDescriptorThrowInvalidSocket)
{
    using Operation = std::function<void(ORVEX::Socket&)>;
    // Every operation runs against a default-constructed socket and a closed one, and must fail
    // alike on both.
    const std::vector<std::pair<const char*, Operation>> operations = {
        {"send", [](ORVEX::Socket& s) { s.send("text", 0); }},
        {"read",
         [](ORVEX::Socket& s)
         {
             // Starts with text in it, so that an empty buffer afterwards proves that read cleared
             // it.
             std::string buffer = "stale";
             try
             {
                 s.read(buffer);
             }
             catch (...)
             {
                 EXPECT_EQ(buffer, ""); // emptied before the check
                 // Passed on so that the outer handler can check the type and text as for the
                 // other operations.
                 throw;
             }
         }},
        {"setReceiveTimeout", [](ORVEX::Socket& s) { s.setReceiveTimeout(1000); }},
        {"setSendTimeout", [](ORVEX::Socket& s) { s.setSendTimeout(1000); }},
        {"setTimeout", [](ORVEX::Socket& s) { s.setTimeout(1000); }},
    };
    for (const auto& [name, operation] : operations)
    {
        for (const bool closed : {false, true})
        {
            SCOPED_TRACE(std::string(name) + (closed ? " after close" : " on a default socket"));
            std::unique_ptr<ORVEX::Socket> socket =
                closed ? std::make_unique<ORVEX::Socket>(AF_UNIX, SOCK_STREAM)
                       : std::make_unique<ORVEX::Socket>();
            if (closed)
                socket->close();
            try
            {
                operation(*socket);
                ADD_FAILURE() << "no error";
            }
            catch (const ORVEX::EInvalidSocket& error)
            {
                // The same text in both states shows that close puts the descriptor back to -1,
                // the value a default socket starts with.
                EXPECT_EQ(error.displayText(), "EInvalidSocket : (-1)");
            }
        }
    }
}

TEST(Socket, CloseTwiceLeavesAReusedDescriptorAlone)
{
    ORVEX::Socket socket(AF_UNIX, SOCK_STREAM);
    // open returns the lowest free number, which is normally the one released here. A socket that
    // still remembered it would close the file below on its second close.
    socket.close();
    // Most likely the number the socket had.
    const Fd other(::open("/dev/null", O_RDONLY));
    ASSERT_GE(other.get(), 0);
    socket.close();
    EXPECT_NE(::fcntl(other.get(), F_GETFD), -1);
}

TEST(Socket, DestructorClosesAnAdoptedDescriptor)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const Fd peer(pair[1]);
    {
        // Constructing from a number takes ownership, so leaving this block must close pair[0].
        // The other end belongs to peer.
        ORVEX::Socket adopted(pair[0]);
    }
    errno = 0;
    // Nothing has opened a descriptor since the block ended, so the number cannot have been handed
    // out again.
    EXPECT_EQ(::fcntl(pair[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(Socket, TimeoutsReachTheirOwnOptions)
{
    ORVEX::Socket socket(AF_UNIX, SOCK_STREAM);
    // Given in microseconds and split for the kernel: 1,500,000 becomes 1 second and 500,000
    // microseconds, in both directions.
    socket.setTimeout(1500000);
    for (const int option : {SO_SNDTIMEO, SO_RCVTIMEO})
    {
        SCOPED_TRACE(option);
        const timeval value = timeoutOption(socket, option);
        EXPECT_EQ(value.tv_sec, 1);
        EXPECT_EQ(value.tv_usec, 500000);
    }
    // The kernel keeps timeouts in ticks: 200,000 microseconds are 20 ticks at 100 HZ and 50 at
    // 250, so no rounding disturbs the comparison.
    socket.setSendTimeout(200000); // a whole number of clock ticks at any HZ
    socket.setReceiveTimeout(3000000);
    // Read only after both setters have run, so a setter that wrote to the other direction's
    // option would show.
    EXPECT_EQ(timeoutOption(socket, SO_SNDTIMEO).tv_sec, 0);
    EXPECT_EQ(timeoutOption(socket, SO_SNDTIMEO).tv_usec, 200000);
    EXPECT_EQ(timeoutOption(socket, SO_RCVTIMEO).tv_sec, 3);
    EXPECT_EQ(timeoutOption(socket, SO_RCVTIMEO).tv_usec, 0);
}

TEST(Socket, OptionAndReadFailuresOnANonSocket)
{
    // The socket owns (and closes) the descriptor of an ordinary file.
    ORVEX::Socket notSocket(::open("/dev/null", O_RDONLY));
    ASSERT_GE(Probe::descriptorOf(notSocket), 0);
    // The descriptor is valid, so the failure comes from setsockopt and has a type of its own for
    // each direction.
    EXPECT_THROW(notSocket.setReceiveTimeout(1000), ORVEX::ESetReceiveTimeout);
    EXPECT_THROW(notSocket.setSendTimeout(1000), ORVEX::ESetSendTimeout);
    // Send direction first.
    EXPECT_THROW(notSocket.setTimeout(1000), ORVEX::ESetSendTimeout);
    std::string buffer;
    try
    {
        // An ordinary read of /dev/null would report end of file; ENOTSOCK in the message shows
        // that a socket call was made.
        notSocket.read(buffer);
        FAIL() << "no error";
    }
    catch (const ORVEX::ESocketRead& error)
    {
        EXPECT_EQ(error.getMessage(), "error while reading (" + std::to_string(ENOTSOCK) + " : " +
                                          std::strerror(ENOTSOCK) + ")");
    }
}

TEST(Socket, RefusedCreationThrows)
{
    try
    {
        // No such address family exists, so the kernel refuses the socket and the constructor
        // throws with the error's number and text.
        ORVEX::Socket socket(12345, SOCK_STREAM);
        FAIL() << "no error";
    }
    catch (const ORVEX::SocketException& error)
    {
        EXPECT_EQ(error.displayText(), "SocketException : cannot create Socket (" +
                                           std::to_string(EAFNOSUPPORT) + " : " +
                                           std::strerror(EAFNOSUPPORT) + ")");
    }
}

TEST(Socket, GetIPsGivesRawIPv4Bytes)
{
    // The result is four bytes in network order, 127, 0, 0, 1, not printable text. The length is
    // given because the literal contains zero bytes.
    EXPECT_EQ(ORVEX::Socket::getIPs("127.0.0.1"),
              std::vector<std::string>{std::string("\x7f\0\0\x01", 4)});
    // A name that does not resolve gives an empty list, not an exception.
    EXPECT_TRUE(ORVEX::Socket::getIPs("no-such-host.invalid").empty());
}

#include "Socket/Socket"

#include <gtest/gtest.h>

TEST(Socket, ReadAfterCloseIsInvalid)
{
    ORVEX::Socket s(AF_UNIX, SOCK_STREAM);
    s.close();
    std::string buffer;
    try
    {
        s.read(buffer);
        FAIL();
    }
    catch (const ORVEX::EInvalidSocket& e)
    {
        EXPECT_EQ(e.displayText(), "EInvalidSocket : (-1)");
    }
}

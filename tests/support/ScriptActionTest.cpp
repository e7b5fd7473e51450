/*
 * Runs StandInServer inside the test process with a script and checks what a client sees for each
 * kind of action. Each test builds its script, starts a server on the address for the current
 * transport and connects to the address the server reports, since the port is unknown until then.
 * Replies that end normally go through TestClient::exchange; aborted or silent connections are
 * read by hand to get at the errno.
 */
#include "TestClient.h"

#include "support/StandInServer.h"
#include "support/TempDir.h"
#include "support/TestContent.h"

#include <gtest/gtest.h>

#include <cerrno>

using support::Script;
using support::ScriptAction;
using support::StandInServer;
using support::TempDir;
using namespace std::chrono_literals;

namespace
{

// Runs every case over a Unix path and over TCP.
class ScriptActions : public ::testing::TestWithParam<bool>
{
protected:
    std::string bindAddress() const { return GetParam() ? "127.0.0.1:0" : dir.file("s.sock"); }

    /// Reads until the end or an error; the error's errno is returned, 0 for a clean end.
    static int readUntilEnd(TestClient& client, std::string& received)
    {
        // Data read before an error stays in received, so a caller can check both what arrived and
        // how the connection ended.
        std::string chunk;
        try
        {
            while (client.socket().read(chunk) > 0)
                received += chunk;
            return 0;
        }
        catch (const ORVEX::ESocketRead& e)
        {
            const std::string message = e.getMessage();
            // The errno is taken from the exception's text, as the number after the first '(':
            // "(11)" gives 11. A message without a parenthesis gives -1, which matches no expected
            // errno.
            const std::size_t open = message.find('(');
            return open == std::string::npos ? -1 : std::stoi(message.substr(open + 1));
        }
    }

    TempDir dir;
};

// Must differ per parameter, as googletest refuses duplicate test names.
std::string transportName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Tcp" : "Unix";
}

} // namespace

TEST_P(ScriptActions, AnswerAsScripted)
{
    const std::string infected = dir.write("infected", support::testSignature());
    // The explicit length keeps the bytes after the embedded null, where a plain literal would
    // end. It counts 4 + 4 + 4 + 5 = 17, so line ends, a null and a high byte must all pass
    // unchanged.
    const std::string binary("tab\tcr\r\nnul\0high\xff", 17);
    Script script;
    // The "version" rule shows that a script overrides a built-in reply, while "unscripted"
    // matches no rule and gets the default answer.
    script.add("reply", 0, ScriptAction::reply(binary))
        .add("empty", 0, ScriptAction::reply(""))
        .add("close", 0, ScriptAction::close())
        .add("big", 0, ScriptAction::big(300000))
        .add("chunks", 0, ScriptAction::chunks(0ms, {"a", "b", "c"}))
        .add("scan*", 0, ScriptAction::scan())
        .add("version", 0, ScriptAction::reply("scripted"));
    StandInServer server(bindAddress(), script);

    const struct
    {
        std::string request;
        std::string reply;
    } cases[] = {
        {"reply", binary},       {"empty", ""},
        {"close", ""},           {"big", std::string(300000, 'A')},
        {"chunks", "abc"},       {"scan:" + infected, "standin: " + infected + ": EICAR-Test-File"},
        {"version", "scripted"}, {"unscripted", "ERROR: unknown command"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(TestClient::exchange(server.address(), c.request), c.reply);
    }
}

TEST_P(ScriptActions, ChunksArriveAsSeparateReads)
{
    // The pause lets the client read one chunk before the next is written; without it a stream
    // socket may join several writes into one read.
    StandInServer server(
        bindAddress(), Script().add("*", 0, ScriptAction::chunks(200ms, {"one", "two", "three"})));
    TestClient client(server.address());
    client.send("scan:/x");
    EXPECT_EQ(client.readChunks(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_P(ScriptActions, ResetAndDropAbortTheConnection)
{
    StandInServer server(bindAddress(), Script()
                                            .add("reset", 0, ScriptAction::reset("partial"))
                                            .add("drop", 0, ScriptAction::drop()));
    const struct
    {
        std::string request;
        std::string before; // what arrives ahead of the reset
    } cases[] = {{"reset", "partial"}, {"drop", ""}};
    // Each request needs its own client, because the action ends the connection.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        TestClient client(server.address());
        client.send(c.request);
        std::string received;
        // A clean close would return 0 here, so this tells an abort from the ordinary end of a
        // reply.
        EXPECT_EQ(readUntilEnd(client, received), ECONNRESET);
        EXPECT_EQ(received, c.before);
    }
    // The dropped request is still recorded, although the client gets no data for it.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"reset", "drop"}));
}

TEST_P(ScriptActions, SilentHoldsUntilTheClientGivesUp)
{
    StandInServer server(bindAddress(), Script().add("*", 0, ScriptAction::silent()));
    TestClient client(server.address());
    // The server never answers, so the client's own timeout has to end the read.
    client.socket().setReceiveTimeout(300000);
    client.send("scan:/x");
    std::string received;
    // EAGAIN is the timeout; had the server closed the connection, the result would be 0 or a
    // different errno.
    EXPECT_EQ(readUntilEnd(client, received), EAGAIN);
    EXPECT_EQ(received, "");
}

TEST_P(ScriptActions, FirstMatchingRuleWithUsesLeftApplies)
{
    const std::string a = "scan:" + dir.file("a");
    // The first rule covers two requests for this path and the second takes over from the third
    // on. The two prefix rules have one use each, after which their requests fall through to the
    // default behaviour.
    StandInServer server(bindAddress(), Script()
                                            .add(a, 2, ScriptAction::reply("ERROR"))
                                            .add(a, 0, ScriptAction::reply("OK"))
                                            .add("t#*", 1, ScriptAction::reply("tagged"))
                                            .add("ver*", 1, ScriptAction::reply("v1")));
    const std::string missing = "ERROR: cannot read " + dir.file("a");
    const struct
    {
        std::string request;
        std::string reply;
    } sequence[] = {
        {a, "ERROR"},
        {a, "ERROR"},
        {a, "OK"},
        {a, "OK"},
        {a + "b", missing + "b"}, // an exact pattern does not match a longer request
        {"t#" + a, "tagged"},     // patterns see the trigger
        {"t#" + a, missing},      // the default strips it
        {"version", "v1"},
        {"version", "lumserver-standin 0.1.0"},
    };
    // The steps share one server and depend on their order, since each match uses up a rule: the
    // first "version" gets "v1", the second the built-in text.
    for (const auto& step : sequence)
    {
        SCOPED_TRACE(step.request);
        EXPECT_EQ(TestClient::exchange(server.address(), step.request), step.reply);
    }
}

// Bool() yields false and true, which bindAddress turns into the Unix path and the TCP address.
INSTANTIATE_TEST_SUITE_P(Transports, ScriptActions, ::testing::Bool(), transportName);

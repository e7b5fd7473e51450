#ifndef SUPPORT_SCRIPTACTION_INCLUDED
#define SUPPORT_SCRIPTACTION_INCLUDED

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace support
{

/// What the stand-in does with one connection once a script rule has matched its request.
class ScriptAction
{
public:
    enum class Kind
    {
        Reply,  ///< send text(), close
        Chunks, ///< send each of parts() as its own write, interval() apart, close
        Close,  ///< close without writing
        Drop,   ///< close with the request left unread: the client sees a reset
        Reset,  ///< send text(), then abort the connection (ECONNRESET at the client)
        Silent, ///< never answer; hold the connection until the client closes or the server stops
        Big,    ///< send size() bytes of 'A', close
        Scan    ///< the default behaviour
    };

    static ScriptAction reply(std::string text);
    static ScriptAction chunks(std::chrono::milliseconds interval, std::vector<std::string> parts);
    static ScriptAction close();
    static ScriptAction drop();
    static ScriptAction reset(std::string text);
    static ScriptAction silent();
    static ScriptAction big(std::size_t size);
    static ScriptAction scan();

    /// From a script line: the action word and its decoded arguments. Throws ScriptError.
    static ScriptAction parse(const std::string& name, const std::vector<std::string>& arguments);

    Kind kind() const { return ActionKind; }
    const std::string& text() const { return Text; }
    const std::vector<std::string>& parts() const { return Parts; }
    std::chrono::milliseconds interval() const { return Interval; }
    std::size_t size() const { return Size; }

private:
    explicit ScriptAction(Kind kind);

    Kind ActionKind;
    std::string Text;
    std::vector<std::string> Parts;
    std::chrono::milliseconds Interval{0};
    std::size_t Size = 0;
};

} // namespace support

#endif

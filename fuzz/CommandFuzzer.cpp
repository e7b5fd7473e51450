// A command line through the option processing and the command parsing of lumclient, the
// way LumClient::run takes it: every argument is an option, an option's value or the command,
// the last command wins, and each is parsed. Input: the arguments, separated by NUL bytes. Nothing
// is scanned or sent.

#include "app/Command.h"
#include "app/LumClient.h"

#include <Poco/Util/OptionException.h>
#include <Poco/Util/OptionProcessor.h>
#include <Poco/Util/OptionSet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

[[noreturn]] void fail(const std::string& what, const std::string& command)
{
    std::fprintf(stderr, "invariant broken: %s\ncommand: [%s]\n", what.c_str(), command.c_str());
    std::abort();
}

std::vector<std::string> arguments(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            out.emplace_back();
        else
            out.back() += static_cast<char>(data[i]);
    }
    return out;
}

/// What the command means, said once more without the tokenizer.
void checkCommand(const std::string& text)
{
    const Command command = Command::parse(text);
    const std::string::size_type colon = text.find(':');
    const std::string head = text.substr(0, colon);
    if (command.text() != text)
        fail("the command keeps its whole text", text);
    if (command.pattern() != (colon == std::string::npos ? "" : text.substr(colon + 1)))
        fail("the pattern is the text after the first ':'", text);

    const std::string::size_type hash = head.find('#');
    const std::string second =
        hash == std::string::npos ? "" : head.substr(hash + 1, head.find('#', hash + 1) - hash - 1);
    const bool plain = head == "scan";
    const bool triggered = hash != std::string::npos && second == "scan";
    const Command::Kind kind = plain || triggered ? Command::Kind::Scan : Command::Kind::Raw;
    if (command.kind() != kind)
        fail(kind == Command::Kind::Scan ? "should be a scan" : "should be raw", text);
    const std::string trigger = triggered && !plain ? head.substr(0, hash) : "";
    if (command.triggerName() != trigger)
        fail("trigger name", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Poco::Util::OptionSet options = LumClient::makeOptions();
    Poco::Util::OptionProcessor processor(options);
    std::string command;
    // The word after an option that takes an argument and came without one is its value.
    bool valueNext = false;
    for (const std::string& argument : arguments(data, size))
    {
        std::string name;
        std::string value;
        const bool isValue = valueNext;
        try
        {
            if (!processor.process(argument, name, value))
            {
                if (isValue)
                    fail("an option's value is taken as its value", argument);
                checkCommand(argument);
                command = argument;
                continue;
            }
        }
        catch (const Poco::Util::OptionException&)
        {
            // run() shows the usage or the parser's complaint and stops here.
            return 0;
        }
        if (!name.empty() && !options.hasOption(name, false))
            fail("an option of the set", argument);
        if (!value.empty() && !options.getOption(name, false).takesArgument())
            fail("only an option with an argument takes a value", argument);
        if (isValue && (name.empty() || value != argument))
            fail("the word after the option is its value, whole", argument);
        // "--" ends the options instead: what follows is a command.
        valueNext = name.empty() && argument != "--";
        if (!isValue && (argument.empty() || argument[0] != '-' || argument == "-"))
            fail("only '-' words are options", argument);
    }
    return 0;
}

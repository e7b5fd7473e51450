/*
 * Forwards log messages to a console channel through the progress line's lock, so that drawing and
 * logging do not interleave.
 */
#include "app/ProgressChannel.h"

#include "app/TerminalText.h"

#include <Poco/Message.h>

#include <iostream>
#include <unistd.h>

ProgressChannel::ProgressChannel(Poco::Channel::Ptr console)
    : Console(std::move(console)), Line(std::clog, STDERR_FILENO),
      Terminal(::isatty(STDERR_FILENO) != 0)
{
}

ProgressChannel::~ProgressChannel() = default;

void ProgressChannel::open()
{
    Console->open();
}

void ProgressChannel::close()
{
    Console->close();
}

void ProgressChannel::log(const Poco::Message& message)
{
    if (!Terminal)
    {
        Line.above([&] { Console->log(message); });
        return;
    }
    // The message is const, so the escaped text goes into a copy; its line breaks are kept.
    Poco::Message shown(message);
    shown.setText(TerminalText::escaped(message.getText(), TerminalText::Breaks::Kept));
    Line.above([&] { Console->log(shown); });
}

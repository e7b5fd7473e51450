#ifndef APP_PROGRESSCHANNEL_INCLUDED
#define APP_PROGRESSCHANNEL_INCLUDED

#include "app/Progress.h"

#include <Poco/Channel.h>

/// Passes every message on to the console channel beneath it with the progress line cleared
/// first, so that log lines scroll above the line and never through it. On a terminal, control
/// characters in a message are shown escaped.
class ProgressChannel : public Poco::Channel
{
public:
    using Ptr = Poco::AutoPtr<ProgressChannel>;

    /// console: the channel that writes to standard error.
    explicit ProgressChannel(Poco::Channel::Ptr console);

    void open() override;
    void close() override;
    void log(const Poco::Message& message) override;

    /// The line kept on standard error.
    Progress& progress() { return Line; }

protected:
    ~ProgressChannel() override;

private:
    Poco::Channel::Ptr Console;
    Progress Line;
    const bool Terminal;
};

#endif

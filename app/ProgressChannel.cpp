#include "app/ProgressChannel.h"

#include <iostream>
#include <unistd.h>

ProgressChannel::ProgressChannel(Poco::Channel::Ptr console)
    : Console(std::move(console)), Line(std::clog, STDERR_FILENO)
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
    Line.above([&] { Console->log(message); });
}

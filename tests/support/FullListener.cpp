/*
 * Fills a Unix listener's backlog with its own idle connects until the kernel answers EAGAIN, so
 * that later connects fail too, until serve releases the fillers and works off the queue.
 */
#include "support/FullListener.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>

namespace support
{

namespace
{

[[noreturn]] void fail(const char* step)
{
    throw std::system_error(errno, std::generic_category(), step);
}

} // namespace

FullListener::FullListener(const std::string& path)
    : Path(path), Listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the terminator from the zeroed struct.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const auto* named = reinterpret_cast<sockaddr*>(&address);
    if (Listener.get() < 0 || ::bind(Listener.get(), named, sizeof address) != 0 ||
        ::listen(Listener.get(), 0) != 0)
        fail("listener");
    for (int i = 0; i < 64; ++i)
    {
        auto filler =
            std::make_unique<Fd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(filler->get(), named, sizeof address) != 0)
        {
            // EAGAIN means the backlog is full, which is the goal; another error is a real
            // failure.
            if (errno != EAGAIN)
                fail("filler");
            break;
        }
        Fillers.push_back(std::move(filler));
    }
    if (Fillers.empty())
        fail("backlog");
}

void FullListener::serve(const std::string& reply)
{
    // Closed fillers stay queued, so the loop still accepts them; it ends when the non-blocking
    // listener has none left.
    Fillers.clear();
    for (;;)
    {
        const Fd accepted(::accept(Listener.get(), nullptr, nullptr));
        if (accepted.get() < 0)
            return;
        char request[64];
        pollfd readable{accepted.get(), POLLIN, 0};
        // A closed filler polls readable but reads 0 bytes, so it gets no reply.
        const bool asked =
            ::poll(&readable, 1, 50) > 0 && ::read(accepted.get(), request, sizeof request) > 0;
        if (asked && ::write(accepted.get(), reply.data(), reply.size()) !=
                         static_cast<ssize_t>(reply.size()))
            fail("reply");
    }
}

} // namespace support

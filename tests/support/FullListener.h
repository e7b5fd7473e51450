#ifndef SUPPORT_FULLLISTENER_INCLUDED
#define SUPPORT_FULLLISTENER_INCLUDED

#include "support/Fd.h"

#include <memory>
#include <string>
#include <vector>

namespace support
{

/// A Unix listener that accepts nothing until told, its backlog full of other connects: a
/// connect to it fails with EAGAIN. Throws std::system_error when it cannot be set up.
class FullListener
{
public:
    explicit FullListener(const std::string& path);

    /// Takes every connection waiting and answers each one that sent a request with reply.
    void serve(const std::string& reply);

    const std::string Path;

private:
    Fd Listener;
    std::vector<std::unique_ptr<Fd>> Fillers;
};

} // namespace support

#endif

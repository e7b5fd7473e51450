#include "app/Outcome.h"

#include <Poco/Message.h>

namespace
{

// The engine tells of a directory it skips only through this notice.
const std::string CANNOT_READ = "ScanClient: cannot read:";

} // namespace

void Outcome::infected()
{
    Infected = true;
}

void Outcome::failed()
{
    Failed = true;
}

void Outcome::logged(const Poco::Message& message)
{
    if (message.getPriority() <= Poco::Message::PRIO_ERROR ||
        message.getText().compare(0, CANNOT_READ.size(), CANNOT_READ) == 0)
        failed();
}

Outcome::Status Outcome::status() const
{
    if (Infected)
        return INFECTED;
    return Failed ? FAILED : CLEAN;
}

#ifndef APP_QUARANTINERESTORE_INCLUDED
#define APP_QUARANTINERESTORE_INCLUDED

#include <string>

namespace Poco
{
class Logger;
}

class QuarantineRecord;

/// --restore DIR/NAME: puts a quarantined file back at the path its last manifest record
/// gives, never over anything there now, with its mode and owner where the system lets it,
/// and records that in the manifest.
class QuarantineRestore
{
public:
    explicit QuarantineRestore(Poco::Logger& log) : Log(log) {}

    /// Says "Restored DIR/NAME to PATH" on standard error; throws std::runtime_error with the
    /// reason when it cannot.
    void restore(const std::string& quarantined);

private:
    /// Gives the file at name in folder the path of the record; never replaces.
    static void putBack(int folder, const std::string& name, const QuarantineRecord& record);

    Poco::Logger& Log;
};

#endif

#ifndef APP_QUARANTINERESTORE_INCLUDED
#define APP_QUARANTINERESTORE_INCLUDED

#include <string>

namespace Poco
{
class Logger;
}

class QuarantineRecord;

/// --restore DIR/NAME: puts a quarantined file back into the very folder it left, under the
/// name its last manifest record gives, never over anything there now, with its mode and owner
/// where the system lets it, and records that in the manifest; --restore-into names another
/// folder. The quarantine folder and its manifest must be root's or this user's alone, and the
/// folder is reached without following a link that another user could have put on the way.
class QuarantineRestore
{
public:
    explicit QuarantineRestore(Poco::Logger& log) : Log(log) {}

    /// Says "Restored DIR/NAME to PATH" on standard error; throws std::runtime_error with the
    /// path and the reason when it cannot, having changed nothing, or with what it did when it
    /// did only part. An empty into means the folder the file left.
    void restore(const std::string& quarantined, const std::string& into = std::string());

private:
    /// Gives the file at name in folder the name target in directory; never replaces. The
    /// owner and mode go to the file through its descriptor before it has its new name.
    static void putBack(int folder, const std::string& name, int directory,
                        const std::string& target, const QuarantineRecord& record);

    Poco::Logger& Log;
};

#endif

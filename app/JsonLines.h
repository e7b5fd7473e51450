#ifndef APP_JSONLINES_INCLUDED
#define APP_JSONLINES_INCLUDED

#include "app/Descriptor.h"
#include "app/Quarantine.h"
#include "scanclient/Detection.h"
#include "scanclient/Reply.h"

#include <Poco/JSON/Object.h>
#include <Poco/Timestamp.h>

#include <mutex>
#include <string>
#include <vector>

/// --json FILE: one JSON object a line, in walk order as the scan goes, for log pipelines.
/// Each line is written whole by one write, or not at all; every line is ASCII, and a text
/// that is not valid UTF-8 is given as base64 in a field of its own. Safe from any thread.
class JsonLines
{
public:
    /// The value of the first record's "version".
    static constexpr int VERSION = 1;

    /// Writes to the file name, created 0600 or truncated, never through a link; to standard
    /// output for "-". Writes the first record. Throws std::runtime_error.
    void open(const std::string& name);

    void file(const std::string& path, ScanEngine::Reply::Class verdict, const std::string& reply,
              unsigned int attempts, const std::vector<ScanEngine::Detection::Result>& found,
              const Quarantine::Done& done);
    /// A notice of the walk about path, of kind; error, when not empty, says why.
    void notice(const std::string& kind, const std::string& path, const std::string& error = {});
    /// A command sent as it is, and its reply.
    void reply(const std::string& request, const std::string& reply);
    /// The last record, with the exit status LUMCLIENT_STATUS=1 gives; after it nothing is
    /// written. signal, when not 0, is the one that stops the scan: the record says so.
    /// Gives up after a short wait while a write holds the records.
    void finish(int status, int signal = 0);
    /// The errno of the first write that failed, 0 while none has; nothing is written after.
    int writeError() const;
    /// The name given to open.
    const std::string& name() const { return Name; }

    /// Sets key to text when it is valid UTF-8, or else key + "_base64" to its bytes.
    static void setText(Poco::JSON::Object& record, const std::string& key,
                        const std::string& text);
    static bool validUtf8(const std::string& text);
    /// ISO 8601 in UTC, with milliseconds.
    static std::string isoTime(const Poco::Timestamp& time);

private:
    /// A record of type, with its time, to be filled.
    static Poco::JSON::Object record(const std::string& type);
    /// Writes the record as one line, unless an earlier write failed or the last is written.
    void write(const Poco::JSON::Object& record);
    void writeLocked(const Poco::JSON::Object& record);

    mutable std::timed_mutex Mutex;
    std::string Name;
    Descriptor File;
    bool Open = false;
    bool ToStandardOutput = false;
    bool Finished = false;
    int Error = 0;
    Poco::Timestamp Start;
    unsigned long Files = 0;
    unsigned long Infected = 0;
    unsigned long Failed = 0;
};

#endif

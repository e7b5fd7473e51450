#ifndef TESTS_APP_JSONRECORDS_INCLUDED
#define TESTS_APP_JSONRECORDS_INCLUDED

#include <Poco/JSON/Object.h>

#include <string>
#include <vector>

/// The records of --json as they are read back: each line one object.
class JsonRecords
{
public:
    /// Parses text, a line at a time; a line that is not one object, or a text that does not
    /// end with a line feed, fails the test that reads it (throws std::runtime_error).
    explicit JsonRecords(const std::string& text);

    const std::vector<Poco::JSON::Object::Ptr>& all() const { return Records; }
    /// The records of one type, in order.
    std::vector<Poco::JSON::Object::Ptr> of(const std::string& type) const;
    /// Every line with the fields that tell times removed, for runs compared with each other.
    std::vector<std::string> withoutTimes() const;
    /// What the echo shows of the file records, when every attempt of a file got its final
    /// reply: each path, a TAB, the reply once an attempt, and a line feed.
    std::string echo() const;

    /// A text field's bytes, from the field or from its "_base64" twin; throws when neither
    /// is there.
    static std::string text(const Poco::JSON::Object& record, const std::string& key);
    /// Why a strict reader (python3's json, ASCII and nothing but objects) refuses a line of
    /// the file at path; empty when it takes them all.
    static std::string strictRefusal(const std::string& path);
    /// Why the strict reader cannot run here; empty when it can.
    static std::string strictUnavailable();

private:
    std::vector<std::string> Lines;
    std::vector<Poco::JSON::Object::Ptr> Records;
};

#endif

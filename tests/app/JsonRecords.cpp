/*
 * Turns the text of a run's JSON records back into objects and answers questions about them, so
 * that tests can hold them against other output. The constructor parses the whole text, and the
 * member queries read that result without changing it; echo builds on of and text. The strict
 * functions use no parsed state: they hand the file itself to Python's json module as a second
 * judge. Ask strictUnavailable first, since strictRefusal does not look for the interpreter.
 */
#include "JsonRecords.h"

#include "Process.h"

#include <Poco/Base64Decoder.h>
#include <Poco/JSON/Parser.h>

#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace
{

constexpr const char* PYTHON = "/usr/bin/python3";

/// Every line ASCII, one object with no repeated key, no constant JSON does not have.
constexpr const char* STRICT_READER = R"(import json, sys
def refuse(what): raise ValueError(what)
def unique(pairs):
    keys = [key for key, _ in pairs]
    if len(set(keys)) != len(keys): refuse('a repeated key')
    return dict(pairs)
data = open(sys.argv[1], 'rb').read()
if not data.endswith(b'\n'): refuse('no line feed at the end')
for number, line in enumerate(data.split(b'\n')[:-1], 1):
    record = json.loads(line.decode('ascii'), parse_constant=refuse, object_pairs_hook=unique)
    if not isinstance(record, dict): refuse('line %d is not an object' % number)
)";

} // namespace

JsonRecords::JsonRecords(const std::string& text)
{
    if (!text.empty() && text.back() != '\n')
        throw std::runtime_error("the records do not end with a line feed");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        // Each line gets its own parser and so must be complete JSON by itself; extract throws on
        // a value of another kind, such as an array.
        Poco::JSON::Parser parser;
        Lines.push_back(line);
        Records.push_back(parser.parse(line).extract<Poco::JSON::Object::Ptr>());
    }
}

std::vector<Poco::JSON::Object::Ptr> JsonRecords::of(const std::string& type) const
{
    std::vector<Poco::JSON::Object::Ptr> found;
    for (const Poco::JSON::Object::Ptr& record : Records)
        if (record->getValue<std::string>("type") == type)
            found.push_back(record);
    return found;
}

std::vector<std::string> JsonRecords::withoutTimes() const
{
    std::vector<std::string> lines;
    for (const Poco::JSON::Object::Ptr& record : Records)
    {
        // Keys go from a copy because the objects in Records are shared with callers. Only
        // top-level keys are removed.
        Poco::JSON::Object copy(*record);
        for (const char* key : {"time", "start", "end", "elapsed_ms"})
            copy.remove(key);
        std::ostringstream line;
        copy.stringify(line);
        lines.push_back(line.str());
    }
    return lines;
}

std::string JsonRecords::echo() const
{
    std::string shown;
    for (const Poco::JSON::Object::Ptr& record : of("file"))
    {
        std::string replies = text(*record, "reply");
        // The reply is already in once: attempts 3 adds two more, 0 or 1 adds none.
        for (long attempt = 1; attempt < record->getValue<long>("attempts"); ++attempt)
            replies += text(*record, "reply");
        shown += text(*record, "path") + "\t" + replies + "\n";
    }
    return shown;
}

std::string JsonRecords::text(const Poco::JSON::Object& record, const std::string& key)
{
    if (record.has(key))
        return record.getValue<std::string>(key);
    std::istringstream encoded(record.getValue<std::string>(key + "_base64"));
    Poco::Base64Decoder decoder(encoded);
    return std::string(std::istreambuf_iterator<char>(decoder), {});
}

std::string JsonRecords::strictUnavailable()
{
    return ::access(PYTHON, X_OK) == 0 ? std::string() : std::string(PYTHON) + " is missing";
}

std::string JsonRecords::strictRefusal(const std::string& path)
{
    // The path reaches the script as sys.argv[1]. A refusal is an uncaught exception: a non-zero
    // exit, with the traceback on standard error.
    const ProcessResult result = runProcess({PYTHON, "-c", STRICT_READER, path});
    return result.status == 0 ? std::string() : result.err;
}

#ifndef SCANCLIENT_DETECTION_INCLUDED
#define SCANCLIENT_DETECTION_INCLUDED

#include <string>
#include <string_view>
#include <vector>

namespace ScanEngine
{

/// The result lines of an infection report and the form in which one names the scanned file:
/// "ENGINE: PATH: NAME".
class Detection
{
public:
    /// What one result line names: the engine that found it and the name it gave.
    struct Result
    {
        std::string Engine;
        std::string Name;
    };

    /// Whether the reply is a definite hit on the file: an infection report whose every
    /// result line is "ENGINE: PATH: NAME" with this file's path, ENGINE and NAME not blank.
    /// A failed, empty or clean reply, or text of any other shape, is not.
    static bool definite(const std::string& reply, const std::string& filename);
    /// Stricter than definite, for acting on the file: every result line is
    /// "ENGINE: PATH: NAME" with PATH byte for byte this file's path and nothing around it but
    /// one blank after each colon (or none), ENGINE and NAME not blank, and NAME not holding
    /// ": ", so that no reply naming a longer or a padded path can stand for this file. A line
    /// end after NAME is allowed.
    static bool exact(const std::string& reply, const std::string& filename);
    /// The engine and the name of each result line of an infection report that names the
    /// file as exact requires, in the reply's order; none for any other reply.
    static std::vector<Result> results(const std::string& reply, const std::string& filename);

    /// The reply cut at each TAB, except a TAB inside the file's name where an entry names
    /// that file: the name stays whole. Views into reply.
    static std::vector<std::string_view> entries(const std::string& reply,
                                                 const std::string& filename);
    /// Where the file's name ends when text opens with "ENGINE: NAME:", the form in which a
    /// reply names the file; npos when it does not.
    static std::string_view::size_type namedFileEnd(std::string_view text,
                                                    std::string_view filename);
};

} // namespace ScanEngine

/// The name programs written before the engine's namespace use.
using Detection = ScanEngine::Detection;

#endif

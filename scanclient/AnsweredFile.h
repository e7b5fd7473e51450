#ifndef SCANCLIENT_ANSWEREDFILE_INCLUDED
#define SCANCLIENT_ANSWEREDFILE_INCLUDED

#include <exception>
#include <string>
#include <vector>

/// What one attempt of a file's request brought back.
struct Attempt
{
    std::vector<std::string> Chunks;
    /// The text to log when the exchange failed; empty when it ended normally.
    std::string Failure;
    /// The errno when the connection itself failed; 0 once connected.
    int ConnectError = 0;
};

/// A file whose attempts were made while the walk went on, to be reported in walk order.
struct AnsweredFile
{
    std::string Path;
    std::string Request;
    /// Directory levels of the walk above the file: the "Error: " lines a failure gives.
    unsigned int Levels = 0;
    std::vector<Attempt> Attempts;
    /// What ended the attempts instead of a reply (the system refused a socket).
    std::exception_ptr Error;
};

#endif

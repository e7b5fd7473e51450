/*
 * Checks the socket and file exception classes for the texts they produce and for the bases that
 * catch them. describe wraps the four constructors of a class in functions from arguments to
 * display text, which lets one loop apply the same expectations to a whole list of classes.
 * caughtAs throws one type and reports whether a handler for another takes it, so the inheritance
 * can be written down as a table of booleans. The remaining tests look at the name, the message
 * and the standard what() text.
 */
#include "Socket/SocketErrors.h"
#include "qztools/FileErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

/// Display texts of one error class, made through each of its constructors.
struct ErrorClass
{
    std::string name;
    // Left empty together with fromCode for a class that can only be made with an explicit name.
    // Calling an empty function would throw std::bad_function_call, so the user has to test first.
    std::function<std::string(const std::string&)> fromMessage; // empty: no such form
    std::function<std::string(int)> fromCode;
    std::function<std::string(const std::string&, const std::string&)> fromNameAndMessage;
    std::function<std::string(const std::string&, int)> fromNameAndCode;
};

// The name given here is only the text expected in front of the message. The class must supply the
// same name itself in the forms without one, so a class that reports its parent's name fails.
template <class E> ErrorClass describe(const std::string& name)
{
    return {name, [](const std::string& message) { return E(message).displayText(); },
            [](int code) { return E(code).displayText(); },
            [](const std::string& n, const std::string& message)
            { return E(n, message).displayText(); },
            [](const std::string& n, int code) { return E(n, code).displayText(); }};
}

// The handler for Base comes first, and the catch-all only turns a mismatch into false instead of
// letting the exception escape. Thrown must be constructible from a message alone, which is why
// Exception appears only as a base.
template <class Thrown, class Base> bool caughtAs()
{
    try
    {
        throw Thrown("why");
    }
    catch (const Base&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace

TEST(ErrorFamily, DisplayTextOfEveryForm)
{
    // The root class is described by hand, as describe would need the two constructors without a
    // name.
    ErrorClass base{"Exception", nullptr, nullptr,
                    [](const std::string& n, const std::string& message)
                    { return ORVEX::Exception(n, message).displayText(); },
                    [](const std::string& n, int code)
                    { return ORVEX::Exception(n, code).displayText(); }};
    const std::vector<ErrorClass> classes = {
        base,
        describe<ORVEX::SocketException>("SocketException"),
        describe<ORVEX::EInvalidSocket>("EInvalidSocket"),
        describe<ORVEX::SocketConnectingException>("SocketConnectingException"),
        describe<ORVEX::SocketBindingException>("SocketBindingException"),
        describe<ORVEX::ESetReceiveTimeout>("ESetReceiveTimeout"),
        describe<ORVEX::ESetSendTimeout>("ESetSendTimeout"),
        describe<ORVEX::ESocketRead>("ESocketRead"),
        describe<ORVEX::ESocketWrite>("ESocketWrite"),
        describe<::FileIOException>("FileIOException"),
        describe<::FileOpenError>("FileOpenError"),
        describe<::FileReadError>("FileReadError"),
        describe<::FileWriteError>("FileWriteError"),
    };
    for (const ErrorClass& c : classes)
    {
        SCOPED_TRACE(c.name);
        // One test guards both short forms, since the only row without fromMessage has no fromCode
        // either.
        if (c.fromMessage)
        {
            EXPECT_EQ(c.fromMessage("went wrong"), c.name + " : went wrong");
            // An empty message still keeps the separator, with its trailing blank.
            EXPECT_EQ(c.fromMessage(""), c.name + " : ");
            EXPECT_EQ(c.fromCode(-1), c.name + " : (-1)");
            EXPECT_EQ(c.fromCode(0), c.name + " : (0)");
            EXPECT_EQ(c.fromCode(111), c.name + " : (111)");
        }
        // A name passed in replaces the class's own name completely, for example "Other : (7)".
        EXPECT_EQ(c.fromNameAndMessage("Other", "text"), "Other : text");
        EXPECT_EQ(c.fromNameAndCode("Other", 7), "Other : (7)");
    }
}

TEST(ErrorFamily, NameAndMessageAreKeptApart)
{
    const ORVEX::SocketConnectingException error("error while connecting x errno:2");
    EXPECT_EQ(error.getName(), "SocketConnectingException");
    EXPECT_EQ(error.getMessage(), "error while connecting x errno:2");
}

TEST(ErrorFamily, WhatIsTheDisplayTextForCallersOfTheStandardBase)
{
    try
    {
        throw ORVEX::SocketConnectingException("error while connecting x errno:2");
    }
    catch (const std::exception& error)
    {
        // Compares the characters; a plain equality check of two character pointers would compare
        // their addresses.
        EXPECT_STREQ(error.what(), "SocketConnectingException : error while connecting x errno:2");
    }
    const FileOpenError open("/a");
    EXPECT_EQ(open.what(), open.displayText());
}

TEST(ErrorFamily, CaughtByTheirBases)
{
    using namespace ORVEX;
    // The throws happen while the table is being built. Relations that must not hold are negated
    // in their rows, so the loop below can expect true throughout.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"SocketException as Exception", caughtAs<SocketException, Exception>()},
        {"EInvalidSocket", caughtAs<EInvalidSocket, SocketException>()},
        {"SocketConnectingException", caughtAs<SocketConnectingException, SocketException>()},
        {"SocketBindingException", caughtAs<SocketBindingException, SocketException>()},
        {"ESetReceiveTimeout", caughtAs<ESetReceiveTimeout, SocketException>()},
        {"ESetSendTimeout", caughtAs<ESetSendTimeout, SocketException>()},
        {"ESocketRead", caughtAs<ESocketRead, SocketException>()},
        {"ESocketWrite", caughtAs<ESocketWrite, SocketException>()},
        {"ESocketWrite as Exception", caughtAs<ESocketWrite, Exception>()},
        {"FileIOException as Exception", caughtAs<FileIOException, Exception>()},
        {"FileOpenError", caughtAs<FileOpenError, FileIOException>()},
        {"FileReadError", caughtAs<FileReadError, FileIOException>()},
        {"FileWriteError", caughtAs<FileWriteError, FileIOException>()},
        {"FileWriteError as Exception", caughtAs<FileWriteError, Exception>()},
        {"Exception as std::exception", caughtAs<SocketException, std::exception>()},
        {"FileOpenError as std::exception", caughtAs<FileOpenError, std::exception>()},
        // The two branches stay apart.
        {"FileOpenError not a SocketException", !caughtAs<FileOpenError, SocketException>()},
        {"SocketException not a FileIOException", !caughtAs<SocketException, FileIOException>()},
        {"EInvalidSocket not an ESocketRead", !caughtAs<EInvalidSocket, ESocketRead>()},
    };
    for (const auto& [label, ok] : cases)
        EXPECT_TRUE(ok) << label;

    try
    {
        throw ESocketRead("lost");
    }
    catch (const Exception& error)
    {
        // The handler takes a reference to the base. The derived class's name must still come out,
        // which shows that it travels with the object and not with the type it is caught as.
        EXPECT_EQ(error.displayText(), "ESocketRead : lost"); // no slicing through the base
    }
}

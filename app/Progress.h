#ifndef APP_PROGRESS_INCLUDED
#define APP_PROGRESS_INCLUDED

#include "scanclient/Reply.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>

/// One status line kept at the foot of a terminal during a scan: files asked about, infected,
/// failed, the pace and the directory being walked. Safe to use from any thread.
class Progress
{
public:
    /// Draws on out, a stream to the terminal with descriptor fd.
    Progress(std::ostream& out, int fd);

    /// Whether a scan should keep the line: standard error is a terminal, and the echo is off
    /// or goes elsewhere than that terminal.
    static bool wanted(bool echo);

    /// Counts from zero and draws from now on.
    void start();
    /// Clears the line and draws no more.
    void finish();
    /// For a process that a signal is about to end: clears the line, and neither the line nor
    /// a log line is written after it. Gives up after a short wait while a write holds the
    /// terminal.
    void abandon();

    void fileStarted(const std::string& path);
    /// Counts the file by the class the engine gave its final reply.
    void fileDone(ScanEngine::Reply::Class kind);

    /// Runs write, which puts whole lines on the terminal, with the line cleared first.
    template <typename Write> void above(Write write)
    {
        const std::lock_guard<std::timed_mutex> lock(Mutex);
        clear();
        write();
    }

private:
    using Clock = std::chrono::steady_clock;

    /// Redraws when the last drawing is old enough.
    void update();
    void draw();
    void clear();
    std::string text() const;
    /// Files a second over about the last few seconds; "-" before any is done.
    std::string rate() const;
    unsigned short width() const;

    std::timed_mutex Mutex;
    std::ostream& Out;
    int Fd;
    bool Active = false;
    bool Shown = false;
    unsigned long Asked = 0;
    unsigned long Infected = 0;
    unsigned long Failed = 0;
    unsigned long Done = 0;
    std::string Directory;
    struct Sample
    {
        Clock::time_point When;
        unsigned long Done;
    };

    Clock::time_point Started;
    Clock::time_point LastDraw;
    /// Files done when the line was drawn, over about the rate's window.
    std::deque<Sample> Samples;
};

#endif

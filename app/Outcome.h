#ifndef APP_OUTCOME_INCLUDED
#define APP_OUTCOME_INCLUDED

#include <atomic>

/// What a command came to, for the exit status that LUMCLIENT_STATUS=1 asks for: 0 when
/// every file was clean and nothing went wrong, 1 when a file was found infected, 2 when
/// anything failed; an infection outranks a failure. Told by events, never read back from
/// the log. Safe from any thread.
class Outcome
{
public:
    enum Status
    {
        CLEAN = 0,
        INFECTED = 1,
        FAILED = 2
    };

    void infected();
    void failed();
    Status status() const;

private:
    std::atomic<bool> Infected{false};
    std::atomic<bool> Failed{false};
};

#endif

#ifndef SCANCLIENT_ROUND_INCLUDED
#define SCANCLIENT_ROUND_INCLUDED

#include "scanclient/Attempt.h"
#include "scanclient/Reply.h"

#include <chrono>
#include <string>
#include <string_view>

namespace ScanEngine
{

/// One round of the attempts of a request, between two waits for the server: up to three,
/// 500 ms apart, while the reply is an error or empty and the address is one that can work.
/// An attempt made ahead is judged where it was made; the walk that hears it keeps that
/// verdict unless a hook changed the class of what it heard.
class Round
{
public:
    static constexpr int ATTEMPTS = 3;
    static constexpr std::chrono::milliseconds PAUSE{500};

    /// Counts an attempt that ended so and brought reply (its first five bytes are enough),
    /// and tells whether another follows: never once the address is known to never work, for
    /// a hold (the outage's wait decides) or for an exchange whose failure is the file's final
    /// reply. The verdict is kept in end.
    bool again(AttemptEnd& end, std::string_view reply, bool permanent)
    {
        ++Made;
        const Reply::Class heard = Reply::classify(reply);
        if (end.Judged && heard == end.JudgedAs)
            return end.Again;
        end.Judged = true;
        end.JudgedAs = heard;
        end.Again = !end.Held && end.FinalReply.empty() && Made < ATTEMPTS &&
                    !Reply::isFinal(reply) && !permanent;
        return end.Again;
    }
    /// The attempts of the round so far.
    int made() const { return Made; }
    /// The server answers again: a round of its own, as after the wait of one at a time.
    void restart() { Made = 0; }

    /// A file the server never answered is failed, not clean and not infected.
    static std::string finalReply(std::string reply)
    {
        return reply.empty() ? std::string("ERROR: empty reply") : reply;
    }

private:
    int Made = 0;
};

} // namespace ScanEngine

#endif

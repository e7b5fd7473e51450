/*
 * Runs each task on a thread of its own and joins them all before the group goes away. run() first
 * clears out threads that have finished, so the list does not keep growing.
 */
#include "support/ThreadGroup.h"

namespace support
{

ThreadGroup::~ThreadGroup()
{
    joinAll();
}

void ThreadGroup::run(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(Mutex);
    reapFinished();
    Member& member = Members.emplace_back();
    try
    {
        // The thread holds a reference to its member's flag; list nodes stay in place, even
        // through the swap in joinAll().
        member.thread = std::thread(
            [task = std::move(task), &finished = member.finished]
            {
                try
                {
                    task();
                }
                catch (...)
                {
                }
                finished = true;
            });
    }
    catch (...)
    {
        Members.pop_back();
        throw;
    }
}

void ThreadGroup::reapFinished()
{
    for (auto member = Members.begin(); member != Members.end();)
    {
        if (member->finished)
        {
            member->thread.join();
            member = Members.erase(member);
        }
        else
        {
            ++member;
        }
    }
}

void ThreadGroup::joinAll()
{
    for (;;)
    {
        // Joining happens without the lock, so a task may call run() meanwhile; the next round
        // picks up what it added.
        std::list<Member> running;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            running.swap(Members);
        }
        if (running.empty())
            return;
        for (Member& member : running)
            member.thread.join();
    }
}

} // namespace support

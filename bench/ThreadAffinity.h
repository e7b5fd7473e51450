#ifndef BENCH_THREADAFFINITY_INCLUDED
#define BENCH_THREADAFFINITY_INCLUDED

#include <sched.h>
#include <vector>

namespace bench
{

/// Binds the calling thread to a set of CPUs for its lifetime, so that the processes and
/// threads it starts meanwhile inherit the set: the way to give a server of several workers,
/// or a client with files in flight, CPUs of their own. An empty set changes nothing.
class ThreadAffinity
{
public:
    explicit ThreadAffinity(const std::vector<int>& cpus);
    ThreadAffinity(const ThreadAffinity&) = delete;
    ThreadAffinity& operator=(const ThreadAffinity&) = delete;
    ~ThreadAffinity();

private:
    cpu_set_t Before{};
    bool Changed = false;
};

} // namespace bench

#endif

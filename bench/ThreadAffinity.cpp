/*
 * Saves the calling thread's CPU mask, replaces it with the requested set, and restores the saved
 * mask on destruction only if the replacement succeeded.
 */
#include "ThreadAffinity.h"

namespace bench
{

ThreadAffinity::ThreadAffinity(const std::vector<int>& cpus)
{
    if (cpus.empty() || ::sched_getaffinity(0, sizeof Before, &Before) != 0)
        return;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu : cpus)
        CPU_SET(cpu, &wanted);
    Changed = ::sched_setaffinity(0, sizeof wanted, &wanted) == 0;
}

ThreadAffinity::~ThreadAffinity()
{
    if (Changed)
        ::sched_setaffinity(0, sizeof Before, &Before);
}

} // namespace bench

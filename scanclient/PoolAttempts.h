#ifndef SCANCLIENT_POOLATTEMPTS_INCLUDED
#define SCANCLIENT_POOLATTEMPTS_INCLUDED

#include "scanclient/LiveAttempts.h"

#include <cstddef>

namespace ScanEngine
{

class ExchangePool;
struct FileJob;

/// The attempts of a file in flight, as the exchange threads made them, awaited where they
/// are still to come. An outage that holds the file is waited for once for the whole scan:
/// the first file to meet it probes the server and then resumes the others, and its own
/// further attempts, like those a hook made necessary, are made on the walk's thread.
class PoolAttempts : public AttemptSource
{
public:
    PoolAttempts(Asking& asking, ExchangePool& pool, FileJob& job);

    AttemptEnd attempt(int made, const Hear& hear) override;
    Wait awaitServer(Outage& outage) override;

private:
    void tellUntold();

    Asking& Asker;
    ExchangePool& Pool;
    FileJob& Job;
    LiveAttempts Live;
    /// The next of the file's attempts and holds to hear.
    std::size_t Next = 0;
    bool OnPool = true;
    /// The outage that held the file, once heard; 0 before.
    unsigned long HeldBy = 0;
};

} // namespace ScanEngine

#endif

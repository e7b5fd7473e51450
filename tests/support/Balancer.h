#ifndef SUPPORT_BALANCER_INCLUDED
#define SUPPORT_BALANCER_INCLUDED

#include "support/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace support
{

/// haproxy in the foreground on a free loopback port, accepting once the constructor returns;
/// killed on destruction.
class Balancer
{
public:
    /// How haproxy runs, besides the example's sections.
    struct Setup
    {
        /// More lines of the global section, such as "    log stdout format raw local0".
        std::vector<std::string> global;
        /// A master (the child) with a worker, as haproxy -W runs on a host without systemd.
        bool masterWorker = false;
        /// Where haproxy runs, a list for taskset (empty: anywhere).
        std::string cpus;
    };

    /// haproxy on PATH or in /usr/sbin, where Debian puts it off an ordinary user's PATH;
    /// empty when neither has it.
    static std::string program();

    /// example: an haproxy configuration such as doc/haproxy.cfg, its backend last. It runs
    /// with a global section in front, every bind on 127.0.0.1 and a free port, and servers
    /// (HOST:PORT, unix@PATH) with maxconn apiece in place of its server lines; written to
    /// dir/haproxy.cfg, haproxy's messages and log to dir/haproxy.log. cpus: where haproxy
    /// runs, a list for taskset (empty: anywhere). Throws ORVEX::Exception when it does not
    /// start.
    Balancer(const std::string& dir, const std::string& example,
             const std::vector<std::string>& servers, int maxconn, const std::string& cpus = "");
    /// The same with a maxconn for each server, in the order of servers.
    Balancer(const std::string& dir, const std::string& example,
             const std::vector<std::string>& servers, const std::vector<int>& maxconn,
             const std::string& cpus = "");
    /// The same, run as setup says.
    Balancer(const std::string& dir, const std::string& example,
             const std::vector<std::string>& servers, const std::vector<int>& maxconn,
             const Setup& setup);

    /// SIGUSR2 to the master of a masterWorker setup, again until it takes it; returns once
    /// the new worker has loaded (the old one may still finish what it holds). Throws
    /// ORVEX::Exception when it does not.
    void reload();

    /// "127.0.0.1:PORT", for the client's Socket.
    std::string address() const;
    /// haproxy's messages so far.
    std::string log() const;
    /// CPU seconds haproxy has used so far, all its threads, in the kernel's clock ticks.
    double cpu() const;

private:
    /// Starts haproxy; false when it exited or never accepted.
    bool start(const std::vector<std::string>& argv);

    std::string Log;
    int Port = -1;
    /// Workers the master has started so far.
    std::size_t Loads = 0;
    std::unique_ptr<ChildProcess> Process;
};

} // namespace support

#endif

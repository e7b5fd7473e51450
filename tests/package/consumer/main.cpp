#include "scanclient/ScanClient.h"

#include <Poco/AutoPtr.h>
#include <Poco/TaskManager.h>

#include <iostream>

// Prints each file and its reply, from the engine's thread.
class Client : public ScanClient
{
public:
    explicit Client(const std::string& socket)
        : ScanClient(socket, Poco::Logger::get("consumer"), "scan")
    {
    }
    void OnScanStart(std::string& path) override { std::cout << "scanning " << path << '\n'; }
    void OnScanDone(std::string& reply) override { std::cout << "reply " << reply << '\n'; }
};

// Usage: consumer SOCKET PATH...
int main(int argc, char** argv)
{
    Poco::AutoPtr<Client> client(new Client(argc > 1 ? argv[1] : "/tmp/lumsock"));
    for (int i = 2; i < argc; ++i)
        client->addScanPath(argv[i]);
    Poco::TaskManager manager;
    manager.start(client.duplicate()); // the manager releases its own reference when done
    manager.joinAll();
    std::cout << client->getReport();
}

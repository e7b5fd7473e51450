#include "app/LumClient.h"
#include "app/StandardDescriptors.h"

#include <csignal>
#include <pthread.h>

int main(int argc, char** argv)
{
    StandardDescriptors::guard();
    // Poco blocks SIGPIPE when it loads; a closed output must end the program as it ends any
    // filter. The sockets send with MSG_NOSIGNAL, so a server that closes still cannot.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    LumClient client;
    return client.run(argc, argv);
}

#include "app/LumClient.h"

int main(int argc, char** argv)
{
    LumClient client;
    return client.run(argc, argv);
}

#include "scanclient/AtOnce.h"

#include "scanclient/Reporter.h"

void AtOnce::file(std::string path, unsigned int)
{
    Engine.askNow(std::move(path));
}

void AtOnce::notice(std::string text)
{
    Engine.notice(text);
}

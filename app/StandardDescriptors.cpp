#include "app/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void StandardDescriptors::guard()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is fd itself, the lower ones being open by now.
        int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        // Without /dev/null a path descriptor still refuses every read and write.
        if (opened < 0)
            opened = ::open("/", O_PATH);
        if (opened >= 0 && opened != fd)
        {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

#ifndef APP_STANDARDDESCRIPTORS_INCLUDED
#define APP_STANDARDDESCRIPTORS_INCLUDED

/// Descriptors 0, 1 and 2 held open, so that no descriptor the program makes (a signalfd, an
/// eventfd, a socket) takes the number of a standard stream that was closed at start and is
/// read or written as that stream.
class StandardDescriptors
{
public:
    /// Opens each of 0, 1 and 2 that is closed on /dev/null in the direction it is not used
    /// in (0 write-only, 1 and 2 read-only), so that using it fails with EBADF as a closed
    /// descriptor does. Called first in main, before anything opens a descriptor.
    static void guard();
};

#endif

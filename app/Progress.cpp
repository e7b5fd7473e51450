#include "app/Progress.h"

#include "app/TerminalText.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr auto ABANDON_WAIT = std::chrono::milliseconds(200);
/// The rate shown is that of about the last few seconds, not the average since the start.
constexpr auto RATE_WINDOW = std::chrono::seconds(3);
constexpr unsigned short DEFAULT_WIDTH = 80;
const char* const CLEAR_TO_END = "\x1b[K";

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t columns(const std::string& text)
{
    std::size_t n = 0;
    for (const char c : text)
        n += isContinuation(c) ? 0 : 1;
    return n;
}

/// The last count characters of text.
std::string tail(const std::string& text, std::size_t count)
{
    std::size_t at = text.size();
    for (std::size_t seen = 0; at > 0 && seen < count;)
        if (!isContinuation(text[--at]))
            ++seen;
    return text.substr(at);
}

std::string directoryOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// Whether descriptors a and b are the same terminal.
bool sameTerminal(int a, int b)
{
    struct stat sa = {};
    struct stat sb = {};
    return ::isatty(a) != 0 && ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 &&
           sa.st_rdev == sb.st_rdev;
}

} // namespace

Progress::Progress(std::ostream& out, int fd) : Out(out), Fd(fd)
{
}

bool Progress::wanted(bool echo)
{
    if (::isatty(STDERR_FILENO) == 0)
        return false;
    return !echo || !sameTerminal(STDOUT_FILENO, STDERR_FILENO);
}

void Progress::start()
{
    const std::lock_guard<std::timed_mutex> lock(Mutex);
    Active = true;
    Asked = Infected = Failed = Done = 0;
    Directory.clear();
    Started = Clock::now();
    Samples.clear();
    Samples.push_back({Started, 0});
    // The first file is drawn at once.
    LastDraw = Started - REDRAW_INTERVAL;
}

void Progress::finish()
{
    const std::lock_guard<std::timed_mutex> lock(Mutex);
    clear();
    Active = false;
}

void Progress::abandon()
{
    // The lock is kept for good: the process ends before anything else could be drawn.
    if (!Mutex.try_lock_for(ABANDON_WAIT))
        return;
    clear();
    Active = false;
}

void Progress::fileStarted(const std::string& path)
{
    const std::lock_guard<std::timed_mutex> lock(Mutex);
    ++Asked;
    Directory = directoryOf(path);
    update();
}

void Progress::fileDone(ScanEngine::Reply::Class kind)
{
    const std::lock_guard<std::timed_mutex> lock(Mutex);
    ++Done;
    switch (kind)
    {
    case ScanEngine::Reply::Class::Clean:
        break;
    case ScanEngine::Reply::Class::Failed:
    case ScanEngine::Reply::Class::Empty:
        ++Failed;
        break;
    case ScanEngine::Reply::Class::Infected:
        ++Infected;
        break;
    }
    update();
}

void Progress::update()
{
    if (Active && Clock::now() - LastDraw >= REDRAW_INTERVAL)
        draw();
}

void Progress::draw()
{
    const Clock::time_point now = Clock::now();
    // The newest sample older than the window stays: the rate then spans the whole window.
    while (Samples.size() > 1 && Samples[1].When <= now - RATE_WINDOW)
        Samples.pop_front();
    Samples.push_back({now, Done});
    Out << '\r' << text() << CLEAR_TO_END << std::flush;
    Shown = true;
    LastDraw = now;
}

std::string Progress::rate() const
{
    // Before the first answer there is nothing to measure; 0 would read as a stall.
    const Sample& base = Samples.front();
    const Sample& last = Samples.back();
    const std::chrono::duration<double> span = last.When - base.When;
    if (Done == 0 || span.count() <= 0)
        return "-";
    return std::to_string(static_cast<unsigned long>(
        static_cast<double>(last.Done - base.Done) / span.count() + 0.5));
}

void Progress::clear()
{
    if (!Shown)
        return;
    Out << '\r' << CLEAR_TO_END << std::flush;
    Shown = false;
}

std::string Progress::text() const
{
    const std::string head = std::to_string(Asked) + " files, " + std::to_string(Infected) +
                             " infected, " + std::to_string(Failed) + " failed, " + rate() +
                             " files/s, ";
    const std::string directory = TerminalText::escaped(Directory, TerminalText::Breaks::Escaped);
    // The line must not wrap, or the carriage return would no longer reach its start.
    const std::size_t room = width() - 1U;
    if (columns(head) + columns(directory) <= room)
        return head + directory;
    if (room >= columns(head) + 4)
        return head + "..." + tail(directory, room - columns(head) - 3);
    return head.substr(0, std::min(room, head.size() - 2));
}

unsigned short Progress::width() const
{
    winsize size = {};
    if (::ioctl(Fd, TIOCGWINSZ, &size) != 0 || size.ws_col < 2)
        return DEFAULT_WIDTH;
    return size.ws_col;
}

/*
 * Follows the client's echo on a second thread, kills the server when enough lines are there,
 * starts it again after the pause and holds it until told to stop. The kill and restart times and
 * any exception are plain members written by that thread, so they may be read only after finish()
 * has joined it.
 */
#include "ServerOutage.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace bench
{

ServerOutage::ServerOutage(support::StandInProcess& server, const std::string& echoFile,
                           std::size_t lines, double pauseSeconds)
    : Server(server), Echo(echoFile), Lines(lines), Pause(pauseSeconds),
      Watcher(&ServerOutage::watch, this)
{
}

ServerOutage::~ServerOutage()
{
    // Reached without finish() when the client's run threw; after finish() there is nothing left
    // to join.
    Stop = true;
    if (Watcher.joinable())
        Watcher.join();
}

void ServerOutage::finish()
{
    Stop = true;
    Watcher.join();
    // Comes first, so that an error on the thread is not hidden by the message below.
    if (Failure)
        std::rethrow_exception(Failure);
    // An untouched time point means that the thread never got to the kill.
    if (Killed == std::chrono::system_clock::time_point())
        throw std::runtime_error("the client ended before " + std::to_string(Lines) +
                                 " files were reported: the server was never killed");
}

void ServerOutage::watch()
{
    try
    {
        // Polling the echo costs the client and the server nothing.
        while (!Stop && !reached())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Stop)
            return;
        Server.kill();
        Killed = std::chrono::system_clock::now();
        if (Pause < 0)
            return;
        // Stop is not looked at during the pause, so finish() waits for the restart.
        std::this_thread::sleep_until(Killed +
                                      std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::duration<double>(Pause)));
        Server.start();
        Restarted = std::chrono::system_clock::now();
        // A stand-in ends with the thread that started it.
        while (!Stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Server.stop();
    }
    catch (...)
    {
        Failure = std::current_exception();
    }
}

bool ServerOutage::reached()
{
    std::ifstream echo(Echo, std::ios::binary);
    // Fails until the client has created the file.
    if (!echo.seekg(static_cast<std::streamoff>(Offset)))
        return false;
    char buffer[65536];
    echo.read(buffer, sizeof buffer);
    const auto got = static_cast<std::size_t>(echo.gcount());
    Offset += got;
    // Counts newlines, so a line caught half written counts once its end arrives.
    Seen += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
    return Seen >= Lines;
}

} // namespace bench

#include "EndToEnd.h"

#include <Poco/File.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

const std::string USAGE = "Syntax: lumclient [options] <command>\n"
                          "\n"
                          "Options:\n"
                          " -s:\tSummary\n"
                          "\tGive Summary of found Viruses\n"
                          "\n"
                          " -q:\tQuiet\n"
                          "\tBe quiet und do no print output from lumserver except Summary\n"
                          "\n"
                          " -x:\tXMLWriter\n"
                          "\tPrint an XML output with Summary of found Viruses\n"
                          "\n";

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t end = text.find('\n', pos);
        out.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

std::string testVirus()
{
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!" +
           "$H+H*";
}

StandInProcess::StandInProcess(const std::string& dir, const std::string& kind,
                               const std::string& script, const std::vector<std::string>& extra)
    : ReadyFile(dir + "/ready"), RecordFile(dir + "/requests.rec")
{
    const std::string scriptFile = dir + "/script";
    writeFile(scriptFile, script);
    const std::string listen = kind == "tcp"    ? "127.0.0.1:0"
                               : kind == "tcp6" ? "[::1]:0"
                                                : dir + "/lum.sock";
    Argv = {STANDIN_BIN, "--script", scriptFile, "--record", RecordFile, "--ready", ReadyFile};
    Argv.insert(Argv.end(), extra.begin(), extra.end());
    Argv.push_back(listen);
    start();
}

StandInProcess::~StandInProcess()
{
    if (Pid > 0)
        stopProcess(Pid);
}

void StandInProcess::kill()
{
    // Never kill(-1): that would reach every process of the user.
    if (Pid <= 0)
        return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
}

void StandInProcess::start()
{
    // A ready file of an earlier run would announce the new one too early.
    ::unlink(ReadyFile.c_str());
    Pid = spawnProcess(Argv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Poco::File(ReadyFile).exists())
    {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("stand-in server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Address = readFile(ReadyFile);
    if (!Address.empty() && Address.back() == '\n')
        Address.pop_back();
}

std::vector<std::string> StandInProcess::requests() const
{
    std::vector<std::string> requests;
    const std::string record = readFile(RecordFile);
    std::size_t pos = 0;
    while (pos < record.size())
    {
        const std::size_t blank = record.find(' ', pos);
        const std::size_t length = std::stoul(record.substr(pos, blank - pos));
        requests.push_back(record.substr(blank + 1, length));
        pos = blank + 1 + length + 1;
    }
    return requests;
}

void EndToEnd::SetUp()
{
    char pattern[] = "/tmp/lum-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    // Searchable by an unprivileged user, for the tests that drop to one.
    ::chmod(Dir.c_str(), 0755);
    Config = Dir + "/qzav.ini";
    writeConfig("[common]\nSocket=" + Dir + "/nobody.sock\n");
}

void EndToEnd::TearDown()
{
    Server.reset();
    runProcess({"/bin/chmod", "-R", "u+rwx", Dir});
    runProcess({"/bin/rm", "-rf", Dir});
}

StandInProcess& EndToEnd::server(const std::string& script, const std::string& kind,
                                 const std::vector<std::string>& extra)
{
    Server.reset();
    const std::string home = mkdir("server" + std::to_string(++Servers));
    Server = std::make_unique<StandInProcess>(home, kind, script, extra);
    writeConfig("[common]\nSocket=" + Server->address() + "\n");
    return *Server;
}

void EndToEnd::writeConfig(const std::string& text)
{
    writeFile(Config, text);
}

std::string EndToEnd::file(const std::string& name, const std::string& content)
{
    const std::string path = Dir + "/" + name;
    writeFile(path, content);
    return path;
}

std::string EndToEnd::mkdir(const std::string& name)
{
    const std::string path = Dir + "/" + name;
    ::mkdir(path.c_str(), 0755);
    return path;
}

ProcessResult EndToEnd::lumclient(const std::vector<std::string>& args, ProcessOptions options)
{
    std::vector<std::string> argv{LUMCLIENT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    options.env.emplace("LUMCLIENT_CONFIG", Config);
    return runProcess(argv, options);
}

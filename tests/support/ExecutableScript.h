#pragma once

#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kel::test {

// Writes a /bin/sh script (the lines after the #! line) and makes it
// executable; parent folders are created.
inline void writeExecutableScript(const std::filesystem::path& path, const std::string& body)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A program that appends its pid to `startedFile` (by default "started"
// beside it, as its own name says) and runs until it is signalled; with
// `ignoreTerm` only SIGKILL ends it. Left behind by a crashed test, it ends
// on its own after two minutes. A script started from its descriptor is
// named /dev/fd/N: give it the file.
inline std::string pidRecordingScript(bool ignoreTerm = false, const std::filesystem::path& startedFile = {})
{
    const std::string started =
        startedFile.empty() ? std::string("\"$(dirname \"$0\")/started\"") : "'" + startedFile.string() + "'";
    return "echo $$ >> " + started + "\n" + (ignoreTerm ? "trap '' TERM\n" : "trap 'exit 0' TERM\n") +
           "i=0\nwhile [ $i -lt 2400 ]; do sleep 0.05; i=$((i + 1)); done\n";
}

// The pids such programs recorded in their "started" file, oldest first.
inline std::vector<int> recordedPids(const std::filesystem::path& startedFile)
{
    std::ifstream in(startedFile);
    std::vector<int> pids;
    for (int pid; in >> pid;)
        pids.push_back(pid);
    return pids;
}

// True while a process (a zombie included) has this pid.
inline bool processExists(int pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// True while the process with this pid runs: not for a zombie, which an
// orphan stays where process 1 reaps nothing.
inline bool processRunning(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] != 'Z' && text[name + 2] != 'X';
}

} // namespace kel::test

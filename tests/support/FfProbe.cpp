#include "FfProbe.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kel::test {

namespace {

// Runs argv[0] from PATH and returns its standard output.
std::string runAndRead(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);

    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot run " + args.front());
    }

    std::string out;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t n = read(fds[0], chunk.data(), chunk.size());
        if (n > 0)
            out.append(chunk.data(), static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}

} // namespace

nlohmann::json ffprobe(const std::string& path, const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> args{"ffprobe", "-v", "error", "-print_format", "json", "-show_streams",
                                  "-show_format"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back(path);
    const std::string out = runAndRead(args);
    auto answer = nlohmann::json::parse(out, nullptr, false);
    if (answer.is_discarded())
        throw std::runtime_error("ffprobe gave no JSON for " + path + ": " + out);
    return answer;
}

} // namespace kel::test

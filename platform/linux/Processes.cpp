/*
 * Answers questions about running processes from the text files and links under /proc. A listing
 * starts from the numeric directory names; each id then leads to the stat file, which
 * parseProcStat splits, and to the exe link, whose base name replaces the one in stat. The module
 * list and the priority read maps and stat directly. No result is cached, so a process may vanish
 * between two reads of one call. A file that cannot be read or parsed gives an empty optional.
 */
#include "kel/platform/Processes.h"
#include "kel/platform/linux/ProcessesLinux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>

namespace kel::platform {

namespace {

const std::filesystem::path procDir{"/proc"};

std::filesystem::path processDir(std::uint32_t processId)
{
    return procDir / std::to_string(processId);
}

// A /proc file of a process that ends while it is read fails with ESRCH;
// read(2) reports that as an error, where a stream buffer iterator throws.
std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    // Files in /proc report a size of zero, so the text is read in chunks until read returns 0
    // instead of being sized beforehand.
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        // An interrupted read has transferred nothing, so repeating it neither loses nor doubles
        // text.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        break;
    }
    ::close(fd);
    return text;
}

// The whole name must be a number: "1234" passes, while "self", "12a", "0" and a value beyond 32
// bits give no id.
std::optional<std::uint32_t> parseProcessId(std::string_view text)
{
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc{} || end != text.data() + text.size() || id == 0)
        return std::nullopt;
    return id;
}

// Succeeds only if the number takes up the entire text. For "12x" the result is false although
// value already holds 12, so callers must test the result before using the value. Leading spaces
// and a plus sign are refused too.
template <typename Number>
bool parseNumber(const std::string& text, Number& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The parsed stat line with the executable's own name where it can be read.
std::optional<ProcessEntry> readProcessEntry(std::uint32_t processId)
{
    const auto stat = readWholeFile(processDir(processId) / "stat");
    if (!stat)
        return std::nullopt;
    auto entry = linux_detail::parseProcStat(*stat);
    if (!entry)
        return std::nullopt;
    // The kernel cuts the name in stat to 15 characters, so the link's file name is preferred.
    // Kernel threads, and processes this user may not inspect, keep the name from stat.
    if (auto image = processImagePath(processId))
        entry->exeName = linux_detail::baseName(*image);
    return entry;
}

} // namespace

namespace linux_detail {

std::optional<ProcessEntry> parseProcStat(std::string_view text)
{
    // The name can itself contain spaces and parentheses, so it runs from the first "(" to the
    // last ")": "7 (a) b) S 1" gives the name "a) b".
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcessEntry entry;
    {
        std::string id(text.substr(0, open));
        // The text before the parenthesis is "42 " with its separating space, which parseNumber
        // would reject.
        id.erase(std::remove(id.begin(), id.end(), ' '), id.end());
        if (!parseNumber(id, entry.processId))
            return std::nullopt;
    }
    entry.exeName = std::string(text.substr(open + 1, close - open - 1));

    // After the name: state ppid pgrp session tty tpgid flags minflt cminflt
    // majflt cmajflt utime stime cutime cstime priority nice num_threads ...
    std::istringstream fields{std::string(text.substr(close + 1))};
    std::string field;
    std::int64_t priority = 0;
    // Index 0 is the state, the first field after the name, so 1 is the parent id, 15 the priority
    // and 17 the thread count. The other fields are read only to step past them, and a line that
    // ends before index 17 yields no entry.
    for (int index = 0; index <= 17 && (fields >> field); ++index) {
        bool ok = true;
        if (index == 1)
            ok = parseNumber(field, entry.parentProcessId);
        else if (index == 15)
            ok = parseNumber(field, priority);
        else if (index == 17)
            ok = parseNumber(field, entry.threadCount);
        if (!ok)
            return std::nullopt;
        if (index == 17) {
            entry.priorityBase = static_cast<std::int32_t>(priority);
            return entry;
        }
    }
    return std::nullopt;
}

std::string baseName(std::string_view path)
{
    constexpr std::string_view deleted = " (deleted)";
    // The kernel appends this mark to the path of a mapped or running file that has been unlinked:
    // "/usr/bin/app (deleted)" becomes "app".
    if (path.size() >= deleted.size() && path.substr(path.size() - deleted.size()) == deleted)
        path.remove_suffix(deleted.size());
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace linux_detail

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t>(getpid());
}

std::optional<std::vector<std::uint32_t>> processIds(std::size_t maxCount)
{
    std::error_code error;
    std::filesystem::directory_iterator dir(procDir, error);
    if (error)
        return std::nullopt;
    std::vector<std::uint32_t> ids;
    for (const auto& entry : dir)
        if (auto id = parseProcessId(entry.path().filename().native()))
            ids.push_back(*id);
    // Directory order is unspecified, so sorting comes before the cut; a limited call then returns
    // the lowest ids. A maxCount of 0 gives an empty list, not a failure.
    std::sort(ids.begin(), ids.end());
    if (ids.size() > maxCount)
        ids.resize(maxCount);
    return ids;
}

std::optional<std::vector<ProcessEntry>> processSnapshot()
{
    const auto ids = processIds(std::numeric_limits<std::size_t>::max());
    if (!ids)
        return std::nullopt;
    std::vector<ProcessEntry> entries;
    entries.reserve(ids->size());
    // A process that ends while the list is read is simply not in it.
    for (std::uint32_t id : *ids)
        if (auto entry = readProcessEntry(id))
            entries.push_back(std::move(*entry));
    return entries;
}

// Returns the link text as it stands, possibly with the " (deleted)" mark that baseName removes.
// It is empty for kernel threads, ended processes and those whose link this user may not read.
std::optional<std::string> processImagePath(std::uint32_t processId)
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink(processDir(processId) / "exe", error);
    if (error || target.empty())
        return std::nullopt;
    return target.native();
}

std::optional<std::vector<ModuleEntry>> processModules(std::uint32_t processId)
{
    const auto maps = readWholeFile(processDir(processId) / "maps");
    if (!maps)
        return std::nullopt;
    std::vector<std::string> paths;
    // The program's own file goes in first, so it leads the list whatever the order of addresses
    // in maps.
    if (auto image = processImagePath(processId))
        paths.push_back(*image);
    // Each line: address perms offset dev inode [path]; a module is a
    // file mapped with execute permission.
    std::istringstream lines(*maps);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, perms, offset, device, inode;
        // Permissions look like "r-xp", so position 2 is the execute flag. Data-only mappings of a
        // library are dropped here.
        if (!(fields >> address >> perms >> offset >> device >> inode) || perms.size() < 3 || perms[2] != 'x')
            continue;
        std::string path;
        // The rest of the line is taken whole because a path may contain spaces. An anonymous
        // mapping leaves it empty, and names such as "[vdso]" fail the slash test.
        std::getline(fields >> std::ws, path);
        if (path.empty() || path[0] != '/')
            continue;
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    std::vector<ModuleEntry> modules;
    for (auto& path : paths)
        modules.push_back({linux_detail::baseName(path), std::move(path)});
    return modules;
}

std::optional<std::int32_t> processPriorityClass(std::uint32_t processId)
{
    // Reading the executable link takes the same access as changing the
    // process; the class is its nice value.
    if (!processImagePath(processId))
        return std::nullopt;
    const auto stat = readWholeFile(processDir(processId) / "stat");
    if (!stat)
        return std::nullopt;
    const auto close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    // Counting from the state at 0, nice is index 16, one after the priority that parseProcStat
    // reads. If the line is shorter or that field is no number, the loop ends without a result.
    for (int index = 0; index <= 16 && (fields >> field); ++index) {
        std::int32_t nice = 0;
        if (index == 16 && parseNumber(field, nice))
            return nice;
    }
    return std::nullopt;
}

} // namespace kel::platform

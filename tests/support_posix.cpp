// Test helpers that start the tool on POSIX systems: fork and exec, pipes,
// a pseudo-terminal, and giving up root's power over permissions.
#include "support.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumport-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests take permissions away; give them back so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

namespace {

// The words of LUMPORT_TEST_WRAPPER, split at blanks.
std::vector<std::string> WrapperWords() {
    std::vector<std::string> words;
    const char* wrapper = std::getenv("LUMPORT_TEST_WRAPPER");
    std::istringstream in(wrapper ? wrapper : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The binary built with these tests, or LUMPORT_TEST_BIN: another build of
// the tool (lumport.exe, run with LUMPORT_TEST_WRAPPER=wine).
std::string ToolPath() {
    const char* other = std::getenv("LUMPORT_TEST_BIN");
    return other && *other ? other : LUMPORT_BIN;
}

// In a child about to exec: gives up root's power over file permissions,
// also for what it execs. False when that is not allowed.
bool DropPermissionOverride() {
    if (geteuid() != 0) return true;
    const int caps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    for (int cap : caps)
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : caps)
        for (__u32* set : {&data[0].effective, &data[0].permitted, &data[0].inheritable})
            *set &= ~(1u << cap);  // both caps are below 32
    return syscall(SYS_capset, &header, data) == 0;
}

[[noreturn]] void ExecTool(const std::string& cwd, const std::vector<std::string>& args,
                           Access access = Access::kAsIs) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (access == Access::kPermissionsApply && !DropPermissionOverride()) _exit(126);
    if (access == Access::kAsAnotherUser &&
        (setgroups(0, nullptr) != 0 || setgid(1000) != 0 || setuid(1000) != 0))
        _exit(126);
    std::vector<std::string> words = WrapperWords();
    words.push_back(ToolPath());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

void SetStatus(RunResult& result, int wait_status) {
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_, old_.c_str(), 1);
    else
        unsetenv(name_);
}

bool TestsWindowsTool() {
    const std::string tool = ToolPath();
    return tool.size() >= 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0;
}

std::string MissingFileReason(bool in_missing_folder) {
    if (!TestsWindowsTool()) return std::strerror(ENOENT);
    return in_missing_folder ? "Path not found" : "File not found";
}

bool PermissionsCanApply() {
    pid_t pid = fork();
    if (pid == 0) _exit(DropPermissionOverride() ? 0 : 1);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

namespace {

// Starts lumport as RunTool describes, with its standard input the given
// bytes and its standard output the pipe *out reads. The tool inherits no
// other descriptor, so the files it opens get the same numbers every run.
pid_t StartTool(const std::string& cwd, const std::vector<std::string>& args, const Bytes& input,
                Access access, int* out) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        close_range(STDERR_FILENO + 1, ~0u, 0);
        ExecTool(cwd, args, access);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    // The tool reads at most one byte, so a short input fits the pipe. A tool
    // that refuses before it asks may be gone already: that write is lost, not
    // a failure, and must not kill the test with SIGPIPE. Ignored here only,
    // after the fork, so the tool runs with the signal as a user's shell has it.
    void (*pipe_handler)(int) = signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(in_pipe[1], input.data(), input.size()) < 0 && errno != EPIPE)
        ADD_FAILURE();
    signal(SIGPIPE, pipe_handler);
    close(in_pipe[1]);
    *out = out_pipe[0];
    return pid;
}

// Appends what can be read from fd to *text until the end of the output or
// until text holds until ("" reads to the end).
void ReadPipe(int fd, Bytes* text, const Bytes& until) {
    char chunk[65536];
    while (until.empty() || text->find(until) == Bytes::npos) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text->append(chunk, static_cast<size_t>(n));
    }
}

// Runs the tool, reads its output until until ("" to the end), then sends
// it signal, or with 0 closes the pipe, and waits for it.
RunResult RunAndEnd(const std::string& cwd, const std::vector<std::string>& args,
                    const Bytes& input, Access access, const Bytes& until, int signal) {
    int out = -1;
    pid_t pid = StartTool(cwd, args, input, access, &out);
    RunResult result;
    ReadPipe(out, &result.out, until);
    if (signal != 0) kill(pid, signal);
    close(out);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    SetStatus(result, wait_status);
    return result;
}

}  // namespace

RunResult RunTool(const std::string& cwd, const std::vector<std::string>& args, const Bytes& input,
                  Access access) {
    return RunAndEnd(cwd, args, input, access, "", 0);
}

RunResult RunToolUntil(const std::string& cwd, const std::vector<std::string>& args,
                       const Bytes& input, const Bytes& until, int signal) {
    return RunAndEnd(cwd, args, input, Access::kAsIs, until, signal);
}

PtyResult RunToolOnPty(const std::string& cwd, const std::vector<std::string>& args,
                       const Bytes& keys, int signal) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    struct termios mode;
    tcgetattr(slave, &mode);
    mode.c_oflag &= static_cast<tcflag_t>(~OPOST);  // keep the tool's bytes as written
    mode.c_lflag |= ICANON | ECHO | ISIG;
    tcsetattr(slave, TCSANOW, &mode);

    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        struct rlimit no_core = {0, 0};  // SIGQUIT must leave no core file behind
        setrlimit(RLIMIT_CORE, &no_core);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        if (slave > STDERR_FILENO) close(slave);
        ExecTool(cwd, args);
    }

    PtyResult result;
    bool typed = false;
    bool exited = false;
    int wait_status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            char chunk[4096];
            ssize_t n = read(master, chunk, sizeof chunk);
            if (n > 0) result.out.append(chunk, static_cast<size_t>(n));
        }
        if (!typed && result.out.find("(y/n)?") != Bytes::npos) {
            struct termios now;
            // Type only once the tool has the terminal in its own mode, so the
            // terminal itself never echoes the key.
            if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO)) {
                if (signal != 0)
                    kill(pid, signal);
                else if (write(master, keys.data(), keys.size()) < 0)
                    ADD_FAILURE();
                typed = true;
            }
        }
        exited = waitpid(pid, &wait_status, WNOHANG) == pid;
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
        ADD_FAILURE() << "lumport did not finish; output so far: " << result.out;
    }
    for (;;) {  // what the tool wrote just before it ended
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) break;
        char chunk[4096];
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        result.out.append(chunk, static_cast<size_t>(n));
    }
    SetStatus(result, wait_status);

    struct termios after;
    tcgetattr(slave, &after);
    result.mode_restored =
        (after.c_lflag & ICANON) && (after.c_lflag & ECHO) && (after.c_lflag & ISIG);
    after.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    after.c_cc[VMIN] = 0;
    after.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &after);
    char rest[256];
    ssize_t n = read(slave, rest, sizeof rest);
    if (n > 0) result.left_unread.assign(rest, static_cast<size_t>(n));
    close(slave);
    close(master);
    return result;
}

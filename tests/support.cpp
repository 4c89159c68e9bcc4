#include "support.h"

#include <cerrno>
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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

const char kBanner[] = "\r\n*** DOOM1 to DOOM2 pwad converter v1.01 - the lumport project ***\r\n\n";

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

void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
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
    std::vector<std::string> words = WrapperWords();
    words.push_back(LUMPORT_BIN);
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

bool PermissionsCanApply() {
    pid_t pid = fork();
    if (pid == 0) _exit(DropPermissionOverride() ? 0 : 1);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

RunResult RunTool(const std::string& cwd, const std::vector<std::string>& args, const Bytes& input,
                  Access access) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        ExecTool(cwd, args, access);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    // The tool reads at most one byte, so a short input fits the pipe.
    if (!input.empty() && write(in_pipe[1], input.data(), input.size()) < 0) ADD_FAILURE();
    close(in_pipe[1]);
    RunResult result;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(out_pipe[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(chunk, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    SetStatus(result, wait_status);
    return result;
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
    result.mode_restored = (after.c_lflag & ICANON) && (after.c_lflag & ECHO) && (after.c_lflag & ISIG);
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

Bytes Le16(int v) {
    Bytes b(2, '\0');
    b[0] = static_cast<char>(v & 0xff);
    b[1] = static_cast<char>((v >> 8) & 0xff);
    return b;
}

Bytes Le32(int64_t v) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
}

Bytes Name8(const Bytes& name) {
    Bytes b = name.substr(0, 8);
    b.resize(8, '\0');
    return b;
}

Bytes SideDefRecord(const Bytes& tex1, const Bytes& tex2, const Bytes& tex3, int sector) {
    return Le16(16) + Le16(-8) + Name8(tex1) + Name8(tex2) + Name8(tex3) + Le16(sector);
}

Bytes SectorRecord(const Bytes& floort, const Bytes& ceilt, int light) {
    return Le16(0) + Le16(128) + Name8(floort) + Name8(ceilt) + Le16(light) + Le16(9) + Le16(3);
}

Bytes ThingRecord(int type, int x, int y) {
    return Le16(x) + Le16(y) + Le16(90) + Le16(type) + Le16(7);
}

Bytes BuildPwad(const std::vector<LumpSpec>& lumps) {
    Bytes data;
    Bytes dir;
    for (const LumpSpec& lump : lumps) {
        dir += Le32(static_cast<int64_t>(12 + data.size())) + Le32(static_cast<int64_t>(lump.data.size())) +
               Name8(lump.name);
        data += lump.data;
    }
    return "PWAD" + Le32(static_cast<int64_t>(lumps.size())) +
           Le32(static_cast<int64_t>(12 + data.size())) + data + dir;
}

namespace {
uint32_t U32At(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}
}  // namespace

size_t EntryNameOffset(const Bytes& wad, int n) {
    return U32At(wad, 8) + 16 * static_cast<size_t>(n) + 8;
}

size_t LumpOffset(const Bytes& wad, int n) {
    return U32At(wad, U32At(wad, 8) + 16 * static_cast<size_t>(n));
}

Bytes Patched(Bytes data, size_t offset, const Bytes& with) {
    data.replace(offset, with.size(), with);
    return data;
}

std::string Progress(const char* from, const char* to) {
    char line[64];
    std::snprintf(line, sizeof line, "\rconverting...   %8s --> %-8s", from, to);
    return line;
}

std::string DirLine(const char* from, const char* to) {
    char line[64];
    std::snprintf(line, sizeof line, "converting...   %8s --> %-8s\r\n", from, to);
    return line;
}

#include "support.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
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

[[noreturn]] void ExecTool(const std::string& cwd, const std::vector<std::string>& args) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(LUMPORT_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(LUMPORT_BIN, argv.data());
    _exit(127);
}

int StatusOf(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

}  // namespace

RunResult RunTool(const std::string& cwd, const std::vector<std::string>& args, const Bytes& input) {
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
        ExecTool(cwd, args);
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
    result.status = StatusOf(wait_status);
    return result;
}

PtyResult RunToolOnPty(const std::string& cwd, const std::vector<std::string>& args,
                       const Bytes& keys) {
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
                if (write(master, keys.data(), keys.size()) < 0) ADD_FAILURE();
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
    result.status = StatusOf(wait_status);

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

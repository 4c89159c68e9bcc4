#include "driver_platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#include <termios.h>
#include <unistd.h>

namespace {

struct termios g_saved_mode;
volatile std::sig_atomic_t g_mode_changed = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// A signal while the key is awaited must not leave the shell in raw mode.
extern "C" void RestoreAndReraise(int sig) {
    if (g_mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int ReadByte() {
    unsigned char c = 0;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

// Reads whatever else the key sent (the tail of an escape sequence or of a
// multi-byte character), waiting at most a tenth of a second for each byte.
void DrainPending(struct termios mode) {
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return;
    unsigned char scratch[64];
    while (read(STDIN_FILENO, scratch, sizeof scratch) > 0) {
    }
}

}  // namespace

int ReadKeystroke() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return ReadByte();

    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[std::size(kEndSignals)];
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &action, &previous[i]);

    struct termios raw = g_saved_mode;
    // ISIG off as well: Ctrl-C is a refusing key here, not a kill that would
    // leave the terminal raw.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    int key = -1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        g_mode_changed = 1;
        key = ReadByte();
        if (key == 0x1b || key >= 0x80) DrainPending(raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        g_mode_changed = 0;
    } else {
        key = ReadByte();
    }

    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &previous[i], nullptr);
    return key;
}

bool PathExists(const char* path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool SameFile(const char* a, const char* b) {
    std::error_code ec;
    bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

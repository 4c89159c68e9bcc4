/*
 * Handles the files, descriptors and captured output that a fuzz run is checked with. The scratch
 * directory is made on first request, and its path is kept in one global until exit. Begin and End
 * must be paired, since End restores the stream and frees the buffer that Begin set up.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string g_scratch;

void RemoveScratch() {
    std::error_code ec;
    if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ec);
}

}  // namespace

const std::string& ScratchDir() {
    if (g_scratch.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumport-fuzz-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        // mkdtemp overwrites the X's in place, so it needs a writable, NUL-ended copy.
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) Fail("cannot make a scratch directory", pattern);
        g_scratch = buf.data();
        std::atexit(RemoveScratch);
    }
    return g_scratch;
}

void WriteWhole(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, because buffered bytes may only fail to reach the disk there.
    if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        Fail("cannot write", path);
}

std::string ReadWhole(const std::string& path, bool* exists) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    *exists = f != nullptr;
    if (!f) return bytes;
    char chunk[8192];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

void CapturedStdout::Begin() {
    std::fflush(stdout);
    saved_ = stdout;
    memory_ = open_memstream(&buffer_, &length_);
    if (!memory_) Fail("open_memstream");
    stdout = memory_;
}

std::string CapturedStdout::End() {
    stdout = saved_;
    // Closing comes first: open_memstream brings buffer_ and length_ up to date only on a flush or
    // close.
    std::fclose(memory_);
    std::string text(buffer_, length_);
    std::free(buffer_);
    buffer_ = nullptr;
    length_ = 0;
    return text;
}

int LowestFreeFd() {
    // POSIX open returns the lowest unused descriptor, so opening and closing one reveals it.
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) Fail("cannot open /dev/null");
    close(fd);
    return fd;
}

bool TempFileLeftIn(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().filename().string().find(".lumport-") != std::string::npos) return true;
    return false;
}

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n%s\n", what, detail.c_str());
    // abort skips atexit handlers, so RemoveScratch does not run.
    std::abort();
}

// Test helpers that start the tool on Windows: CreateProcessW with pipes for
// standard input and output. The pseudo-terminal and the permission helpers
// of support.h are POSIX's own and have no counterpart here.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"

// The process id keeps test programs running side by side apart, and the counter keeps the folders
// within one program apart.
TempDir::TempDir() {
    static int made = 0;
    for (;;) {
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("lumport-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(++made));
        std::error_code ec;
        // For a folder that already exists this returns false without setting ec, and the loop
        // goes on to the next number: with -1 left over from an earlier process of the same id, -2
        // is tried.
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p.generic_string();
            return;
        }
        // A real error would come back for each number, so without this the loop would never end.
        if (ec) std::abort();
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests mark files read-only; clear that so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    // Runs even if the walk above stopped early; errors land in ec instead of being thrown out of
    // the destructor.
    std::filesystem::remove_all(path_, ec);
}

namespace {

std::wstring Wide(const std::string& s) {
    // The length -1 makes the count include the terminating null: "ab" gives 3, and the resize
    // below cuts it back to 2. On failure n is 0 and the one-character string shrinks to an empty
    // one.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}

// One argument quoted as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are held back until the next
        // character is known: one before a quote becomes three, one before a letter stays one.
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // Doubled because the closing quote follows: otherwise an argument ending in a backslash would
    // escape it.
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

}  // namespace

RunResult RunTool(const std::string& cwd, const std::vector<std::string>& args, const Bytes& input,
                  Access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) ||
        !CreatePipe(&out_read, &out_write, &inherit, 0))
        std::abort();
    // The tool must not inherit our ends: holding a copy of in_write itself, it would never see
    // the end of its input.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);

    std::wstring exe = Wide(LUMPORT_EXE);
    std::wstring line = Quoted(exe);
    for (const std::string& a : args) line += L" " + Quoted(Wide(a));
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in_read;
    start.hStdOutput = out_write;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION proc{};
    std::wstring dir = Wide(cwd);
    RunResult result;
    // CreateProcessW may write to the command line, hence the modifiable buffer.
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                        &start, &proc)) {
        ADD_FAILURE() << "cannot start " << LUMPORT_EXE << ": error " << GetLastError();
        for (HANDLE h : {in_read, in_write, out_read, out_write}) CloseHandle(h);
        return result;
    }
    CloseHandle(in_read);
    // While a write end stays open here, the read loop below cannot see the end of the output.
    CloseHandle(out_write);
    // The tool reads at most one byte, so a short input fits the pipe.
    DWORD written = 0;
    if (!input.empty() &&
        !WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr))
        ADD_FAILURE();
    CloseHandle(in_write);
    char chunk[65536];
    DWORD got = 0;
    // Read to the end before waiting for the process: a tool blocked on a full pipe would never
    // exit.
    while (ReadFile(out_read, chunk, sizeof chunk, &got, nullptr) && got > 0)
        result.out.append(chunk, got);
    CloseHandle(out_read);
    WaitForSingleObject(proc.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(proc.hProcess, &code);
    result.status = static_cast<int>(code);
    CloseHandle(proc.hProcess);
    CloseHandle(proc.hThread);
    return result;
}

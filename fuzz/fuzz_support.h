#pragma once
// What both fuzz targets share: a private scratch directory, files written
// and read whole, standard output caught in memory, and a check that a run
// left no file open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A directory of this process's own under $TMPDIR (or /tmp), removed at exit.
const std::string& ScratchDir();

void WriteWhole(const std::string& path, const uint8_t* data, std::size_t size);
// The file's bytes; *exists is false when it cannot be opened.
std::string ReadWhole(const std::string& path, bool* exists);

// Sends standard output into memory between Begin and End; End returns what
// was printed.
class CapturedStdout {
  public:
    void Begin();
    std::string End();

  private:
    std::FILE* saved_ = nullptr;
    std::FILE* memory_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t length_ = 0;
};

// The lowest free file descriptor; the same before and after a run means the
// run closed every file it opened.
int LowestFreeFd();

// True when dir holds a temporary file of the tool's (".NAME.lumport-XXXXXX"):
// a run that has ended must have removed or renamed it.
bool TempFileLeftIn(const std::string& dir);

// Ends the process with a message on stderr; libFuzzer reports the input.
[[noreturn]] void Fail(const char* what, const std::string& detail = "");

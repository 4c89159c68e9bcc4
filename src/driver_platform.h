#pragma once
// The only place that talks to the terminal and asks the file system about
// paths; everything above it decides, this only does.

// Reads one keystroke without waiting for Enter, with the terminal's own echo
// off; the caller echoes. An escape sequence or a multi-byte character counts
// as one key: its first byte is returned and the rest drained, so nothing
// leaks into the shell afterwards. The terminal's mode is restored on every
// path, also when a signal ends the process while it waits. When standard
// input is not a terminal, one byte is read. Returns -1 at end of input.
int ReadKeystroke();

// True when a file system entry of that name exists (of any kind).
bool PathExists(const char* path);

// True when both names reach the same existing file (links, other spellings).
bool SameFile(const char* a, const char* b);

#pragma once
// The only place that talks to the terminal and makes file-system calls
// (paths, copies, reads and writes at an offset); everything above it
// decides, this only does.
#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// Reads n bytes at offset of the file behind stream, and writes n bytes there:
// one system call for a whole block of records instead of stdio's seeks, which
// drop its buffer on every in-place edit. Only for a stream whose buffer holds
// nothing and is not read through stdio afterwards. True when all n bytes were
// transferred.
bool ReadAt(std::FILE* stream, void* buf, std::size_t n, int64_t offset);
bool WriteAt(std::FILE* stream, const void* buf, std::size_t n, int64_t offset);

// Copies the rest of in, from its stream position to its end, onto out at
// out's stream position, and adds the bytes copied to *copied. out's buffer
// must hold nothing, and neither stream is read or written through stdio
// afterwards. Between regular files the kernel copies (copy_file_range), so
// no byte passes through this process. Returns 0 when done, 1 when reading
// failed, 2 when writing failed, and -1, having copied nothing, when either
// is no regular file: the caller then copies through stdio.
int CopyFileRest(std::FILE* in, std::FILE* out, int64_t* copied);

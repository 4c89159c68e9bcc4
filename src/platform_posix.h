#pragma once
// What the two POSIX platform files share (platform_posix.cpp for files and
// the terminal, platform_posix_output.cpp for names and the output). For
// them only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform.h"

inline int Fd(const DiskFile* file) { return static_cast<int>(file->handle); }

// Room for every signal EndSignals gives.
constexpr std::size_t kMaxEndSignals = 80;

// Puts into out the signals whose default action ends the process and that
// a handler can catch: the usual ones, the faults, SIGALRM, SIGUSR1/2,
// SIGXCPU, SIGVTALRM, SIGPROF, the real-time ones... (not SIGXFSZ, which the
// output ignores so that a write past the file-size limit fails with its
// cause); returns how many.
std::size_t EndSignals(int (&out)[kMaxEndSignals]);

// The directory part of a name ("." for none) and the name in it.
std::string DirOf(const std::string& path);
std::string BaseOf(const std::string& path);

// The name path's symbolic links lead to, hop by hop, into *out; a link that
// leads nowhere included, as a file written through it is made there. False,
// with errno set, when the links cannot be followed (a loop, an unreadable
// link).
bool FollowLinks(const char* path, std::string* out);

// Closes the file a clone was made of, kept open for ReadClonedAt, before
// the clone is named or given up.
void ForgetCloneSource();

// The stretches written apart so far in the clone CopyWholeFile made (a
// write that touched no page written before starts one), or -1 when there
// is no clone.
int64_t CloneStretches();

// On btrfs, when the output's edits leave less than an eighth of the
// metadata space unreserved, starts the writeback of enough of them (fd:
// the output's) before it takes its name.
void StartWriteback(int fd);

// Forgets where LumpEdited found the edits, once the output is finished or
// given up.
void ForgetEditMarks();

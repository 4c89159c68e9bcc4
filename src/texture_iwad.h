#pragma once
// The IWAD -t names, opened and judged before the output is created or
// truncated: a wrong -t is then a refusal like any other, and the IWAD,
// which -t only ever reads, can never be the file the run writes.
#include "platform.h"

// Opens iwad into *file and makes sure it is a DOOM 2 IWAD that is neither
// the input nor the output (by name or as the same file). Returns 0 with
// *file open, or 1 after printing one line of why, with nothing left open.
int OpenIwad(const char* iwad, const char* input, const char* output, DiskFile* file);

// 1 after printing that iwad is the output file when the output's name
// reaches the open IWAD file by a spelling the names alone do not show
// (/dev/fd/N, /proc/self/fd/N); else 0.
int RefuseIwadAsOutput(const char* iwad, const DiskFile* file, const char* output);

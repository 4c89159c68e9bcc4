#pragma once
// The IWAD -t names, opened and judged before the output is created or
// truncated: a wrong -t is then a refusal like any other, and the IWAD,
// which -t only ever reads, can never be the file the run writes.
#include <string>

#include "platform.h"

// Opens the IWAD name into *file as a regular file (a FIFO does not hang
// the run). Returns 0, or 1 after printing why not.
int OpenIwadFile(const char* name, DiskFile* file);

// Opens iwad into *file and makes sure it is a DOOM 2 IWAD that is neither
// the input nor the output (by name or as the same file). Returns 0 with
// *file open, or 1 after printing one line of why, with nothing left open.
int OpenIwad(const char* iwad, const char* input, const char* output, DiskFile* file);

// The IWAD a -t name stands for, found as Chocolate Doom finds it: the name
// as typed when something of that name exists, with its file name in a
// letter case the engines try (see ExistsInEngineCase); else, for a bare
// file name, the first folder of ForEachIwadFolder that holds it so, or
// that is itself a path to a file of that name. The name found is put in
// *found. Returns the name to open: iwad itself when nothing was found, so
// that the error names it as typed.
const char* FindIwad(const char* iwad, std::string* found);

// 1 after printing that iwad is the output file when the output's name
// reaches the open IWAD file by a spelling the names alone do not show
// (/dev/fd/N, /proc/self/fd/N); else 0.
int RefuseIwadAsOutput(const char* iwad, const DiskFile* file, const char* output);

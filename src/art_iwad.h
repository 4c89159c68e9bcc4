#pragma once
// The IWAD -a names: DOOM 1's, whose art and music the output may carry.
// Opened and judged before the output is created or truncated, like -t's,
// and only ever read.
#include "platform.h"

// Opens art into *file and makes sure it is a DOOM 1 IWAD (an IWAD with
// E1M1 and no MAP01) that is neither the input nor the output. Returns 0
// with *file open, or 1 after printing one line of why, with nothing open.
int OpenArtIwad(const char* art, const char* input, const char* output, DiskFile* file);

#pragma once
// What the two Windows platform files share (platform_win.cpp for files and
// the console, platform_win_output.cpp for names and the output). For them
// only; after <windows.h>.
#include <vector>

#include "platform.h"
#include "platform_system.h"

inline HANDLE Handle(const DiskFile* file) { return reinterpret_cast<HANDLE>(file->handle); }

// A name as typed, in UTF-16. Text that is no valid UTF-8 came from a system
// that ignores the manifest's code page (before Windows 10 1903), and is then
// in the ANSI code page. Empty on failure.
std::vector<wchar_t> WideName(const char* path);

// False, with the failure noted as call's, when ok is.
bool Noted(BOOL ok, FileCall call);

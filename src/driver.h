#pragma once
// The conversion run: command line, checks, the question, copy and walk.

// Removes every "-s" and "-u" (any case), and every "-t" (any case) with the
// file name after it, from argv, moving later arguments down, and returns
// the new argument count; 0 when a "-t" has no file name after it. Sets
// *shotguns when a "-s" was seen, *umapinfo when a "-u" was, and *iwad to the
// last "-t"'s file name.
int ScanSwitches(int argc, char** argv, bool* shotguns, const char** iwad, bool* umapinfo);

// True when the key answering the overwrite question allows it.
bool AllowsOverwrite(int key);

// Runs one conversion and returns the process exit status.
int RunLumport(int argc, char** argv);

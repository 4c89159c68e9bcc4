#pragma once
// The conversion run: command line, checks, the question, copy and walk.

// Removes every "-s" and "-u" (any case), and every "-t" and "-a" (any case)
// with the file name after it, from argv, moving later arguments down, and
// returns the new argument count; 0 when a "-t" or "-a" has no file name
// after it. Sets *shotguns when a "-s" was seen, *umapinfo when a "-u" was,
// *iwad to the last "-t"'s file name and *art to the last "-a"'s.
int ScanSwitches(int argc, char** argv, bool* shotguns, const char** iwad, bool* umapinfo,
                 const char** art);

// True when the key answering the overwrite question allows it.
bool AllowsOverwrite(int key);

// Runs one conversion and returns the process exit status.
int RunLumport(int argc, char** argv);

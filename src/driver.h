#pragma once
// The conversion run: command line, checks, the question, copy and walk.

// Removes every "-s" (any case) from argv, moving later arguments down, and
// returns the new argument count. Sets *shotguns when one was seen.
int ScanSwitches(int argc, char** argv, bool* shotguns);

// True when the key answering the overwrite question allows it.
bool AllowsOverwrite(int key);

// Runs one conversion and returns the process exit status.
int RunLumport(int argc, char** argv);

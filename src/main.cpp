/*
 * Passes the command line to RunLumport and returns its result as the exit status.
 */
#include "driver.h"

int main(int argc, char** argv) { return RunLumport(argc, argv); }

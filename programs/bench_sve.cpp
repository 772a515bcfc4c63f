/*
 * Passes kSveKernel to the shared bench_main and returns its exit code.
 */
#include "run/session/bench_main.h"

int main(int argc, char** argv) { return bench_main(argc, argv, kSveKernel); }

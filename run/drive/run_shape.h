#pragma once

// The standard worker count (per view or per run, as the program's design has them), and
// passes over the eight views per run.
inline constexpr int kWorkerCount = 16;
// The most workers a view or a run may have (--workers).
inline constexpr int kMaxWorkers = 1024;
inline constexpr int kPassCount = 5;

// The window's title, which the display is opened with.
inline constexpr char kWindowTitle[] = "QTX Benchmark";

#pragma once

// Workers per view and passes over the eight views per run.
inline constexpr int kWorkerCount = 16;
// The most workers a view may have (--workers).
inline constexpr int kMaxWorkers = 1024;
inline constexpr int kPassCount = 5;

// The window's title, which the display is opened with.
inline constexpr char kWindowTitle[] = "QTX Benchmark";

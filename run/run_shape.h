#pragma once

// Workers per view and passes over the eight views per run.
inline constexpr int kWorkerCount = 16;
inline constexpr int kPassCount = 5;

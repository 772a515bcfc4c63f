#pragma once

// The stability run's thread routine over run_state (its `stability` part beside the view's):
// renders row worker_index, then claimed rows, like the standard worker, and checks each row's
// count against the table as soon as the kernel returns it (one compare per row, outside the
// kernel). Stops claiming rows once a stop signal came or, with --stop-on-error, a miscount was
// seen.
void stability_worker(int worker_index);

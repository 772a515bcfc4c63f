#pragma once

// Opens /dev/null on each of file descriptors 0, 1 and 2 that is closed. Call it first thing:
// otherwise the next file or socket opened takes the lowest free number, and what the program
// writes to stdout or stderr goes into it (the X connection, say).
void open_closed_standard_streams();

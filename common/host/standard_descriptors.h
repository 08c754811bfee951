#pragma once
// Descriptors 0, 1 and 2 are the standard input, output and error whatever a caller
// closed: a program started with `>&-` would otherwise hand the first descriptor it
// opens (the signal self-pipe, a record file) the place of standard output, and the
// report would then be written into that.

/// Opens each of the descriptors 0-2 that is closed on /dev/null (reads give the end
/// of the data, writes are thrown away). Call it first thing in main, before anything
/// opens a descriptor.
void open_missing_standard_descriptors();

#pragma once
// The last close of a file that has lost its last name frees the file: the kernel drops
// its cached pages and gives back its blocks inside that close, which for a data file of
// many megabytes takes milliseconds. A descriptor handed over here is closed by a
// short-lived process of its own, on another CPU, while the program goes on.

/// Closes `fd` in this process at once and leaves its last close to a detached process,
/// which holds no other descriptor of this program (not the terminal, not the
/// installation lock), takes no signal, closes `fd` and ends. When this returns, no
/// process of it is left for the program to reap, and none will come to it later.
/// Where a detached process cannot be had (fork fails, or this process adopts orphans,
/// so that the closer would come back to it as a zombie), `fd` is simply closed here.
/// Nothing is reported: the descriptor is closed either way. A negative `fd` is ignored.
void close_in_detached_process(int fd);

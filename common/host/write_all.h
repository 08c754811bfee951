#pragma once
// The one loop that hands bytes to a descriptor until every one of them is written.

#include <functional>
#include <string_view>

/// Writes all of `bytes` to `fd`, again after a signal (EINTR). When `fd` does not block
/// and takes nothing more for now (EAGAIN), `wait_writable` is asked: true to try again,
/// false to give up with EAGAIN; without it the loop gives up at once. Returns 0, or the
/// errno of the write that failed; a write that stores nothing is the disk filling up
/// (ENOSPC).
int write_all(int fd, std::string_view bytes, const std::function<bool()>& wait_writable = {});

#pragma once
// One run at a time on an installation. Two runs on one installation would share its
// temporary files and the rewrites of its data files, so the second run stops at once.
// The lock is the kernel's (an open-file-description lock on a file of the temporary
// folder), so an exit, a crash, a kill or the start of the next program gives it up:
// there is never a stale lock to clean away.

#include <string_view>

#include "common/install.h"

/// The lock file in the temporary folder: created when missing, never deleted. It holds
/// no data; only the kernel's lock on it counts.
inline constexpr std::string_view kLockFileName = "install.lck";

/// Takes the installation's lock: an exclusive byte-range lock over the whole lock file
/// (byte-range rather than flock, so that it also holds between the machines of an NFS
/// share), kept until the process ends or starts another program (exec closes it). It
/// never waits: a lock that another run holds fails at once with "Permission denied".
/// Where the lock cannot be had at all (the file system has no locks, or the lock file
/// cannot be opened for writing, as in a read-only installation) the run goes on
/// unlocked, as the suite always has. A process holds one installation's lock at a
/// time: taking one gives up the one taken before, as a new run in the process would.
void lock_installation(const Installation& installation);

#pragma once
// One run at a time on an installation. Two runs on one installation would share its
// temporary files and the rewrites of its data files, so the second run stops at once.
// The lock is the kernel's (a lock on a file of the temporary folder), so an exit, a
// crash, a kill or the start of the next program gives it up: there is never a stale
// lock to clean away.

#include <string_view>

#include "common/install/install.h"

/// The lock file in the temporary folder: created when missing (readable and writable
/// by everyone, whatever the umask, so that every operator may lock it), never deleted.
/// It holds no data; only the kernel's lock on it counts.
inline constexpr std::string_view kLockFileName = "install.lck";

/// Takes the installation's lock, kept until the process ends or starts another program
/// (exec closes it). It never waits: a lock that another run holds fails at once with
/// "Permission denied". Two kernel locks are taken on the whole file: flock, which an
/// operator may take on a lock file that only root may write; and, where the file may
/// be written, an open-file-description lock, which also holds between the machines of
/// an NFS share and is the one that earlier versions took.
///
/// The run goes on unlocked only where it can break nothing: the file system has no
/// locks (ENOLCK, EOPNOTSUPP), or the installation is read-only (EROFS), or there is no
/// temporary folder for the lock file or any work file (the run's first file meets that
/// failure where it always has). A link in the lock file's place is removed and a file
/// of the run's own made there, never followed. Every other lock file that cannot be
/// locked (not to be opened, a folder, a FIFO, a link that may not be removed, a file
/// that nobody may write) stops the run with the fatal report before the run touches
/// anything; its host path is noted for the administrator. A process holds one installation's lock at a time: taking
/// one gives up the one taken before, as a new run in the process would.
void lock_installation(const Installation& installation);

/// Stops the run with "Permission denied" when the lock file that it holds is no longer
/// the one at its path (removed, renamed or replaced): a second run may then hold a lock
/// of its own on the new file. Called before a data file or a program is replaced, so
/// that such a run changes nothing more. Nothing to check while no lock is held.
void confirm_installation_lock();

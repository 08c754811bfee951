#pragma once
// The process group that a command line's interpreter leads. Everything the interpreter
// starts belongs to it, so that one signal reaches the whole command, and the command
// is over only when no process of it is left: a group whose leader has ended may still
// have members that write into the installation.

#include <sys/types.h>

#include <chrono>

class ProcessGroup {
 public:
  /// `leader`: a child of this process that has made itself the leader of a group of
  /// its own before it could start anything.
  explicit ProcessGroup(pid_t leader) : id_(leader) {}

  /// To every process of the group.
  void signal(int signal_number) const;
  /// Whether the leader has ended (it is reaped); never waits.
  bool leader_ended();
  /// Whether no process of the group is left; never waits. Members that ended as
  /// children of this process are reaped.
  bool ended();
  /// Sends `signal_number` to the group and waits until no process of it is left, at
  /// most `grace`; then every process left is killed (SIGKILL). Returns at the latest
  /// shortly after that, even when a process cannot die (blocked in the kernel).
  void end(int signal_number, std::chrono::milliseconds grace);
  /// The two halves of end: the signal (and SIGCONT, so that a stopped process acts on
  /// it), then the wait and the kill.
  void ask_to_end(int signal_number) const;
  void wait_or_kill(std::chrono::milliseconds grace);

 private:
  void reap();
  bool wait_ended(std::chrono::milliseconds limit);

  pid_t id_;
  bool leader_ended_ = false;
};

/// While it lives, processes of this program's commands whose parents end come to this
/// process instead of to init, which may never reap them (PID 1 of a container): their
/// ends are then noticed, and a command's group is seen to be empty as soon as it is.
class OrphansComeHere {
 public:
  OrphansComeHere();
  ~OrphansComeHere();
  OrphansComeHere(const OrphansComeHere&) = delete;
  OrphansComeHere& operator=(const OrphansComeHere&) = delete;

 private:
  int before_ = 0;
};

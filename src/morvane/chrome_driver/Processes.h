#pragma once
// The browser launch's process handling over /proc and POSIX: spawning with an argument vector,
// reading a process's name and command line, and ending a process by pid only after its command
// line shows the launch marker as one whole argument (a pid that was reused by another program
// is never signalled).
#include <optional>
#include <string>
#include <vector>

namespace morvane::processes {

// Starts argv[0] with these arguments (no shell), standard output and error appended to logFile
// (created 0600, emptied first), standard input from /dev/null, in a process group of its own so
// that a terminal's Ctrl+C does not reach it. Answers once its command line can be read. Throws
// std::runtime_error naming the program when it cannot be started.
long spawn(const std::vector<std::string>& argv, const std::string& logFile);

// The process's command line, one element per argument; empty when it is gone (or a zombie).
std::vector<std::string> cmdline(long pid);
// The process's name as the kernel reports it (/proc/<pid>/comm); empty when it is gone.
std::string name(long pid);
// True while the process exists and has not ended; reaps it when it is our own ended child.
bool alive(long pid);
// True when one whole element of the process's command line equals marker.
bool has_marker(long pid, const std::string& marker);

// Sends sig to pid if its command line carries marker; then waits up to graceSec for it to end and
// sends SIGKILL (marker checked again) if it has not. Answers false when the process was not ours
// (gone already, or no marker), true when it was ended.
bool end(long pid, const std::string& marker, int sig, double graceSec);

// Waits up to seconds for the process to end; true when it did.
bool wait_gone(long pid, double seconds);

} // namespace morvane::processes

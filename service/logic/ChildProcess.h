// Runs a program with bounded time: its standard input is given, its
// standard output collected (up to a limit), its standard error inherited.
// No shell is involved: the arguments reach the program as they are.
#pragma once

#include <string>
#include <vector>

namespace vornik::posd {

struct ChildOutcome {
    enum class End { Exited, Signalled, TimedOut, OutputTooLarge, NotStarted };
    End end = End::NotStarted;
    int code = 0;            // exit status (Exited) or signal number (Signalled)
    std::string output;      // standard output as far as it was read
    std::string error;       // why it could not be started (NotStarted)
};

// Starts argv[0] (a path) with argv, writes input to its standard input and
// closes it, and reads its standard output until it ends. A program still
// running after timeoutMs, or writing more than outputLimit bytes, is killed.
ChildOutcome runChild(const std::vector<std::string>& argv, const std::string& input, int timeoutMs,
                      std::size_t outputLimit);

}  // namespace vornik::posd

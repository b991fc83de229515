// Runs an external command and collects what it prints.
//
// The command is searched on the executable path; its standard output and
// standard error go into one pipe, which is drained while the command runs
// (also without an output string, so a talkative command cannot block).
// Arguments are passed as they are: no shell sees them.
//
// Result: the command's exit code; 72 when it cannot be executed (the child
// exits with 72); -1 when the pipe or the process cannot be created here.
#pragma once

#include <string>
#include <vector>

int ExecuteCommand(const std::string& command, const std::vector<std::string>& arguments,
                   std::string* output = nullptr);

// The same, with `arguments` split into words at runs of white space (no quoting).
int ExecuteCommand(const std::string& command, const std::string& arguments, std::string* output = nullptr);

#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ToolRun {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string out;
  std::string err;
};

struct RunOptions {
  // Runs in the child just before exec (resource limits, signal state).
  std::function<void()> inChild;
};

// Runs the addcursor binary with the given arguments in folder and waits.
ToolRun runTool(const std::filesystem::path& folder, const std::vector<std::string>& args,
                const RunOptions& options = {});

// The six fields of an ordinary plain entry, for tests that need any.
std::vector<std::string> plainArgs(const std::string& name = "Arrow");

#include "support/run_tool.h"

ToolRun runTool(const std::filesystem::path& folder, const std::vector<std::string>& args,
                const RunOptions& options) {
  return ToolProcess(folder, args, options).wait();
}

std::vector<std::string> plainArgs(const std::string& name) {
  return {name, "1", "C:\\Cursors\\arrow.cur", "arrow.png", "32", "preview"};
}

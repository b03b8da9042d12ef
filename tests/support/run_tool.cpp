/*
 * Entry points built on ToolProcess: a run waited to its end, and argument lists that run the tool
 * through bash or strace.
 */
#include "support/run_tool.h"

ToolRun runTool(const std::filesystem::path& folder, const std::vector<std::string>& args,
                const RunOptions& options) {
  return ToolProcess(folder, args, options).wait();
}

std::vector<std::string> plainArgs(const std::string& name) {
  return {name, "1", "C:\\Cursors\\arrow.cur", "arrow.png", "32", "preview"};
}

std::vector<std::string> intoReaderThatLeaves(const std::vector<std::string>& fields) {
  std::vector<std::string> args = {
      "-c", "\"$0\" \"$@\" | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}", ADDCURSOR_EXE};
  args.insert(args.end(), fields.begin(), fields.end());
  return args;
}

std::vector<std::string> underStrace(std::vector<std::string> straceOptions,
                                     const std::vector<std::string>& fields) {
  straceOptions.insert(straceOptions.begin(), {"-E", "ASAN_OPTIONS=detect_leaks=0"});
  straceOptions.push_back(ADDCURSOR_EXE);
  straceOptions.insert(straceOptions.end(), fields.begin(), fields.end());
  return straceOptions;
}

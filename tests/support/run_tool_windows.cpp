#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/run_tool.h"

namespace {

// Quotes one argument so that the C runtime's parser gives it back as is.
std::string quoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += arg[i];
  }
  return out + "\"";
}

// Under Wine the build's Unix path reaches us as is; drive Z: maps the root.
std::string windowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
  }
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The arguments are given as UTF-8; a three-byte encoded surrogate stands
// for an unpaired UTF-16 surrogate, which only a UTF-16 command line can
// carry. Written here rather than taken from the tool, which it tests.
std::wstring commandLineText(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (value >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(value);
    }
  }
  return out;
}

void readAll(HANDLE pipe, std::string* into) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    into->append(buffer, got);
  }
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

Pipe inheritablePipe() {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &attributes, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  SetHandleInformation(pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

}  // namespace

struct ToolProcess::Child {
  HANDLE process = nullptr;
  DWORD id = 0;
  HANDLE outPipe = nullptr;  // null when the reader has gone
  HANDLE errPipe = nullptr;
};

ToolProcess::ToolProcess(const std::filesystem::path& folder, const std::vector<std::string>& args,
                         const RunOptions& options) {
  const std::string program =
      windowsPath(options.program.empty() ? ADDCURSOR_EXE : options.program);
  std::string commandLine = quoteArgument(program);
  for (const std::string& arg : args) {
    commandLine += ' ';
    commandLine += quoteArgument(arg);
  }
  const Pipe out = inheritablePipe();
  const Pipe err = inheritablePipe();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION info{};
  std::wstring wideCommandLine = commandLineText(commandLine);
  // Wine, loaded by the other lane's builds, now and then fails to start a
  // process at once; a start is no part of what the tests check, so it is
  // tried again before the test is failed.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(nullptr, wideCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.wstring().c_str(), &startup, &info)) {
      break;
    }
    if (attempt == 5) {
      throw std::runtime_error("CreateProcess failed (error " + std::to_string(GetLastError()) +
                               ") for " + commandLine);
    }
    Sleep(200);
  }
  CloseHandle(info.hThread);
  CloseHandle(out.write);
  CloseHandle(err.write);
  child_ = std::make_unique<Child>();
  child_->process = info.hProcess;
  child_->id = info.dwProcessId;
  if (options.outputReaderGone) {
    CloseHandle(out.read);
  } else {
    child_->outPipe = out.read;
  }
  child_->errPipe = err.read;
}

ToolProcess::~ToolProcess() {
  if (!waited_) {
    sendSignal(9);
    wait();
  }
}

pid_t ToolProcess::pid() const {
  return static_cast<pid_t>(child_->id);
}

void ToolProcess::sendSignal(int) const {
  TerminateProcess(child_->process, 1);
}

ToolRun ToolProcess::wait() {
  ToolRun run;
  const HANDLE out = child_->outPipe;
  const HANDLE err = child_->errPipe;
  std::thread errReader(readAll, err, &run.err);
  readAll(out, &run.out);
  errReader.join();
  CloseHandle(out);
  CloseHandle(err);
  WaitForSingleObject(child_->process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child_->process, &code);
  CloseHandle(child_->process);
  waited_ = true;
  run.exitStatus = static_cast<int>(code);
  return run;
}

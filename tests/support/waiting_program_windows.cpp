// Another program that wants the page while a run of the tool works on it,
// and waits for it as real programs do: what the system refuses it for the
// moment, it tries again until it works. It starts before the run and acts
// once the run's scratch file appears, so it is already trying when the
// run lets the page go, if the run ever does.
//
//   waiting_program MODE [TEXT]      in the page's folder, cursor.hta
//
//   append        opens the page with no sharing and appends TEXT
//   save          writes TEXT to a file of its own and moves that over the
//                 page with MoveFileExW, as an editor saves
//   delete        opens the page for deletion and deletes it through its
//                 own handle
//   read-only     opens the page with no sharing and makes it read-only
//                 through its own handle
//   append-lines  from the start, appends "line N\r\n" (N from 0), each
//                 through an open with no sharing that it closes again,
//                 until a file named "stop" appears; then prints how many
//   read-tries    from the start, opens the page with the C runtime's
//                 _wfopen (which does not share deletion) and closes it
//                 again, a millisecond apart, until "stop" appears; then
//                 prints how many opens were refused and the longest time
//                 they stayed refused
//
// Exits 0 once it has acted, 2 when it could not within a minute.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
const auto kDeadline = Clock::now() + std::chrono::minutes(1);
const wchar_t kPage[] = L"cursor.hta";

bool exists(const wchar_t* pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Tries until it works, as a program that waits for a file does, with no
// pause between the tries: it acts in the first moment the system lets it.
bool untilItWorks(const std::function<bool()>& attempt) {
  while (Clock::now() < kDeadline) {
    if (attempt()) return true;
  }
  return false;
}

HANDLE openUnshared(DWORD access) {
  return CreateFileW(kPage, access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool appendThrough(HANDLE file, const std::string& text) {
  DWORD written = 0;
  const bool wrote =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  return CloseHandle(file) && wrote;
}

bool append(const std::string& text) {
  HANDLE file = INVALID_HANDLE_VALUE;
  return untilItWorks([&] {
           file = openUnshared(FILE_APPEND_DATA | SYNCHRONIZE);
           return file != INVALID_HANDLE_VALUE;
         }) &&
         appendThrough(file, text);
}

bool save(const std::string& text) {
  const HANDLE file =
      CreateFileW(L"saved.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || !appendThrough(file, text)) return false;
  return untilItWorks([] { return MoveFileExW(L"saved.tmp", kPage, MOVEFILE_REPLACE_EXISTING); });
}

bool remove() {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!untilItWorks([&] {
        file = CreateFileW(kPage, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
        return file != INVALID_HANDLE_VALUE;
      })) {
    return false;
  }
  FILE_DISPOSITION_INFO dispose{TRUE};
  const bool marked =
      SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose) != 0;
  return CloseHandle(file) && marked;
}

bool makeReadOnly() {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!untilItWorks([&] {
        file = openUnshared(GENERIC_READ | FILE_WRITE_ATTRIBUTES);
        return file != INVALID_HANDLE_VALUE;
      })) {
    return false;
  }
  FILE_BASIC_INFO basic{};
  bool set = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
  basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  set = set && SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
  return CloseHandle(file) && set;
}

bool appendLines() {
  int lines = 0;
  while (!exists(L"stop")) {
    if (!append("line " + std::to_string(lines) + "\r\n")) return false;
    ++lines;
    Sleep(1);
  }
  std::printf("%d\n", lines);
  return true;
}

bool tryReading() {
  long tries = 0;
  long refused = 0;
  Clock::duration longest{};
  Clock::time_point refusedSince{};
  bool refusing = false;
  while (!exists(L"stop")) {
    ++tries;
    const Clock::time_point now = Clock::now();
    if (std::FILE* page = _wfopen(kPage, L"rb")) {
      std::fclose(page);
      if (refusing && now - refusedSince > longest) longest = now - refusedSince;
      refusing = false;
    } else {
      ++refused;
      if (!refusing) refusedSince = now;
      refusing = true;
    }
    Sleep(1);
  }
  if (refusing && Clock::now() - refusedSince > longest) longest = Clock::now() - refusedSince;
  std::printf("%ld tries, %ld refused, refused for %.1f ms at the longest\n", tries, refused,
              std::chrono::duration<double, std::milli>(longest).count());
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  const std::wstring wideText = argc > 2 ? argv[2] : L"";
  const std::string text(wideText.begin(), wideText.end());  // ASCII
  if (mode == L"append-lines") return appendLines() ? 0 : 2;
  if (mode == L"read-tries") return tryReading() ? 0 : 2;
  if (!untilItWorks([] { return exists(L".cursor.hta.addcursor-*"); })) return 2;
  bool acted = false;
  if (mode == L"append") acted = append(text);
  if (mode == L"save") acted = save(text);
  if (mode == L"delete") acted = remove();
  if (mode == L"read-only") acted = makeReadOnly();
  return acted ? 0 : 2;
}

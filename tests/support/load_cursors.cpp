// Loads cursor files the ways Windows does and checks what it made of them:
//   load_cursors.exe FILE HOTSPOT_X HOTSPOT_Y SIZE FRAMES tip|centre [FILE ...]
// Each FILE must load through LoadImageW(IMAGE_CURSOR, LR_LOADFROMFILE) and
// LoadCursorFromFileW as a cursor of SIZE pixels whose hotspot is at
// (HOTSPOT_X, HOTSPOT_Y), on an opaque pixel (tip) or in the middle of
// what the cursor shows (centre). An animated one (FRAMES above 1) must
// have exactly FRAMES frames, not all alike. Prints one line a file; exits
// 1 if any fails.
// Built by tests/cursor_files_test.sh with MinGW and run under Wine.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Expected {
  int hotspotX, hotspotY, size, frames;
  bool centre;
};

// The cursor's frame drawn over a background of one colour, as 32-bit
// pixels, top row first.
std::vector<DWORD> drawFrame(HCURSOR cursor, int size, UINT step, bool* drawn,
                             DWORD background = 0) {
  std::vector<DWORD> pixels(static_cast<size_t>(size) * size);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::fill_n(static_cast<DWORD*>(bits), pixels.size(), background);
  *drawn = DrawIconEx(dc, 0, 0, cursor, size, size, step, nullptr, DI_NORMAL) != FALSE;
  GdiFlush();
  std::memcpy(pixels.data(), bits, pixels.size() * sizeof(DWORD));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

std::string check(HCURSOR cursor, const Expected& expected) {
  ICONINFO icon{};
  if (!GetIconInfo(cursor, &icon)) return "GetIconInfo failed";
  BITMAP mask{};
  GetObjectW(icon.hbmMask, sizeof mask, &mask);
  if (icon.hbmColor) DeleteObject(icon.hbmColor);
  DeleteObject(icon.hbmMask);
  if (icon.fIcon) return "loaded as an icon, not a cursor";
  if (mask.bmWidth != expected.size) return "is " + std::to_string(mask.bmWidth) + " pixels wide";
  if (static_cast<int>(icon.xHotspot) != expected.hotspotX ||
      static_cast<int>(icon.yHotspot) != expected.hotspotY) {
    return "hotspot at (" + std::to_string(icon.xHotspot) + "," + std::to_string(icon.yHotspot) +
           ")";
  }
  bool drawn = false;
  const std::vector<DWORD> first = drawFrame(cursor, expected.size, 0, &drawn);
  if (!drawn) return "DrawIconEx failed";
  // Only an opaque pixel looks the same over black and over white.
  const std::vector<DWORD> overWhite = drawFrame(cursor, expected.size, 0, &drawn, 0xFFFFFF);
  const auto opaque = [&](int x, int y) {
    const size_t at = static_cast<size_t>(y) * expected.size + x;
    return (first[at] & 0xFFFFFF) == (overWhite[at] & 0xFFFFFF);
  };
  if (expected.centre) {
    int left = expected.size, right = -1, top = expected.size, bottom = -1;
    for (int y = 0; y < expected.size; ++y) {
      for (int x = 0; x < expected.size; ++x) {
        if (!opaque(x, y)) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (std::abs(left + right + 1 - 2 * expected.hotspotX) > 1 ||
        std::abs(top + bottom + 1 - 2 * expected.hotspotY) > 1) {
      return "hotspot not in the middle of the opaque pixels (" + std::to_string(left) + ".." +
             std::to_string(right) + ", " + std::to_string(top) + ".." + std::to_string(bottom) +
             ")";
    }
  } else if (!opaque(expected.hotspotX, expected.hotspotY)) {
    return "hotspot on a pixel that is not opaque";
  }
  bool differs = false;
  for (int step = 1; step < expected.frames; ++step) {
    const std::vector<DWORD> frame = drawFrame(cursor, expected.size, step, &drawn);
    if (!drawn) return "has no frame " + std::to_string(step);
    differs = differs || frame != first;
  }
  // A cursor of one frame ignores the step; an animated one has no more.
  if (expected.frames > 1) drawFrame(cursor, expected.size, expected.frames, &drawn);
  if (expected.frames > 1 && drawn)
    return "has more than " + std::to_string(expected.frames) + " frames";
  if (expected.frames > 1 && !differs) return "all its frames are alike";
  return "";
}

// LoadCursorFromFileW scales a cursor to the system's cursor size, and its
// hotspot with it.
Expected atSystemSize(HCURSOR cursor, Expected expected) {
  ICONINFO icon{};
  BITMAP mask{};
  if (!GetIconInfo(cursor, &icon)) return expected;
  GetObjectW(icon.hbmMask, sizeof mask, &mask);
  if (icon.hbmColor) DeleteObject(icon.hbmColor);
  DeleteObject(icon.hbmMask);
  if (mask.bmWidth <= 0 || mask.bmWidth == expected.size) return expected;
  expected.hotspotX = expected.hotspotX * mask.bmWidth / expected.size;
  expected.hotspotY = expected.hotspotY * mask.bmWidth / expected.size;
  expected.size = mask.bmWidth;
  return expected;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 7 || (argc - 1) % 6 != 0) {
    std::fputs("usage: load_cursors FILE HOTSPOT_X HOTSPOT_Y SIZE FRAMES tip|centre ...\n", stderr);
    return 2;
  }
  int failures = 0;
  for (int i = 1; i < argc; i += 6) {
    const wchar_t* file = argv[i];
    const Expected expected{_wtoi(argv[i + 1]), _wtoi(argv[i + 2]), _wtoi(argv[i + 3]),
                            _wtoi(argv[i + 4]), std::wcscmp(argv[i + 5], L"centre") == 0};
    HANDLE image = LoadImageW(nullptr, file, IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE);
    const DWORD imageError = GetLastError();
    HCURSOR cursor = LoadCursorFromFileW(file);
    const DWORD cursorError = GetLastError();
    std::string problem;
    if (!image) {
      problem = "LoadImageW failed (error " + std::to_string(imageError) + ")";
    } else if (!cursor) {
      problem = "LoadCursorFromFileW failed (error " + std::to_string(cursorError) + ")";
    } else {
      problem = check(static_cast<HCURSOR>(image), expected);
      if (problem.empty()) problem = check(cursor, atSystemSize(cursor, expected));
    }
    if (image) DestroyCursor(static_cast<HCURSOR>(image));
    if (cursor) DestroyCursor(cursor);
    std::printf(
        "%s: %ls %s\n", problem.empty() ? "ok" : "FAILED", file,
        problem.empty() ? "loads as a cursor with its hotspot and frames" : problem.c_str());
    failures += problem.empty() ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}

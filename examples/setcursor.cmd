@echo off
rem setcursor.cmd CURSORFILE KIND
rem Makes CURSORFILE the current user's normal pointer. KIND is 1 for a
rem static cursor (.cur) and 2 for an animated one (.ani), as the gallery's
rem entries pass it. Exit status: 0 done, 1 failed, 2 wrong arguments.
setlocal
if "%~1"=="" goto usage
if "%~2"=="1" goto kindOk
if "%~2"=="2" goto kindOk
goto usage

:kindOk
if not exist "%~f1" (
  echo setcursor: no such cursor file: %~f1 1>&2
  exit /b 1
)
reg add "HKCU\Control Panel\Cursors" /v Arrow /t REG_EXPAND_SZ /d "%~f1" /f >nul
if errorlevel 1 (
  echo setcursor: cannot set the pointer in the registry 1>&2
  exit /b 1
)
rem Make Windows load the changed cursor scheme now rather than at next logon.
rundll32.exe user32.dll,UpdatePerUserSystemParameters 1, True
echo Pointer set to %~f1
exit /b 0

:usage
echo usage: setcursor.cmd CURSORFILE 1^|2 1>&2
exit /b 2

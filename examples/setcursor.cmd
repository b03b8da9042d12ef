@echo off
rem setcursor.cmd CURSORFILE 1|2
rem Makes CURSORFILE the current user's normal pointer. KIND is 1 for a
rem static cursor (.cur) and 2 for an animated one (.ani), as the gallery's
rem entries pass it. Exit status: 0 done, 1 failed, 2 wrong arguments.
rem
rem The kind is the last word and every word before it is the path, joined
rem by single spaces, so that an unquoted path with spaces works as the
rem gallery's entries pass it. cmd splits words at commas, semicolons and
rem equals signs too and keeps no run of spaces, so such a path, like one
rem holding characters cmd treats specially, must come in double quotes.
setlocal DisableDelayedExpansion
rem Shifting moves the script's own name too, so its folder is taken first.
set "here=%~dp0"
if "%~2"=="" goto usage
rem Each word is only ever expanded inside double quotes, and the whole
rem path only through delayed expansion (!cursor!), so that characters
rem cmd treats specially (ampersand, pipe, angle brackets, caret,
rem parentheses) in a quoted path are printed, never run. Delayed
rem expansion stays off until the path is whole, since it would eat any
rem exclamation mark in it.
set "cursor=%~1"
:nextWord
shift
if "%~2"=="" goto lastWord
set "cursor=%cursor% %~1"
goto nextWord

:lastWord
if "%~1"=="1" goto kindOk
if "%~1"=="2" goto kindOk
goto usage

:kindOk
if "%cursor%"=="" goto usage
rem The registry needs the full path. FOR /F takes the quoted text as a
rem string, never as a file pattern, so a * or ? cannot pick another file.
rem A path that ends in a backslash would end the registry value's quotes
rem early (reg reads \" as a quote) and take /f into the value.
set "problem="
if "%cursor:~-1%"=="\" set "problem=a path ending in \"
for /f "eol=| delims=" %%F in ("%cursor%") do set "cursor=%%~fF"
rem "if exist" matches a pattern and a folder too: neither is a cursor
rem file. Anything before the first * or ? differs from the whole path.
set "plain="
for /f "eol=| delims=*?" %%P in ("%cursor%") do set "plain=%%P"
if not "%plain%"=="%cursor%" set "problem=a pattern with * or ?"
if not defined problem if exist "%cursor%\*" set "problem=a folder"
setlocal EnableDelayedExpansion
if defined problem (
  >&2 echo setcursor: not a cursor file ^(!problem!^): !cursor!
  exit /b 1
)
if not exist "!cursor!" (
  >&2 echo setcursor: no such cursor file: !cursor!
  exit /b 1
)
rem The registry takes any path, and a file that Windows cannot load as a
rem cursor leaves the user without the pointer they chose; the helper
rem beside this script asks Windows to load it first. Without the helper
rem nothing can tell, so nothing is set.
if not exist "!here!reloadcursors.exe" (
  >&2 echo setcursor: cannot check the cursor file: reloadcursors.exe is missing beside setcursor.cmd
  exit /b 1
)
"!here!reloadcursors.exe" --check "!cursor!"
if errorlevel 1 (
  >&2 echo setcursor: not a cursor file ^(Windows cannot load it^): !cursor!
  exit /b 1
)
reg add "HKCU\Control Panel\Cursors" /v Arrow /t REG_EXPAND_SZ /d "!cursor!" /f >nul
if errorlevel 1 (
  >&2 echo setcursor: cannot set the pointer in the registry
  exit /b 1
)

rem Windows reads the registry's pointer at the next sign-in; the helper
rem makes it reload the cursors now, through
rem SystemParametersInfoW(SPI_SETCURSORS). It is named by its full path so
rem that no other program of that name runs.
"!here!reloadcursors.exe"
if errorlevel 1 goto nextSignIn
echo Pointer set to !cursor!
exit /b 0

:nextSignIn
rem The registry holds the new pointer either way, so this is no failure.
echo Pointer set to !cursor!; it takes effect at the next sign-in
exit /b 0

:usage
>&2 echo usage: setcursor.cmd CURSORFILE 1^|2
exit /b 2

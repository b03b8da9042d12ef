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
rem The path is only ever expanded late (!cursor!), so that characters cmd
rem treats specially (ampersand, pipe, angle brackets, caret) in a quoted
rem path are printed, never run.
set "cursor=%~f1"
setlocal EnableDelayedExpansion
if not exist "!cursor!" (
  >&2 echo setcursor: no such cursor file: !cursor!
  exit /b 1
)
reg add "HKCU\Control Panel\Cursors" /v Arrow /t REG_EXPAND_SZ /d "!cursor!" /f >nul
if errorlevel 1 (
  >&2 echo setcursor: cannot set the pointer in the registry
  exit /b 1
)

rem Windows reads the registry's pointer at the next sign-in. The
rem documented way to make it reload the cursors now is
rem SystemParametersInfo(SPI_SETCURSORS, 0, NULL, SPIF_UPDATEINIFILE +
rem SPIF_SENDCHANGE), which a batch file cannot call, so PowerShell calls it
rem through Add-Type. It is named by its full path so that a powershell.exe
rem lying in the gallery's folder never runs. Wine's powershell.exe is a stub
rem that runs nothing and ends with status 0, so the reload reports success
rem with a status of its own, 10.
set "powershell=%SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe"
if not exist "%powershell%" goto nextSignIn
"%powershell%" -NoProfile -NonInteractive -Command "$ErrorActionPreference = 'Stop'; $user32 = Add-Type -Namespace AddCursor -Name User32 -PassThru -MemberDefinition '[DllImport(\"user32.dll\", SetLastError = true)] public static extern bool SystemParametersInfoW(uint action, uint param, System.IntPtr value, uint flags);'; if ($user32::SystemParametersInfoW(0x57, 0, [System.IntPtr]::Zero, 3)) { exit 10 }; exit 1" >nul
if errorlevel 11 goto nextSignIn
if not errorlevel 10 goto nextSignIn
echo Pointer set to !cursor!
exit /b 0

:nextSignIn
rem The registry holds the new pointer either way, so this is no failure.
echo Pointer set to !cursor!; it takes effect at the next sign-in
exit /b 0

:usage
>&2 echo usage: setcursor.cmd CURSORFILE 1^|2
exit /b 2

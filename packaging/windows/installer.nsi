; The per-user Windows setup of QAV Web Launcher.
;
; build-setup.sh runs makensis on this script with these definitions:
;   VERSION          the project's version as text (1.0, 1.2.3)
;   VERSION_NUMBERS  the same as four numbers (1.0.0.0), for the setup's own version resource
;   LAUNCHER_EXE     the launcher executable to install
;   ICON             the launcher's icon
;   OUTFILE          the setup to write
;   SIGN_SCRIPT      (only when a certificate is given) signs the uninstaller and the setup
;
; Exit codes: 0 done; 1 cancelled or failed; 2 a running launcher would not close (nothing of
; an earlier installation has been changed then).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
AllowSkipFiles off

!include LogicLib.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "QAV Web Launcher"
!define PUBLISHER "QAV Community"
!define EXE "qav-web-launcher.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QAV Web Launcher"
!define SCHEME_KEY "Software\Classes\qav"
!define COMMAND_KEY "Software\Classes\qav\shell\open\command"
; The class of the launcher's main window. The setup and the uninstaller find a running launcher
; by it, so the launcher keeps this name in every version (see window.cpp).
!define WINDOW_CLASS "QavWebLauncher.Window"
; How long a running launcher gets to close: 40 slices of 250 ms.
!define CLOSE_WAIT_SLICES 40
!define CLOSE_WAIT_SLICE_MS 250

!ifdef SIGN_SCRIPT
  ; File names only: the certificate and its password reach the script through its environment.
  !finalize '"${SIGN_SCRIPT}" "%1"'
  !uninstfinalize '"${SIGN_SCRIPT}" "%1"'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the earlier version was installed.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION} for you alone; it needs no \
administrator rights.$\r$\n$\r$\nIf the launcher is running, Setup closes it first. A game it \
started keeps running.$\r$\n$\r$\nClick Next to continue."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Asks every running launcher of this user to close exactly as a click on its window's close
; button does (the launcher ends; a game client it started is a process of its own and keeps
; running), and waits a bounded time for each launcher process to end. A game client is never
; looked for or touched. Leaves 0 in $0 when no launcher runs any more, 1 when one still does.
!macro DEFINE_CLOSE_LAUNCHERS prefix
Function ${prefix}CloseLaunchers
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $3 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 = 0
      StrCpy $0 0
      ${Break}
    ${EndIf}
    ${If} $3 >= ${CLOSE_WAIT_SLICES}
      StrCpy $0 1
      ${Break}
    ${EndIf}
    StrCpy $1 0
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1) i'
    ; SYNCHRONIZE: enough to wait for the end, nothing more.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0) i'
    ${If} $2 P<> 0
      ; Wait for this launcher's process to end, slice by slice within the same budget.
      ${Do}
        System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_SLICE_MS}) i .r4'
        ${If} $4 = 0
          ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
      ${LoopUntil} $3 >= ${CLOSE_WAIT_SLICES}
      System::Call 'kernel32::CloseHandle(p r2) i'
    ${Else}
      Sleep ${CLOSE_WAIT_SLICE_MS}
      IntOp $3 $3 + 1
    ${EndIf}
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Closes running launchers, offering Retry and Cancel while one will not close. Cancelled, or
; silent, it ends the program at once with exit code 2, before anything has been changed.
Function ${prefix}CloseLaunchersOrQuit
  ${Do}
    Call ${prefix}CloseLaunchers
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is running and did not close.$\r$\n$\r$\nClose it, then press Retry." \
      /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend

!insertmacro DEFINE_CLOSE_LAUNCHERS ""
!insertmacro DEFINE_CLOSE_LAUNCHERS "un."

Section "Install"
  Call CloseLaunchersOrQuit

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${EXE}" "${LAUNCHER_EXE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ClearErrors
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  ; The entry of "Apps & features".
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; What the launcher writes for the qav scheme at every start, so that links work before its
  ; first start. A DelegateExecute value beside the command would make Windows ignore the
  ; command, so it goes, as the launcher's own registration removes it too.
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${COMMAND_KEY}" "" '"$INSTDIR\${EXE}" "%1"'
  ${If} ${Errors}
    Abort "Could not write the registration of ${PRODUCT}."
  ${EndIf}
  DeleteRegValue HKCU "${COMMAND_KEY}" "DelegateExecute"
SectionEnd

Function .onInstFailed
  SetErrorLevel 1
FunctionEnd

Section "Uninstall"
  Call un.CloseLaunchersOrQuit

  ; Only our own files: whatever else is in the folder stays, and so does the folder then.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The scheme stays with a program that has taken it over since. While it is still ours, our
  ; values go, then each of our keys that is left empty; values others put there stay.
  ReadRegStr $0 HKCU "${COMMAND_KEY}" ""
  ${If} $0 == '"$INSTDIR\${EXE}" "%1"'
    DeleteRegValue HKCU "${COMMAND_KEY}" ""
    DeleteRegValue HKCU "${SCHEME_KEY}" "URL Protocol"
    DeleteRegKey /ifempty HKCU "${COMMAND_KEY}"
    DeleteRegKey /ifempty HKCU "${SCHEME_KEY}\shell\open"
    DeleteRegKey /ifempty HKCU "${SCHEME_KEY}\shell"
    DeleteRegKey /ifempty HKCU "${SCHEME_KEY}"
  ${EndIf}
  ; The settings file is the user's and stays (see the README).
SectionEnd

Function un.onUninstFailed
  SetErrorLevel 1
FunctionEnd

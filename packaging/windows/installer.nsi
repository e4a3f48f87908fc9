; The per-user Windows setup of QAV Web Launcher.
;
; build-setup.sh runs makensis on this script with these definitions:
;   VERSION          the project's version as text (1.0, 1.2.3)
;   VERSION_NUMBERS  the same as four numbers (1.0.0.0), for the setup's own version resource
;   LAUNCHER_EXE     the launcher executable to install
;   LICENSE_FILE     the project's licence, installed as LICENSE.txt
;   ICON             the launcher's icon
;   WIZARD_BITMAP    the Welcome and Finish pages' picture, drawn at twice the slot's size
;   HEADER_BITMAP    the header's picture, drawn at twice the slot's size
;   OUTFILE          the setup to write
;   SIGN_SCRIPT      (only when a certificate is given) signs the uninstaller and the setup
;
; Exit codes: 0 done; 1 cancelled or failed, or another setup or uninstaller of this user is
; running; 2 a running launcher would not close (nothing of an earlier installation has been
; changed then).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
AllowSkipFiles off

!include LogicLib.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include WinMessages.nsh

!define PRODUCT "QAV Web Launcher"
!define PUBLISHER "QAV Community"
!define EXE "qav-web-launcher.exe"
!define UNINSTALLER "uninstall.exe"
!define LICENSE_NAME "LICENSE.txt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QAV Web Launcher"
!define SCHEME_KEY "Software\Classes\qav"
!define COMMAND_KEY "Software\Classes\qav\shell\open\command"
; The class of the launcher's main window, by which the setup and the uninstaller find a running
; launcher: read from the launcher's own source, so the two cannot drift apart.
!searchparse /file "${__FILEDIR__}/../../src/platform/windows/window_class.h" \
  `kWindowClass[] = L"` WINDOW_CLASS `"`
!ifndef WINDOW_CLASS
  !error "window_class.h names no kWindowClass"
!endif
; How long a running launcher gets to close: 40 slices of 250 ms.
!define CLOSE_WAIT_SLICES 40
!define CLOSE_WAIT_SLICE_MS 250
; One setup or uninstaller at a time for each user. Local\ names are per session and one user
; may have several sessions, so the name is global and holds the user's SID instead.
!define MUTEX_PREFIX "Global\QavWebLauncher.Setup."
; The settings the launcher keeps, which an uninstall leaves in place.
!define SETTINGS_DIR "$APPDATA\${PUBLISHER}\${PRODUCT}"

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

; The text form of this user's SID, "" when it cannot be read.
Var UserSid
; The version and folder of the installation found at start ("" for none), and the words of the
; pages, which differ between a first install and one over an earlier version.
Var PreviousVersion
Var PreviousLocation
Var WelcomeTitle
Var WelcomeText
Var InstallingTitle
Var InstallingText
Var DoneTitle
Var FinishText
; The highest folder of the install path that this setup creates, "" when it creates none.
Var CreatedFolder

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; The launcher's own artwork in place of the stock pictures. Each bitmap is twice the slot's
; size; the page scales it to its control, so it stays sharp at 200 % too.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_BITMAP}"

!define MUI_WELCOMEPAGE_TITLE "$WelcomeTitle"
!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowInstallingWords
!define MUI_INSTFILESPAGE_FINISHHEADER_TEXT "$DoneTitle"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "$DoneTitle"
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
; The Finish page's second option is the desktop shortcut, off unless the player asks for it.
!define MUI_FINISHPAGE_SHOWREADME ""
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Create a desktop shortcut"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION CreateDesktopShortcut
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} will be removed from your computer. If it is \
running, it is closed first; a game it started keeps running.$\r$\n$\r$\nThe game client you \
chose stays set for a later install. It is kept in ${SETTINGS_DIR}; delete that folder to \
forget it."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowConfirmWords
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Shows a plain line of progress above the bar. Every other command stays silent, so that no raw
; detail of the file work ("Extract: ...", sizes) flashes by.
!macro PROGRESS text
  SetDetailsPrint textonly
  DetailPrint "${text}"
  SetDetailsPrint none
!macroend

!macro DEFINE_SHARED prefix verb
; $0: a process handle in; the text form of its user's SID out, "" when it cannot be read.
Function ${prefix}ProcessSid
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 ""
  ; TOKEN_QUERY
  System::Call 'advapi32::OpenProcessToken(p r0, i 8, *p .r1) i .r2'
  ${If} $2 <> 0
    ; TokenUser: a SID_AND_ATTRIBUTES whose first member points at the SID, which follows it.
    System::Alloc 256
    Pop $2
    System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r2, i 256, *i .r3) i .r0'
    ${If} $0 <> 0
      System::Call '*$2(p .r3)'
      System::Call 'advapi32::ConvertSidToStringSidW(p r3, *p .r3) i .r0'
      ${If} $0 <> 0
        System::Call 'kernel32::lstrcpynW(w .r4, p r3, i ${NSIS_MAX_STRLEN}) p'
        System::Call 'kernel32::LocalFree(p r3) p'
      ${EndIf}
    ${EndIf}
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r1) i'
  ${EndIf}
  StrCpy $0 $4
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; A second setup or uninstaller of this user, started while one runs (a double click too many),
; would write the same files at the same time: it says so and ends with exit code 1, changing
; nothing. The mutex is held until this process ends.
Function ${prefix}OneSetupAtATime
  System::Call 'kernel32::GetCurrentProcess() p .r0'
  Call ${prefix}ProcessSid
  StrCpy $UserSid $0
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${MUTEX_PREFIX}$UserSid") p .r1 ?e'
  Pop $2
  ; ERROR_ALREADY_EXISTS; no handle at all means the name is taken too (another user's object).
  ${If} $1 P= 0
  ${OrIf} $2 = 183
    MessageBox MB_OK|MB_ICONINFORMATION|MB_TOPMOST|MB_SETFOREGROUND \
      "${PRODUCT} Setup is already running." /SD IDOK
    SetErrorLevel 1
    Quit
  ${EndIf}
FunctionEnd

; The first window of the launcher's class that belongs to a process of this user, in $0, or 0.
; Another user's program on the same desktop is never asked to close, let alone ended.
Function ${prefix}FindLauncher
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  ${Do}
    FindWindow $3 "${WINDOW_CLASS}" "" 0 $3
    ${If} $3 = 0
      ${Break}
    ${EndIf}
    ${If} $UserSid == ""
      ${Break}
    ${EndIf}
    StrCpy $1 0
    System::Call 'user32::GetWindowThreadProcessId(p r3, *i 0 r1) i'
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      StrCpy $0 $2
      Call ${prefix}ProcessSid
      System::Call 'kernel32::CloseHandle(p r2) i'
      ${If} $0 == $UserSid
        ${Break}
      ${EndIf}
    ${EndIf}
  ${Loop}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Asks every running launcher of this user to close exactly as a click on its window's close
; button does (the launcher ends; a game client it started is a process of its own and keeps
; running), and waits a bounded time for each launcher process to end. A game client is never
; looked for or touched. Leaves 0 in $0 when no launcher runs any more, 1 when one still does.
Function ${prefix}CloseLaunchers
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $3 0
  ${Do}
    Call ${prefix}FindLauncher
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

; Ends the launchers of this user that did not close: only the processes that own a window of
; the launcher's class and run as this user. A game client is a process of its own and is not
; touched: it keeps running.
Function ${prefix}EndLaunchers
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 0
  ${Do}
    Call ${prefix}FindLauncher
    ${If} $0 = 0
    ${OrIf} $4 >= 16
      ${Break}
    ${EndIf}
    IntOp $4 $4 + 1
    StrCpy $3 $0
    StrCpy $1 0
    System::Call 'user32::GetWindowThreadProcessId(p r3, *i 0 r1) i'
    ; PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x00101001, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      ; The handle holds the process; the window still being its own proves the process id was
      ; not reused meanwhile. Its user is checked on the same handle.
      StrCpy $0 0
      System::Call 'user32::GetWindowThreadProcessId(p r3, *i 0 r0) i'
      ${If} $0 = $1
        StrCpy $0 $2
        Call ${prefix}ProcessSid
        ${If} $0 == $UserSid
          System::Call 'kernel32::TerminateProcess(p r2, i 1) i'
          System::Call 'kernel32::WaitForSingleObject(p r2, i 5000) i'
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r2) i'
    ${EndIf}
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Closes running launchers. One that does not close in time is offered to be ended: Yes ends it
; and goes on, No waits for it again, Cancel (and the silent run) ends the program at once with
; exit code 2, before anything has been changed.
Function ${prefix}CloseLaunchersOrQuit
  ${Do}
    Call ${prefix}FindLauncher
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    !insertmacro PROGRESS "Closing ${PRODUCT}…"
    Call ${prefix}CloseLaunchers
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    MessageBox MB_YESNOCANCEL|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
      "${PRODUCT} is not responding. End it and continue?$\r$\n$\r$\nYes ends it; a game it \
started keeps running. No gives it more time. Cancel stops ${verb}; nothing has been changed." \
      /SD IDCANCEL IDYES end IDNO retry
    SetErrorLevel 2
    Quit
    end:
    !insertmacro PROGRESS "Ending ${PRODUCT}…"
    Call ${prefix}EndLaunchers
    retry:
  ${Loop}
FunctionEnd
!macroend

!insertmacro DEFINE_SHARED "" "Setup"
!insertmacro DEFINE_SHARED "un." "the uninstall"

; Tools that pass an argument holding blanks in quotes (PowerShell's Start-Process, Wine,
; deployment tools) hand over "/D=C:\Some Folder", and others /D="C:\Some Folder"; the installer's
; own reading of /D= takes neither. Both are read here, from the command line as it came (the
; installer cuts a bare /D= off its copy).
Function InstallDirFromQuotedArgument
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  System::Call 'kernel32::GetCommandLineW() w .r4'
  StrLen $1 $4
  StrCpy $0 0
  ${DoWhile} $0 < $1
    StrCpy $2 $4 4 $0
    StrCpy $3 $4 5 $0
    ${If} $2 S== '"/D='
      IntOp $0 $0 + 4
    ${ElseIf} $3 S== ' /D="'
      IntOp $0 $0 + 5
    ${Else}
      IntOp $0 $0 + 1
      ${Continue}
    ${EndIf}
    ; The folder runs up to the closing quote.
    StrCpy $2 $4 "" $0
    StrCpy $3 0
    ${Do}
      StrCpy $0 $2 1 $3
      ${If} $0 == '"'
      ${OrIf} $0 == ""
        ${Break}
      ${EndIf}
      IntOp $3 $3 + 1
    ${Loop}
    StrCpy $INSTDIR $2 $3
    ${Break}
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Finds an earlier installation and words the pages for a first install or for one over it.
Function WordThePages
  ReadRegStr $PreviousVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $PreviousLocation HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${IfNot} ${FileExists} "$PreviousLocation\${EXE}"
    StrCpy $PreviousVersion ""
  ${EndIf}
  StrCpy $0 ""
  ${If} $PreviousVersion != ""
    ; 0: the same version, 1: this one is newer, 2: this one is older.
    ${VersionCompare} "${VERSION}" "$PreviousVersion" $0
  ${EndIf}
  StrCpy $1 "If the launcher is running, Setup closes it first. A game it started keeps \
running.$\r$\n$\r$\nClick Next to continue."
  StrCpy $2 "Click Finish to close Setup."
  ${If} $0 == 1
    StrCpy $WelcomeTitle "Upgrade ${PRODUCT}"
    StrCpy $WelcomeText "Version ${VERSION} replaces version $PreviousVersion, in the same folder. \
The game client you chose stays set.$\r$\n$\r$\n$1"
    StrCpy $InstallingTitle "Upgrading"
    StrCpy $InstallingText "Please wait while version ${VERSION} replaces version $PreviousVersion."
    StrCpy $DoneTitle "${PRODUCT} upgraded"
    StrCpy $FinishText "${PRODUCT} has been upgraded from version $PreviousVersion to version \
${VERSION}.$\r$\n$\r$\n$2"
  ${ElseIf} $0 == 2
    StrCpy $WelcomeTitle "Replace ${PRODUCT}"
    StrCpy $WelcomeText "The older version ${VERSION} replaces version $PreviousVersion, in the \
same folder. The game client you chose stays set.$\r$\n$\r$\n$1"
    StrCpy $InstallingTitle "Replacing"
    StrCpy $InstallingText "Please wait while version ${VERSION} replaces version $PreviousVersion."
    StrCpy $DoneTitle "${PRODUCT} replaced"
    StrCpy $FinishText "Version $PreviousVersion of ${PRODUCT} has been replaced by version \
${VERSION}.$\r$\n$\r$\n$2"
  ${ElseIf} $0 == 0
    StrCpy $WelcomeTitle "Reinstall ${PRODUCT}"
    StrCpy $WelcomeText "Version ${VERSION} is already installed. Setup installs it again, in \
the same folder. The game client you chose stays set.$\r$\n$\r$\n$1"
    StrCpy $InstallingTitle "Reinstalling"
    StrCpy $InstallingText "Please wait while ${PRODUCT} ${VERSION} is installed again."
    StrCpy $DoneTitle "${PRODUCT} reinstalled"
    StrCpy $FinishText "${PRODUCT} ${VERSION} has been reinstalled.$\r$\n$\r$\n$2"
  ${Else}
    StrCpy $WelcomeTitle "Welcome to ${PRODUCT} Setup"
    StrCpy $WelcomeText "Setup will install ${PRODUCT} ${VERSION} for you alone; it needs no \
administrator rights.$\r$\n$\r$\n$1"
    StrCpy $InstallingTitle "Installing"
    StrCpy $InstallingText "Please wait while ${PRODUCT} ${VERSION} is installed."
    StrCpy $DoneTitle "${PRODUCT} installed"
    StrCpy $FinishText "${PRODUCT} ${VERSION} has been installed. Links starting with qav:// \
now open it.$\r$\n$\r$\n$2"
  ${EndIf}
FunctionEnd

Function .onInit
  Call OneSetupAtATime
  Call InstallDirFromQuotedArgument
  Call WordThePages
FunctionEnd

Function un.onInit
  Call un.OneSetupAtATime
FunctionEnd

; An upgrade goes into the earlier version's folder: no folder to choose then.
Function SkipFolderOnUpgrade
  ${If} $PreviousVersion != ""
  ${AndIf} $INSTDIR == $PreviousLocation
    Abort
  ${EndIf}
FunctionEnd

Function ShowInstallingWords
  !insertmacro MUI_HEADER_TEXT "$InstallingTitle" "$InstallingText"
FunctionEnd

; The confirmation says more than the stock two lines: its text grows to two and a half times
; its height, and the folder's caption and field move down by as much.
Function un.ShowConfirmWords
  FindWindow $0 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $0 1006
  System::Call '*(i, i, i, i) p .r2'
  System::Call 'user32::GetWindowRect(p r1, p r2) i'
  System::Call 'user32::MapWindowPoints(p 0, p r0, p r2, i 2) i'
  System::Call '*$2(i .r3, i .r4, i .r5, i .r6)'
  IntOp $5 $5 - $3
  IntOp $6 $6 - $4
  IntOp $7 $6 * 3
  IntOp $7 $7 / 2
  IntOp $6 $6 + $7
  ; SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE
  System::Call 'user32::SetWindowPos(p r1, p 0, i 0, i 0, i r5, i r6, i 0x16) i'
  ; The folder's caption, then its field.
  StrCpy $8 1029
  ${Do}
    GetDlgItem $1 $0 $8
    System::Call 'user32::GetWindowRect(p r1, p r2) i'
    System::Call 'user32::MapWindowPoints(p 0, p r0, p r2, i 2) i'
    System::Call '*$2(i .r3, i .r4)'
    IntOp $4 $4 + $7
    ; SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE
    System::Call 'user32::SetWindowPos(p r1, p 0, i r3, i r4, i 0, i 0, i 0x15) i'
    ${If} $8 = 1000
      ${Break}
    ${EndIf}
    StrCpy $8 1000
  ${Loop}
  System::Free $2
FunctionEnd

; Before anything is written: the highest folder of the install path that does not exist yet.
; Uninstall removes the folders from the install folder up to it, once they are empty, and none
; above it. Over an earlier installation in the same folder, that one's record stays.
Function RecordCreatedFolder
  Push $0
  Push $1
  ${If} ${FileExists} "$INSTDIR\*.*"
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $CreatedFolder ""
    ${If} $0 == $INSTDIR
      ReadRegStr $CreatedFolder HKCU "${UNINSTALL_KEY}" "CreatedFolder"
    ${EndIf}
  ${Else}
    StrCpy $0 $INSTDIR
    ${Do}
      StrCpy $CreatedFolder $0
      ${GetParent} $0 $1
      ${If} $1 == ""
      ${OrIf} ${FileExists} "$1\*.*"
        ${Break}
      ${EndIf}
      StrCpy $0 $1
    ${Loop}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

Function CreateDesktopShortcut
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
FunctionEnd

Section "Install"
  SetDetailsPrint none
  Call CloseLaunchersOrQuit
  !insertmacro PROGRESS "$InstallingText"
  Call RecordCreatedFolder

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${EXE}" "${LAUNCHER_EXE}"
  File "/oname=${LICENSE_NAME}" "${LICENSE_FILE}"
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
  ${If} $CreatedFolder != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "CreatedFolder" "$CreatedFolder"
  ${Else}
    DeleteRegValue HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ; What the launcher writes for the qav scheme at every start, so that links work before its
  ; first start. A DelegateExecute value beside the command would make Windows ignore the
  ; command, so it goes, as the launcher's own registration removes it too.
  !insertmacro PROGRESS "Registering qav:// links…"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${COMMAND_KEY}" "" '"$INSTDIR\${EXE}" "%1"'
  ${If} ${Errors}
    Abort "Could not write the registration of ${PRODUCT}."
  ${EndIf}
  DeleteRegValue HKCU "${COMMAND_KEY}" "DelegateExecute"
  !insertmacro PROGRESS "$DoneTitle"
SectionEnd

Function .onInstFailed
  SetErrorLevel 1
FunctionEnd

; $0: a shortcut file in; the path it starts out, "" when it cannot be read.
Function un.ShortcutTarget
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $3 ""
  ; The uninstall runs on a thread of its own, which needs COM for the shell link.
  System::Call 'ole32::CoInitializeEx(p 0, i 2) i .r5'
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, \
    g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r4'
  ${If} $4 = 0
    ; IPersistFile: QueryInterface, then Load(path, STGM_READ), then IShellLinkW::GetPath.
    System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r4'
    ${If} $4 = 0
      System::Call '$2->5(w r0, i 0) i .r4'
      ${If} $4 = 0
        System::Call '$1->3(w .r3, i ${NSIS_MAX_STRLEN}, p 0, i 0) i'
      ${EndIf}
      System::Call '$2->2() i'
    ${EndIf}
    System::Call '$1->2() i'
  ${EndIf}
  ${If} $5 >= 0
    System::Call 'ole32::CoUninitialize()'
  ${EndIf}
  StrCpy $0 $3
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

Section "Uninstall"
  SetDetailsPrint none
  Call un.CloseLaunchersOrQuit
  !insertmacro PROGRESS "Removing ${PRODUCT}…"

  ; The desktop shortcut goes only while it is ours: one that starts this installation's
  ; launcher. A shortcut of the same name that starts something else stays.
  ${If} ${FileExists} "$DESKTOP\${PRODUCT}.lnk"
    StrCpy $0 "$DESKTOP\${PRODUCT}.lnk"
    Call un.ShortcutTarget
    ${If} $0 == "$INSTDIR\${EXE}"
      Delete "$DESKTOP\${PRODUCT}.lnk"
    ${EndIf}
  ${EndIf}

  ; Only our own files: whatever else is in the folder stays, and so does the folder then. The
  ; folders the setup created above the install folder go too, once empty, and no other.
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${LICENSE_NAME}"
  Delete "$INSTDIR\${UNINSTALLER}"
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  ${If} $0 != $INSTDIR
    StrCpy $1 ""
  ${EndIf}
  ; The record must be the install folder or one of its parents.
  StrLen $2 $1
  StrCpy $3 $INSTDIR $2
  StrCpy $4 $INSTDIR 1 $2
  ${If} $3 != $1
    StrCpy $1 ""
  ${ElseIf} $4 != "\"
  ${AndIf} $4 != ""
    StrCpy $1 ""
  ${EndIf}
  StrCpy $2 $INSTDIR
  ${Do}
    ClearErrors
    RMDir "$2"
    ${If} ${Errors}
    ${OrIf} $1 == ""
    ${OrIf} $2 == $1
      ${Break}
    ${EndIf}
    ${GetParent} $2 $2
  ${LoopUntil} $2 == ""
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
  !insertmacro PROGRESS "${PRODUCT} has been removed. The game client you chose stays set."
SectionEnd

Function un.onUninstFailed
  SetErrorLevel 1
FunctionEnd

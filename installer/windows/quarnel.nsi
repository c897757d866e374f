; Quarnel setup program: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Quarnel. The shell's self-update starts it with the single
; argument /S, so everything below must also work silently and without a console.
;
; Built by CMake (installer/windows/CMakeLists.txt) with these defines:
;   VERSION       dotted version of the shell, e.g. 0.2.16
;   VERSION_QUAD  the same as four numbers, e.g. 0.2.16.0
;   SHELL_EXE     path of the quarnel.exe to install
;   LOADER_DLL    path of the WebView2Loader.dll to install beside it
;   ICON          path of the shell's .ico file
;   OUTFILE       path of the setup program to write
; Optional:
;   SHELL_WINDOW_CLASS  window class of the shell's main window (closed before an upgrade)

; The shell is an x86-64 program, and so is its setup program.
Target amd64-unicode
; The version block carries exactly the shell's five strings.
!pragma warning disable 9100
SetCompressor /SOLID lzma
; No file times in the data: the same inputs give the same setup program bytes.
SetDateSave off

!ifndef SHELL_WINDOW_CLASS
  !define SHELL_WINDOW_CLASS "QuarnelWebWindow"
!endif
!define PRODUCT "Quarnel"
!define PUBLISHER "Quarnel"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quarnel"
; The Evergreen WebView2 runtime registers its version under this client id.
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "MUI2.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quarnel"
RequestExecutionLevel user
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

; The same version block as quarnel.exe: neutral language, UTF-16 code page.
VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quarnel.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; 1 when the setup program closed a running shell, which a silent upgrade starts again.
Var ShellWasRunning

; Asks a running shell to close as if the person closed its window (so it saves its
; window state), then waits until its window is gone and quarnel.exe can be replaced.
!macro CLOSE_RUNNING_SHELL UN
Function ${UN}CloseRunningShell
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${SHELL_WINDOW_CLASS}" ""
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    StrCpy $ShellWasRunning 1
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    Sleep 100
    IntOp $1 $1 + 1
    ${If} $1 > 300
      ${Break}
    ${EndIf}
  ${Loop}
  ; The window may be gone before the process has finished writing its files and exited;
  ; Windows refuses to open a running program's file for writing, so wait until it can.
  ${If} ${FileExists} "$INSTDIR\quarnel.exe"
    StrCpy $1 0
    ${Do}
      ClearErrors
      FileOpen $2 "$INSTDIR\quarnel.exe" a
      ${IfNot} ${Errors}
        FileClose $2
        ${Break}
      ${EndIf}
      Sleep 100
      IntOp $1 $1 + 1
      ${If} $1 > 300
        ${Break}
      ${EndIf}
    ${Loop}
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_SHELL ""
!insertmacro CLOSE_RUNNING_SHELL "un."

Function .onInit
  SetShellVarContext current
  ; Only the interactive installer warns; the silent one (the self-update) installs anyway.
  ${IfNot} ${Silent}
    ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 == ""
      ReadRegStr $0 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
      ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
      MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Quarnel needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nGet the Evergreen runtime from ${WEBVIEW2_URL} and install it; Quarnel can be installed now and will start once the runtime is there.$\r$\n$\r$\nContinue installing Quarnel?" IDOK +2
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Quarnel" SecMain
  SetOutPath "$INSTDIR"
  Call CloseRunningShell
  File "/oname=quarnel.exe" "${SHELL_EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER_DLL}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Quarnel.lnk" "$INSTDIR\quarnel.exe" "" "$INSTDIR\quarnel.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quarnel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; The self-update closed the person's shell: give it back to them, now the new version.
  ; (Interactively, the finish page offers to start it.)
  ${If} ${Silent}
  ${AndIf} $ShellWasRunning == 1
    Exec '"$INSTDIR\quarnel.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningShell
  Delete "$INSTDIR\quarnel.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Quarnel.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The person's settings (channel, window state) and the web view's data stay unless
  ; they ask, interactively, to remove them. The silent uninstaller never removes them.
  ${IfNot} ${Silent}
    MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION "Also remove your Quarnel settings and web data?" IDNO keep_data
    RMDir /r "$APPDATA\app.quarnel"
    RMDir /r "$LOCALAPPDATA\app.quarnel"
  keep_data:
  ${EndIf}
SectionEnd

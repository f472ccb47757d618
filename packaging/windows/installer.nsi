; The Windows program's installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Kestrava, with a Start menu shortcut, an entry in Apps & features and an
; uninstaller that keeps the user's data. Built by the Windows build (packaging/CMakeLists.txt),
; which passes the settings the program itself is built with:
;   VERSION PUBLISHER WEBSITE DOWNLOAD_PAGE   the project's version and settings
;   PROGRAM NOTICES ICON WIZARD OUTFILE       kestrava.exe, NOTICES.txt, kestrava.ico, the
;                                             picture of the wizard's last page, the result
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrava"
; The web view runtime's registration: machine-wide in the 32-bit view, or for the user alone.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The class of the program's window, by which a running Kestrava is found.
!define WINDOW_CLASS "KestravaWindow"
; Where the program keeps the user's places, tours and memories; never removed here.
!define DATA_FOLDER "$LOCALAPPDATA\Kestrava"

Name "Kestrava"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kestrava"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Kestrava ${VERSION}"

Var RuntimeMissing

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestrava.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Kestrava"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Kestrava will be removed from $INSTDIR. Your places, tours, memories and photos stay in ${DATA_FOLDER}; delete that folder to remove them too."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Kestrava"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Kestrava Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright ${PUBLISHER}"

; Program files cannot be replaced or removed while Kestrava runs: asks the user to close it, and
; gives up (status 2) when they cancel, or at once in silent mode.
!macro WAIT_FOR_CLOSED prefix
Function ${prefix}WaitForClosed
  check:
    FindWindow $0 "${WINDOW_CLASS}"
    StrCmp $0 0 closed
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kestrava is running. Close the Kestrava window, then choose Retry." /SD IDCANCEL IDRETRY check
    Abort "Kestrava is running; close it and try again."
  closed:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_CLOSED ""
!insertmacro WAIT_FOR_CLOSED "un."

; Installed when the runtime names a version, as Microsoft documents the check.
Function CheckRuntime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    StrCpy $RuntimeMissing 1
    DetailPrint "Microsoft Edge WebView2 Runtime is not installed: ${DOWNLOAD_PAGE}"
    MessageBox MB_OK|MB_ICONINFORMATION "Kestrava requires Microsoft Edge WebView2 Runtime, which is not installed on this computer. Install it from ${DOWNLOAD_PAGE} and then start Kestrava." /SD IDOK
  ${EndIf}
FunctionEnd

; Without the runtime the program could only say that it is missing.
Function FinishShow
  ${If} $RuntimeMissing = 1
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
  ${EndIf}
FunctionEnd

Section "Kestrava" SectionProgram
  SectionIn RO
  Call WaitForClosed
  SetOutPath "$INSTDIR"
  File "/oname=kestrava.exe" "${PROGRAM}"
  File "/oname=NOTICES.txt" "${NOTICES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Kestrava.lnk" "$INSTDIR\kestrava.exe" "" "$INSTDIR\kestrava.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kestrava"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${WEBSITE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrava.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call CheckRuntime
SectionEnd

Section /o "Desktop shortcut" SectionDesktop
  CreateShortCut "$DESKTOP\Kestrava.lnk" "$INSTDIR\kestrava.exe" "" "$INSTDIR\kestrava.exe" 0
SectionEnd

Section "-Without desktop shortcut"
  ${IfNot} ${SectionIsSelected} ${SectionDesktop}
    Delete "$DESKTOP\Kestrava.lnk"
  ${EndIf}
SectionEnd

Function .onInit
  ; The desktop shortcut stays as the user chose it last time.
  ${If} ${FileExists} "$DESKTOP\Kestrava.lnk"
    SectionSetFlags ${SectionDesktop} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

; Removes only what the installer put there, so a folder the user chose keeps everything else.
Section "Uninstall"
  Call un.WaitForClosed
  Delete "$INSTDIR\kestrava.exe"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kestrava.lnk"
  Delete "$DESKTOP\Kestrava.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DetailPrint "Your places, tours, memories and photos stay in ${DATA_FOLDER}."
SectionEnd

; The Windows installer, built with Debian's makensis by the target
; "installer" of the Windows build (tools/dev.sh packages):
;   makensis -DVERSION=0.1.0 -DSTAGE=DIR -DICON=FILE -DOUTFILE=FILE installer.nsi
; STAGE holds the kit as cmake/installer_stage.cmake lays it out, with
; files.nsh and unfiles.nsh beside it. Per user, without administrator
; rights, into %LOCALAPPDATA%\Programs\Quillmoor: two Start-menu entries
; (the editor and a command prompt in Documents\Quillmoor, through
; bin\quillmoor.exe), the .lvl association with its "Pack for the
; calculator" verb, and an uninstaller that removes all of it and leaves the
; levels. /S installs and uninstalls silently.

Unicode true
; A 64-bit installer for 64-bit programs (makensis makes a 32-bit one
; otherwise).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
BrandingText "Quillmoor ${VERSION}"

!define KEY_UNINSTALL "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor"
!define KEY_CLASSES "Software\Classes"
!define PROGID "Quillmoor.Level"
; HKEY_CURRENT_USER, for the calls through System.
!define HKCU_HANDLE 0x80000001

Name "Quillmoor"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillmoor"
InstallDirRegKey HKCU "${KEY_UNINSTALL}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Quillmoor"
VIAddVersionKey /LANG=1033 "CompanyName" "the Quillmoor developers"
VIAddVersionKey /LANG=1033 "FileDescription" "Quillmoor installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright the Quillmoor developers; MIT licence"

!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEPAGE_TEXT "This installs the Quillmoor level-making kit for you alone; it needs no administrator rights.$\r$\n$\r$\nThe Start menu gets two entries: Quillmoor, the editor on your level in Documents\Quillmoor (the demo level to start with), and Quillmoor command prompt, in that folder with the kit's programs at hand. Double-clicking a .lvl file opens it in the editor; its right-click menu packs it for the calculator.$\r$\n$\r$\nUninstalling removes the programs and leaves your levels."
!define MUI_FINISHPAGE_RUN "$INSTDIR\bin\quillmoor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Quillmoor"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show README.txt"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Quillmoor"
  SetShellVarContext current
  !include "${STAGE}\..\files.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\Quillmoor.lnk" "$INSTDIR\bin\quillmoor.exe" "" "$INSTDIR\bin\editor.exe" 0 \
    SW_SHOWNORMAL "" "Edit your level in Documents\Quillmoor"
  CreateShortcut "$SMPROGRAMS\Quillmoor command prompt.lnk" "$INSTDIR\bin\quillmoor.exe" "--prompt" \
    "$SYSDIR\cmd.exe" 0 SW_SHOWNORMAL "" "A command prompt in Documents\Quillmoor with the kit's programs"

  ; The level file's type, for this user.
  WriteRegStr HKCU "${KEY_CLASSES}\.lvl" "" "${PROGID}"
  WriteRegStr HKCU "${KEY_CLASSES}\.lvl\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "${KEY_CLASSES}\${PROGID}" "" "Quillmoor level"
  WriteRegStr HKCU "${KEY_CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\bin\editor.exe",0'
  WriteRegStr HKCU "${KEY_CLASSES}\${PROGID}\shell" "" "open"
  WriteRegStr HKCU "${KEY_CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\bin\editor.exe" "%1"'
  ; A level the editor saves is one level: the verb asks nothing.
  WriteRegStr HKCU "${KEY_CLASSES}\${PROGID}\shell\pack" "" "Pack for the calculator"
  WriteRegStr HKCU "${KEY_CLASSES}\${PROGID}\shell\pack\command" "" '"$INSTDIR\bin\converter.exe" "%1" 1'

  ; "Installed apps" in Windows' settings.
  WriteRegStr HKCU "${KEY_UNINSTALL}" "DisplayName" "Quillmoor"
  WriteRegStr HKCU "${KEY_UNINSTALL}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${KEY_UNINSTALL}" "Publisher" "the Quillmoor developers"
  WriteRegStr HKCU "${KEY_UNINSTALL}" "DisplayIcon" '"$INSTDIR\bin\editor.exe",0'
  WriteRegStr HKCU "${KEY_UNINSTALL}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${KEY_UNINSTALL}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${KEY_UNINSTALL}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${KEY_UNINSTALL}" "NoModify" 1
  WriteRegDWORD HKCU "${KEY_UNINSTALL}" "NoRepair" 1

  ; Explorer shows the new file type without a new logon.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Quillmoor.lnk"
  Delete "$SMPROGRAMS\Quillmoor command prompt.lnk"
  !include "${STAGE}\..\unfiles.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The user's programs folder too, when the install made it and nothing
  ; else is in it.
  RMDir "$LOCALAPPDATA\Programs"

  ; .lvl is given back only while it is still this kit's; a key is removed
  ; only when nothing else is left in it.
  ReadRegStr $0 HKCU "${KEY_CLASSES}\.lvl" ""
  StrCmp $0 "${PROGID}" 0 +2
    DeleteRegValue HKCU "${KEY_CLASSES}\.lvl" ""
  DeleteRegValue HKCU "${KEY_CLASSES}\.lvl\OpenWithProgids" "${PROGID}"
  System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKCU_HANDLE}, w "${KEY_CLASSES}\.lvl\OpenWithProgids")'
  System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKCU_HANDLE}, w "${KEY_CLASSES}\.lvl")'
  DeleteRegKey HKCU "${KEY_CLASSES}\${PROGID}"
  DeleteRegKey HKCU "${KEY_UNINSTALL}"

  ; The editor's log (a double-clicked editor's notices).
  Delete "$LOCALAPPDATA\Quillmoor\editor.log"
  RMDir "$LOCALAPPDATA\Quillmoor"

  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

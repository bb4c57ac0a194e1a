; The Windows installer (NSIS 3), made by scripts/build-windows.sh:
;   makensis -DVERSION=1.0.0 -DSTAGE=DIR -DOUTFILE=FILE [-DSIGN="COMMAND"] quorvane.nsi
; STAGE holds the files the zip holds. SIGN, when given, signs the
; uninstaller before it is packed ("%1" is its name).
;
; It installs for the current user, without administrator rights, under
; %LOCALAPPDATA%\Programs\Quorvane: the files, a Start-menu shortcut, the
; uninstall entry and the .53c, .atr and .scr types (a name and an icon, no
; verb: the editor takes no file argument). .53c and .atr become Quorvane's;
; .scr stays Windows' screen saver type and the Spectrum screen is only
; offered beside it. The uninstaller removes exactly these, and gives back a
; type's former default if the installer replaced one.
; /S runs either silently; /D=DIR chooses the folder.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS Win10
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane"
!define CLASSES "Software\Classes"
!define PUBLISHER "The Quorvane developers"

Name "Quorvane"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Quorvane ${VERSION}"

!ifdef SIGN
  !uninstfinalize '${SIGN}'
!endif

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Quorvane"
VIAddVersionKey /LANG=1033 "FileDescription" "Quorvane ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT licence"

!define MUI_ICON "quorvane.ico"
!define MUI_UNICON "quorvane.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Quorvane"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A file type for the user: its friendly name and the picture icon (group 2
; of the editor). A default the extension already had is kept aside in the
; type's own key, to be given back on uninstalling.
!macro FileType extension name
  ReadRegStr $0 HKCU "${CLASSES}\.${extension}" ""
  WriteRegStr HKCU "${CLASSES}\Quorvane.${extension}" "" "${name}"
  WriteRegStr HKCU "${CLASSES}\Quorvane.${extension}\DefaultIcon" "" "$INSTDIR\quorvane.exe,-2"
  ${If} $0 != ""
  ${AndIf} $0 != "Quorvane.${extension}"
    WriteRegStr HKCU "${CLASSES}\Quorvane.${extension}" "Previous" "$0"
  ${EndIf}
  WriteRegStr HKCU "${CLASSES}\.${extension}" "" "Quorvane.${extension}"
!macroend

!macro RemoveFileType extension
  ReadRegStr $0 HKCU "${CLASSES}\.${extension}" ""
  ${If} $0 == "Quorvane.${extension}"
    ReadRegStr $1 HKCU "${CLASSES}\Quorvane.${extension}" "Previous"
    ${If} $1 != ""
      WriteRegStr HKCU "${CLASSES}\.${extension}" "" "$1"
    ${Else}
      DeleteRegValue HKCU "${CLASSES}\.${extension}" ""
    ${EndIf}
  ${EndIf}
  DeleteRegKey /ifempty HKCU "${CLASSES}\.${extension}"
  DeleteRegKey HKCU "${CLASSES}\Quorvane.${extension}"
!macroend

; A type offered beside the extension's own, for an extension a system type
; owns (.scr: screen savers, which taking the default would stop from
; starting). The default of .EXT is left alone.
!macro OfferedFileType extension name
  WriteRegStr HKCU "${CLASSES}\Quorvane.${extension}" "" "${name}"
  WriteRegStr HKCU "${CLASSES}\Quorvane.${extension}\DefaultIcon" "" "$INSTDIR\quorvane.exe,-2"
  WriteRegStr HKCU "${CLASSES}\.${extension}\OpenWithProgids" "Quorvane.${extension}" ""
!macroend

!macro RemoveOfferedFileType extension
  DeleteRegValue HKCU "${CLASSES}\.${extension}\OpenWithProgids" "Quorvane.${extension}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.${extension}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.${extension}"
  DeleteRegKey HKCU "${CLASSES}\Quorvane.${extension}"
!macroend

Var MadeParent

Section "Quorvane"
  SetShellVarContext current
  ; %LOCALAPPDATA%\Programs itself is new on a fresh profile: the uninstaller
  ; then takes it away too (if still empty).
  ${GetParent} "$INSTDIR" $0
  StrCpy $MadeParent 0
  ${IfNot} ${FileExists} "$0\*.*"
    StrCpy $MadeParent 1
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${STAGE}\quorvane.exe"
  File "${STAGE}\quorvane-convert.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Quorvane.lnk" "$INSTDIR\quorvane.exe" "" "$INSTDIR\quorvane.exe" 0 \
    SW_SHOWNORMAL "" "Paint ZX Spectrum 53c pictures"

  !insertmacro FileType "53c" "ZX Spectrum 53c picture"
  !insertmacro FileType "atr" "ZX Spectrum attribute picture"
  !insertmacro OfferedFileType "scr" "ZX Spectrum screen"
  ; SHCNE_ASSOCCHANGED: Explorer shows the new types at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Quorvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvane.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $MadeParent == 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "QuorvaneMadeParent" 1
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0  ; in KiB
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\quorvane.exe"
  Delete "$INSTDIR\quorvane-convert.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$SMPROGRAMS\Quorvane.lnk"

  !insertmacro RemoveFileType "53c"
  !insertmacro RemoveFileType "atr"
  !insertmacro RemoveOfferedFileType "scr"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  ReadRegDWORD $2 HKCU "${UNINSTALL_KEY}" "QuorvaneMadeParent"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: files the user put there stay, and their folder with them.
  RMDir "$INSTDIR"
  ${If} $2 == 1
    ${GetParent} "$INSTDIR" $0
    RMDir "$0"
  ${EndIf}
SectionEnd

; The Windows installer (NSIS 3), made by scripts/build-windows.sh:
;   makensis -DVERSION=1.0.0 -DSTAGE=DIR -DOUTFILE=FILE [-DSIGN="COMMAND"] quorvane.nsi
; STAGE holds the files the zip holds. SIGN, when given, signs the
; uninstaller before it is packed ("%1" is its name).
;
; It installs for the current user, without administrator rights, under
; %LOCALAPPDATA%\Programs\Quorvane: the files, a Start-menu shortcut that
; starts in the user's Pictures folder, the uninstall entry, the .53c and
; .atr types (a name, an icon and an Open verb that hands the file to the
; editor) and, as an option on by default, the folder on the user's PATH so
; that cmd finds quorvane-convert. The uninstaller removes exactly these,
; and gives back a type's former default if the installer replaced one.
; /S runs either silently (the PATH option included, unless /NOPATH is
; given too); /D=DIR chooses the folder.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS Win10
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include WinMessages.nsh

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
; The uninstaller is made from the same stub and carries this resource too.
VIAddVersionKey /LANG=1033 "FileDescription" "Quorvane ${VERSION} setup and uninstaller"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER}, MIT licence"

!define MUI_ICON "quorvane.ico"
!define MUI_UNICON "quorvane.ico"
; The program's own art on the welcome and finish pages (make-icons.py).
!define MUI_WELCOMEFINISHPAGE_BITMAP "wizard.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "wizard.bmp"
!define MUI_COMPONENTSPAGE_SMALLDESC
; Started as the shortcut starts it: in the folder the shortcut names (the
; section leaves $OUTDIR there).
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Quorvane"
!define MUI_WELCOMEPAGE_TEXT "This installs Quorvane ${VERSION}, a paint program for ZX Spectrum 53c pictures, and its converter, for you alone: no administrator rights are needed.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
; The stock texts of the uninstaller's pages speak of "Setup".
!define MUI_WELCOMEPAGE_TEXT "This uninstalls Quorvane from your computer. The pictures you saved stay where they are.$\r$\n$\r$\nClose Quorvane first if it is running.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_UNPAGE_WELCOME
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Quorvane has been uninstalled from your computer.$\r$\n$\r$\nClick Finish to close the uninstaller."
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

; A file type for the user: its friendly name, the picture icon (group 2 of
; the editor) and the Open verb a double-click runs. A default the extension
; already had is kept aside in the type's own key, to be given back on
; uninstalling.
!macro FileType extension name
  ReadRegStr $0 HKCU "${CLASSES}\.${extension}" ""
  WriteRegStr HKCU "${CLASSES}\Quorvane.${extension}" "" "${name}"
  WriteRegStr HKCU "${CLASSES}\Quorvane.${extension}\DefaultIcon" "" "$INSTDIR\quorvane.exe,-2"
  WriteRegStr HKCU "${CLASSES}\Quorvane.${extension}\shell\open\command" "" \
    '"$INSTDIR\quorvane.exe" "%1"'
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

; What earlier versions offered beside .scr, which the editor does not
; open: taken away on installing over one, and on uninstalling.
!macro RemoveOfferedFileType extension
  DeleteRegValue HKCU "${CLASSES}\.${extension}\OpenWithProgids" "Quorvane.${extension}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.${extension}\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "${CLASSES}\.${extension}"
  DeleteRegKey HKCU "${CLASSES}\Quorvane.${extension}"
!macroend

; The user's PATH (HKCU Environment\Path). NSIS strings hold
; ${NSIS_MAX_STRLEN} characters with the final zero: a longer PATH could not be
; written back whole, so it is left as it is and the user is told.
!macro PathFunctions un
  ; $0: 0 when the PATH was read whole, 1 when there is none, 2 when it is too
  ; long (with $INSTDIR added, on installing) or not text; $1 its type
  ; (1 REG_SZ, 2 REG_EXPAND_SZ); $2 its text.
  Function ${un}ReadPath
    ; HKEY_CURRENT_USER; RRF_RT_ANY | RRF_NOEXPAND: its type and size only.
    System::Call 'advapi32::RegGetValueW(p 0x80000001, w "Environment", w "Path", i 0x1000FFFF, *i .r1, p 0, *i .r2) i .r0'
    ${If} $0 == 2  ; ERROR_FILE_NOT_FOUND
      StrCpy $0 1
      StrCpy $1 2  ; as Windows makes it
      StrCpy $2 ""
      Return
    ${EndIf}
    ${If} $0 != 0
    ${OrIf} $1 < 1
    ${OrIf} $1 > 2
      StrCpy $0 2
      Return
    ${EndIf}
    IntOp $2 $2 / 2  ; characters, with the final zero
    !if "${un}" == ""
      StrLen $3 "$INSTDIR"
      IntOp $2 $2 + $3
      IntOp $2 $2 + 1
    !endif
    ${If} $2 > ${NSIS_MAX_STRLEN}
      StrCpy $0 2
      Return
    ${EndIf}
    ReadRegStr $2 HKCU "Environment" "Path"
  FunctionEnd

  ; Writes $2 as the PATH, of type $1, and tells running programs (Explorer
  ; passes it on to the windows it opens next).
  Function ${un}WritePath
    ${If} $1 == 1
      WriteRegStr HKCU "Environment" "Path" "$2"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" "$2"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  FunctionEnd

  ; Pops a PATH and pushes it without the entries naming $INSTDIR (in any
  ; letter case, with or without a final \); every other entry stays as it
  ; was, empty ones included.
  Function ${un}PathWithout
    Exch $0  ; the PATH
    Push $1  ; what is kept
    Push $2  ; the entry being read
    Push $3  ; its next character
    Push $4  ; where that is
    Push $5  ; 1 once $1 holds an entry
    StrCpy $1 ""
    StrCpy $2 ""
    StrCpy $4 0
    StrCpy $5 0
    ${Do}
      StrCpy $3 $0 1 $4
      IntOp $4 $4 + 1
      ${If} $3 == ";"
      ${OrIf} $3 == ""
        ${If} $2 != "$INSTDIR"
        ${AndIf} $2 != "$INSTDIR\"
          ${If} $5 == 1
            StrCpy $1 "$1;$2"
          ${Else}
            StrCpy $1 "$2"
            StrCpy $5 1
          ${EndIf}
        ${EndIf}
        StrCpy $2 ""
        ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
      ${Else}
        StrCpy $2 "$2$3"
      ${EndIf}
    ${Loop}
    StrCpy $0 $1
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd
!macroend
!insertmacro PathFunctions ""
!insertmacro PathFunctions "un."

Var MadeParent

Section "Quorvane" SectionProgram
  SectionIn RO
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

  ; The shortcut starts the editor in its working folder, where Open and Save
  ; begin and a typed name is saved: the user's Pictures (Documents where
  ; there is none), never the hidden program folder. CreateShortCut takes
  ; $OUTDIR, and SetOutPath makes no folder that is there already. (A known
  ; folder that cannot be found or made reads as empty.)
  ${If} "$PICTURES" != ""
  ${AndIf} ${FileExists} "$PICTURES\*.*"
    SetOutPath "$PICTURES"
  ${ElseIf} "$DOCUMENTS" != ""
  ${AndIf} ${FileExists} "$DOCUMENTS\*.*"
    SetOutPath "$DOCUMENTS"
  ${Else}
    SetOutPath "$PROFILE"
  ${EndIf}
  CreateShortCut "$SMPROGRAMS\Quorvane.lnk" "$INSTDIR\quorvane.exe" "" "$INSTDIR\quorvane.exe" 0 \
    SW_SHOWNORMAL "" "Paint ZX Spectrum 53c pictures"

  !insertmacro FileType "53c" "ZX Spectrum 53c picture"
  !insertmacro FileType "atr" "ZX Spectrum attribute picture"
  !insertmacro RemoveOfferedFileType "scr"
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

Section "quorvane-convert in cmd (on the PATH)" SectionPath
  Call ReadPath
  ${If} $0 == 2
    DetailPrint "PATH left as it was: too long to change here"
    MessageBox MB_ICONEXCLAMATION|MB_OK "Your PATH is too long for this installer to change, so it is left as it is. To use quorvane-convert in cmd, add $INSTDIR to it in Settings (Edit environment variables for your account)." /SD IDOK
    Return
  ${EndIf}
  ${If} $0 == 1
    ; The uninstaller then takes the value away again rather than leave it empty.
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "QuorvaneMadePath" 1
  ${EndIf}
  Push $2
  Call PathWithout
  Pop $3
  ${If} $3 == $2  ; not on it yet
    ${If} $2 == ""
      StrCpy $2 "$INSTDIR"
    ${Else}
      StrCpy $2 "$2;$INSTDIR"
    ${EndIf}
    Call WritePath
    DetailPrint "Added to your PATH: $INSTDIR"
  ${EndIf}
SectionEnd

; /NOPATH leaves the PATH option off, for a silent install (/S /NOPATH).
Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOPATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionPath} 0
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "The editor and the converter, a Start-menu shortcut, and .53c and .atr files that open on a double-click."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} "Puts the program's folder on your PATH, so that quorvane-convert (and quorvane) run from cmd and PowerShell windows opened afterwards."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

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

  ; Exactly the PATH entry the installer added; a value it made goes too.
  ReadRegDWORD $5 HKCU "${UNINSTALL_KEY}" "QuorvaneMadePath"
  Call un.ReadPath
  ${If} $0 == 0
    Push $2
    Call un.PathWithout
    Pop $3
    ${If} $3 != $2
      ${If} $3 == ""
      ${AndIf} $5 == 1
        DeleteRegValue HKCU "Environment" "Path"
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      ${Else}
        StrCpy $2 $3
        Call un.WritePath
      ${EndIf}
    ${EndIf}
  ${ElseIf} $0 == 2
    MessageBox MB_ICONEXCLAMATION|MB_OK "Your PATH is too long for this uninstaller to change. If it holds $INSTDIR, take that out in Settings (Edit environment variables for your account)." /SD IDOK
  ${EndIf}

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

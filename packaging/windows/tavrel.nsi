; Tavrel's installer: the two programs and this README into Program Files\Tavrel, a
; Start-menu entry, an uninstaller (listed among the installed programs) and, if the
; person leaves its box ticked, Program Files\Tavrel added to their own PATH, so that
; pxgconv runs in any Command Prompt. Nothing else is changed; the uninstaller takes
; away exactly what was added (the PATH entry too, and nothing else of the PATH). Built
; by tools/package-windows.sh:
;   makensis -DVERSION=<version> -DSOURCE=<folder with the files> -DOUTFILE=<installer> tavrel.nsi
; The programs are 64-bit, and so is the installer (it runs where they run).
Target amd64-unicode
!include "MUI2.nsh"
!include "WinMessages.nsh"
!include "x64.nsh"

!define PUBLISHER "The Tavrel authors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel"

Name "Tavrel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tavrel"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Tavrel"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tavrel ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 the Tavrel authors"

!define MUI_ICON "${SOURCE}\tavrel.ico"
!define MUI_UNICON "${SOURCE}\tavrel.ico"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Tavrel"
!define MUI_FINISHPAGE_RUN_FUNCTION StartTavrel
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Started by Explorer, so that Tavrel runs as the person, not with the installer's rights.
Function StartTavrel
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\tavrel.exe"'
FunctionEnd

; PATH lists: entries separated by ";". Push LIST, push ENTRY, call: pops LIST without
; every entry equal to ENTRY (without regard to case, as Windows compares paths), and
; pushes 1 in front of it when ENTRY was there, else 0:  Pop $found  Pop $list
!macro PathWithout un
Function ${un}PathWithout
  Exch $1  ; the entry
  Exch
  Exch $0  ; the list
  Push $2  ; the list without the entry
  Push $3  ; the item being read
  Push $4  ; a character
  Push $5  ; where in the list
  Push $6  ; whether the entry was there
  Push $7  ; 1 while nothing is in $2 yet
  StrCpy $2 ""
  StrCpy $3 ""
  StrCpy $5 0
  StrCpy $6 0
  StrCpy $7 1
  next:
    StrCpy $4 $0 1 $5
    IntOp $5 $5 + 1
    StrCmp $4 ";" item
    StrCmp $4 "" item
    StrCpy $3 "$3$4"
    Goto next
  item:
    StrCmp $3 $1 0 keep
      StrCpy $6 1
      Goto kept
    keep:
      StrCmp $7 1 0 +3
        StrCpy $2 $3
        Goto +2
      StrCpy $2 "$2;$3"
      StrCpy $7 0
    kept:
    StrCpy $3 ""
    StrCmp $4 "" 0 next
  StrCpy $0 $2
  StrCpy $1 $6
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Exch $0
  Exch
  Exch $1
FunctionEnd
!macroend
!insertmacro PathWithout ""
!insertmacro PathWithout "un."

Section "-Tavrel"
  SetOutPath "$INSTDIR"
  File "${SOURCE}\tavrel.exe"
  File "${SOURCE}\pxgconv.exe"
  File "${SOURCE}\README.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  SetShellVarContext all
  ; Tavrel itself starts in the person's Pictures folder when started in its own folder.
  CreateShortcut "$SMPROGRAMS\Tavrel.lnk" "$INSTDIR\tavrel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tavrel ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The person's own PATH (HKCU\Environment), so that "pxgconv" runs in a Command Prompt.
; A PATH this installer cannot hold whole (NSIS strings are NSIS_MAX_STRLEN long) is
; left alone rather than cut short.
Section "Add Tavrel's folder to my PATH (pxgconv in a Command Prompt)" PathSection
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 "$0;$INSTDIR"
  IntCmp $1 ${NSIS_MAX_STRLEN} tooLong 0 tooLong
  Push $0
  Push $INSTDIR
  Call PathWithout
  Pop $1
  Pop $2
  StrCmp $1 1 done  ; there already: it stays, and stays when Tavrel goes
  StrCmp $0 "" 0 +3
    StrCpy $0 "$INSTDIR"
    Goto write
  StrCpy $0 "$0;$INSTDIR"
  write:
  WriteRegExpandStr HKCU "Environment" "Path" $0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "AddedToPath" "$INSTDIR"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  Goto done
  tooLong:
  DetailPrint "Your PATH is too long to change here: add $INSTDIR to it yourself."
  done:
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Tavrel.lnk"
  Delete "$INSTDIR\tavrel.exe"
  Delete "$INSTDIR\pxgconv.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only if empty: what a person put there stays.
  RMDir "$INSTDIR"
  ; The PATH entry this installer added, and only it.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  StrCmp $1 "" pathDone
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $2 $0
  IntCmp $2 ${NSIS_MAX_STRLEN} pathDone 0 pathDone
  Push $0
  Push $1
  Call un.PathWithout
  Pop $2
  Pop $0
  StrCmp $2 1 0 pathDone
  StrCmp $0 "" 0 +3
    DeleteRegValue HKCU "Environment" "Path"
    Goto pathChanged
  WriteRegExpandStr HKCU "Environment" "Path" $0
  pathChanged:
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  pathDone:
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

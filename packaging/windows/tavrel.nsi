; Tavrel's installer: the two programs and this README into Program Files\Tavrel, a
; Start-menu entry, and an uninstaller (listed among the installed programs). Nothing
; else is changed. Built by tools/package-windows.sh:
;   makensis -DSOURCE=<folder with the files> -DOUTFILE=<installer> tavrel.nsi
; The programs are 64-bit, and so is the installer (it runs where they run).
Target amd64-unicode
!include "x64.nsh"

!define VERSION "1.01"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel"

Name "Tavrel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tavrel"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
Icon "${SOURCE}\tavrel.ico"
UninstallIcon "${SOURCE}\tavrel.ico"
VIProductVersion "1.1.0.0"
VIAddVersionKey "ProductName" "Tavrel"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tavrel ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 the Tavrel contributors"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Tavrel"
  SetOutPath "$INSTDIR"
  File "${SOURCE}\tavrel.exe"
  File "${SOURCE}\pxgconv.exe"
  File "${SOURCE}\README.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\Tavrel.lnk" "$INSTDIR\tavrel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tavrel ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tavrel authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrel.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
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
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

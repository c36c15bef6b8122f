; Tavrel's installer, for all users: the two programs, Explorer's thumbnail handler and
; this README into Program Files\Tavrel, a Start-menu entry, an uninstaller (listed among
; the installed programs), the thumbnail handler registered for .pxg, .icn, .msk and .hic
; files (but for a name another program already shows thumbnails of: that one is left as
; it is, and the installer says so) and, if the person leaves its box ticked, Program
; Files\Tavrel added to the machine's PATH, so that pxgconv runs in any Command Prompt.
; Nothing else is changed; the uninstaller takes away exactly what was added (the PATH
; entry too, and nothing else of the PATH; the thumbnail keys it made, and no other).
; Built
; by tools/package-windows.sh:
;   makensis -DVERSION=<version> -DSOURCE=<folder with the files> -DOUTFILE=<installer> tavrel.nsi
; The programs are 64-bit, and so is the installer (it runs where they run).
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"

!define PUBLISHER "The Tavrel authors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel"
; The thumbnail handler's class (desktop/explorer/thumbnail_class.h, the same number) and
; the number under which an extension's ShellEx key names its thumbnail handler.
!define THUMBNAIL_CLASS "{4F56B765-76C2-4C79-A399-52DC785F0D9D}"
!define THUMBNAIL_HANDLER "{e357fccd-a995-4576-b01f-234630154e96}"
!define CLASS_KEY "Software\Classes\CLSID\${THUMBNAIL_CLASS}"

; The thumbnail handler for files named *EXTENSION, unless another program's is there;
; recorded in the uninstaller's key ("Thumbnails.pxg" = 1), so that only what this
; installer claimed is taken away.
!macro ThumbnailsFor EXTENSION ID
  ReadRegStr $0 HKCR "${EXTENSION}\ShellEx\${THUMBNAIL_HANDLER}" ""
  StrCmp $0 "" claim_${ID}
  StrCmp $0 "${THUMBNAIL_CLASS}" claimed_${ID}
  DetailPrint "Another program shows thumbnails of ${EXTENSION} files ($0): left as it is."
  Goto done_${ID}
  claim_${ID}:
  WriteRegStr HKLM "Software\Classes\${EXTENSION}\ShellEx\${THUMBNAIL_HANDLER}" "" "${THUMBNAIL_CLASS}"
  claimed_${ID}:
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Thumbnails${EXTENSION}" 1
  done_${ID}:
!macroend

; Takes away the handler of *EXTENSION if this installer claimed it and it is still Tavrel's.
!macro ThumbnailsGone EXTENSION ID
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Thumbnails${EXTENSION}"
  IntCmp $0 1 0 gone_${ID} gone_${ID}
  ReadRegStr $1 HKLM "Software\Classes\${EXTENSION}\ShellEx\${THUMBNAIL_HANDLER}" ""
  StrCmp $1 "${THUMBNAIL_CLASS}" 0 gone_${ID}
  DeleteRegKey HKLM "Software\Classes\${EXTENSION}\ShellEx\${THUMBNAIL_HANDLER}"
  DeleteRegKey /ifempty HKLM "Software\Classes\${EXTENSION}\ShellEx"
  DeleteRegKey /ifempty HKLM "Software\Classes\${EXTENSION}"
  gone_${ID}:
!macroend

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

Section "-Tavrel"
  SetOutPath "$INSTDIR"
  File "${SOURCE}\tavrel.exe"
  File "${SOURCE}\pxgconv.exe"
  File "${SOURCE}\tavrel-thumbnails.dll"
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
  ; Explorer's thumbnails (desktop/explorer/thumbnail_provider.cpp).
  WriteRegStr HKLM "${CLASS_KEY}" "" "Tavrel thumbnails of PXG pictures"
  WriteRegStr HKLM "${CLASS_KEY}\InprocServer32" "" "$INSTDIR\tavrel-thumbnails.dll"
  WriteRegStr HKLM "${CLASS_KEY}\InprocServer32" "ThreadingModel" "Apartment"
  !insertmacro ThumbnailsFor ".pxg" pxg
  !insertmacro ThumbnailsFor ".icn" icn
  !insertmacro ThumbnailsFor ".msk" msk
  !insertmacro ThumbnailsFor ".hic" hic
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; associations changed
SectionEnd

; The machine's PATH (an installation for all users), so that "pxgconv" runs in a Command
; Prompt. path-entry.exe (path_entry.cpp) edits it: NSIS's own strings end at 1,024
; characters, and PATHs are often longer. What it answers says how the entry was added,
; so that the uninstaller takes away exactly that.
Section "Add Tavrel's folder to the PATH (pxgconv in a Command Prompt)" PathSection
  InitPluginsDir
  File "/oname=$PLUGINSDIR\path-entry.exe" "${SOURCE}\path-entry.exe"
  ExecWait '"$PLUGINSDIR\path-entry.exe" add "$INSTDIR"' $0
  IntCmp $0 1 done  ; there already: it stays, and stays when Tavrel goes
  IntCmp $0 2 failed
  WriteRegStr HKLM "${UNINSTALL_KEY}" "AddedToPath" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PathEntryAdded" $0
  Goto done
  failed:
  DetailPrint "The PATH could not be changed: add $INSTDIR to it yourself."
  done:
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Tavrel.lnk"
  Delete "$INSTDIR\tavrel.exe"
  Delete "$INSTDIR\pxgconv.exe"
  !insertmacro ThumbnailsGone ".pxg" pxg
  !insertmacro ThumbnailsGone ".icn" icn
  !insertmacro ThumbnailsGone ".msk" msk
  !insertmacro ThumbnailsGone ".hic" hic
  DeleteRegKey HKLM "${CLASS_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  ; Explorer may still hold the handler: then it goes at the next start of Windows.
  Delete /REBOOTOK "$INSTDIR\tavrel-thumbnails.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only if empty: what a person put there stays.
  RMDir "$INSTDIR"
  ; The PATH entry this installer added, and only it (earlier installers added it to the
  ; installing person's own PATH, and recorded no PathEntryAdded).
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  StrCmp $1 "" pathDone
  InitPluginsDir
  File "/oname=$PLUGINSDIR\path-entry.exe" "${SOURCE}\path-entry.exe"
  ClearErrors
  ReadRegDWORD $2 HKLM "${UNINSTALL_KEY}" "PathEntryAdded"
  IfErrors 0 +3
    ExecWait '"$PLUGINSDIR\path-entry.exe" remove-user "$1"'
    Goto pathDone
  ExecWait '"$PLUGINSDIR\path-entry.exe" remove "$1" $2'
  pathDone:
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

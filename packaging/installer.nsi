; The Windows installer of the receipt printer driver package: copies QORVAPTR.dll, the POS
; printer control stand-in and the programs, registers QORVAPTR.dll with regsvr32, registers
; the stand-in only where no POS printer control is registered, puts the test utility (with its
; logo beside it) and the setup tool in the Start menu, and uninstalls all of it: the files, the
; folders it made, its registrations and the setup tool's own registration as an automation
; server. The device entries the setup tool wrote stay, on purpose: a reinstallation finds its
; printers set up as they were.
;
;   makensis -DOUTFILE=... -DVERSION=3.1.3.7 -DSO_DLL=... -DCONTROL_DLL=... -DPOSCTL_EXE=... -DREGSVR_EXE=...
;            -DSLIPBENCH_EXE=... -DLOGO_BMP=... -DLOGO_PNG=... -DREGSMITH_EXE=... installer.nsi
; Silent use: installer.exe /S [/D=C:\path], uninstall.exe /S.
Unicode true
!include "FileFunc.nsh"
!ifndef OUTFILE | VERSION | SO_DLL | CONTROL_DLL | POSCTL_EXE | REGSVR_EXE | SLIPBENCH_EXE | LOGO_BMP | LOGO_PNG | REGSMITH_EXE
  !error "OUTFILE, VERSION, SO_DLL, CONTROL_DLL, POSCTL_EXE, REGSVR_EXE, SLIPBENCH_EXE, LOGO_BMP, LOGO_PNG and REGSMITH_EXE must be defined"
!endif

!define PRODUCT "QORVAPTR"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QORVAPTR"
!define CONTROL_CLASS "CLSID\{CCB90152-B81E-11D2-AB74-0040054C3719}"
; Written by regsmith.exe when a person starts it (its dialogs' automation server).
!define REGSMITH_PROGID "Regsmith.Application"
!define REGSMITH_CLASS "CLSID\{1DF49A4D-BE44-437C-8305-881B65ADE107}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\Qorva\QORVAPTR"
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" ""

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  ; The folder that holds the installation's (Program Files\Qorva by default) goes with it when
  ; the installer made it.
  ${GetParent} "$INSTDIR" $2
  StrCpy $3 ""
  IfFileExists "$2\*.*" parent_there
    StrCpy $3 "$2"
  parent_there:
  SetOutPath "$INSTDIR"
  File "${SO_DLL}"
  File "${CONTROL_DLL}"
  File "${POSCTL_EXE}"
  File "${REGSVR_EXE}"
  File "${SLIPBENCH_EXE}"
  File "${LOGO_BMP}"
  File "${LOGO_PNG}"
  File "${REGSMITH_EXE}"
  ; A shortcut starts its program in the folder that is the output path when it is made: the
  ; test utility finds its logos there by the relative names "Qorva.bmp" and "Qorva.png".
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Qorva"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Qorva\Slipbench.lnk" "$INSTDIR\slipbench.exe"
  CreateShortCut "$SMPROGRAMS\Qorva\Regsmith.lnk" "$INSTDIR\regsmith.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT} POS printer service object"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  StrCmp $3 "" +2
    WriteRegStr HKLM "${UNINST_KEY}" "CreatedFolder" "$3"

  ; The service object must register, or the installation has failed.
  ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\QORVAPTR.dll"' $0
  StrCmp $0 "0" so_registered
    DetailPrint "QORVAPTR.dll could not be registered (regsvr32 ended with $0)"
    SetErrorLevel 3
    Abort "QORVAPTR.dll could not be registered"
  so_registered:

  ; The control stand-in only where no POS printer control is registered: a real one stays.
  ReadRegStr $1 HKCR "${CONTROL_CLASS}\InprocServer32" ""
  StrCmp $1 "" 0 control_done
    ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\QorvaPOSPrinter.dll"' $0
    StrCmp $0 "0" 0 control_done
    WriteRegStr HKLM "${UNINST_KEY}" "ControlRegistered" "1"
  control_done:
SectionEnd

; Removes the setup tool's automation server registration from ROOT (HKLM or HKCU: a person
; who started it without administrator rights has it in HKCU\Software\Classes) when it names
; this installation's regsmith.exe.
!macro RemoveRegsmithServer ROOT
  ReadRegStr $0 ${ROOT} "Software\Classes\${REGSMITH_CLASS}\LocalServer32" ""
  StrCmp $0 "$INSTDIR\regsmith.exe" 0 +3
    DeleteRegKey ${ROOT} "Software\Classes\${REGSMITH_CLASS}"
    DeleteRegKey ${ROOT} "Software\Classes\${REGSMITH_PROGID}"
!macroend

Section "Uninstall"
  ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\QORVAPTR.dll"'
  ReadRegStr $0 HKLM "${UNINST_KEY}" "ControlRegistered"
  StrCmp $0 "1" 0 control_left
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\QorvaPOSPrinter.dll"'
  control_left:
  !insertmacro RemoveRegsmithServer HKLM
  !insertmacro RemoveRegsmithServer HKCU
  Delete "$INSTDIR\QORVAPTR.dll"
  Delete "$INSTDIR\QorvaPOSPrinter.dll"
  Delete "$INSTDIR\posctl.exe"
  Delete "$INSTDIR\regsvr.exe"
  Delete "$INSTDIR\slipbench.exe"
  Delete "$INSTDIR\Qorva.bmp"
  Delete "$INSTDIR\Qorva.png"
  Delete "$INSTDIR\regsmith.exe"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Qorva\Slipbench.lnk"
  Delete "$SMPROGRAMS\Qorva\Regsmith.lnk"
  RMDir "$SMPROGRAMS\Qorva"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; Only when empty: files a person put there stay, and so does the folder that holds them.
  ReadRegStr $1 HKLM "${UNINST_KEY}" "CreatedFolder"
  StrCmp $1 "" +2
    RMDir "$1"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

; The Windows installer of the receipt printer driver package: copies QORVAPTR.dll, the POS
; printer control stand-in and the programs, registers QORVAPTR.dll with regsvr32, registers
; the stand-in only where no POS printer control is registered, and uninstalls all of it.
;
;   makensis -DOUTFILE=... -DSO_DLL=... -DCONTROL_DLL=... -DPOSCTL_EXE=... -DREGSVR_EXE=... installer.nsi
; Silent use: installer.exe /S [/D=C:\path], uninstall.exe /S.
Unicode true
!ifndef OUTFILE | SO_DLL | CONTROL_DLL | POSCTL_EXE | REGSVR_EXE
  !error "OUTFILE, SO_DLL, CONTROL_DLL, POSCTL_EXE and REGSVR_EXE must be defined"
!endif

!define PRODUCT "QORVAPTR"
!define VERSION "3.1.3.7"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QORVAPTR"
!define CONTROL_CLASS "CLSID\{CCB90152-B81E-11D2-AB74-0040054C3719}"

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
  SetOutPath "$INSTDIR"
  File "${SO_DLL}"
  File "${CONTROL_DLL}"
  File "${POSCTL_EXE}"
  File "${REGSVR_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT} POS printer service object"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'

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

Section "Uninstall"
  ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\QORVAPTR.dll"'
  ReadRegStr $0 HKLM "${UNINST_KEY}" "ControlRegistered"
  StrCmp $0 "1" 0 control_left
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\QorvaPOSPrinter.dll"'
  control_left:
  Delete "$INSTDIR\QORVAPTR.dll"
  Delete "$INSTDIR\QorvaPOSPrinter.dll"
  Delete "$INSTDIR\posctl.exe"
  Delete "$INSTDIR\regsvr.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd

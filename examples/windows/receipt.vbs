' Prints a short sales receipt with an EAN-13 barcode through the POS printer control: open,
' claim, enable, the receipt in one transaction, the cut, a wait for the printer to take it,
' release, close. Output is asynchronous: the transaction's OutputID comes back in the
' control's OutputCompleteEvent once the printer has the receipt. An output error (paper out,
' cover open, cable pulled) arrives as its ErrorEvent, answered with retry twice, then clear.
'
'   cscript //nologo receipt.vbs [DEVICE]      (DEVICE: RX10 unless given)
' Exit status: 0 printed, 1 not (the failing call and its result are printed).
Option Explicit

Const OPOS_SUCCESS = 0
Const OPOS_ER_RETRY = 11, OPOS_ER_CLEAR = 12
Const PTR_S_RECEIPT = 2, PTR_MM_DOTS = 1
Const PTR_TP_TRANSACTION = 11, PTR_TP_NORMAL = 12
Const PTR_BCS_EAN13 = 104, PTR_BC_CENTER = -2, PTR_BC_TEXT_BELOW = -13
Const PTR_CP_FULLCUT = 100

Dim device, printer, events, retries, cleared, completed, ESC
device = "RX10"
If WScript.Arguments.Count > 0 Then device = WScript.Arguments(0)
ESC = Chr(27)
retries = 0 : cleared = False : completed = 0

' The control's events reach the Printer_ subroutines where the script host connects them.
On Error Resume Next
Set printer = WScript.CreateObject("OPOS.POSPrinter", "Printer_")
events = (Err.Number = 0)
Err.Clear
On Error GoTo 0
If Not events Then
  Set printer = CreateObject("OPOS.POSPrinter")
  WScript.Echo "this script host connects no events: an output error is not answered"
End If

Sub Printer_ErrorEvent(ResultCode, ResultCodeExtended, ErrorLocus, pErrorResponse)
  If retries < 2 Then
    pErrorResponse = OPOS_ER_RETRY
    WScript.Echo "error event: ResultCode " & ResultCode & ", ResultCodeExtended " & ResultCodeExtended & ": retry"
  Else
    pErrorResponse = OPOS_ER_CLEAR
    cleared = True
    WScript.Echo "error event: ResultCode " & ResultCode & ", ResultCodeExtended " & ResultCodeExtended & ": clear"
  End If
  retries = retries + 1
End Sub

Sub Printer_OutputCompleteEvent(OutputID)
  completed = OutputID
End Sub

Sub Check(what, result)
  If result <> OPOS_SUCCESS Then
    WScript.Echo what & " failed: " & result & " (ResultCodeExtended " & printer.ResultCodeExtended & ")"
    printer.Close
    WScript.Quit 1
  End If
End Sub

Check "Open", printer.Open(device)
Check "ClaimDevice", printer.ClaimDevice(1000)
printer.DeviceEnabled = True
Check "DeviceEnabled", printer.ResultCode
printer.MapMode = PTR_MM_DOTS
printer.AsyncMode = True

Check "TransactionPrint", printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION)
Check "PrintNormal", printer.PrintNormal(PTR_S_RECEIPT, _
  ESC & "|cA" & ESC & "|bC" & ESC & "|2CQORVA MARKET" & vbLf & ESC & "|N" & _
  ESC & "|cA12 Harbour Road" & vbLf & vbLf & _
  "Coffee beans 500 g        7.90" & vbLf & _
  "Oat milk 1 l              1.95" & vbLf & _
  ESC & "|bCTOTAL                     9.85" & ESC & "|N" & vbLf & vbLf)
Check "PrintBarCode", printer.PrintBarCode(PTR_S_RECEIPT, "4902720005074", PTR_BCS_EAN13, 120, _
  printer.RecLineWidth, PTR_BC_CENTER, PTR_BC_TEXT_BELOW)
Check "PrintNormal", printer.PrintNormal(PTR_S_RECEIPT, ESC & "|cAThank you" & vbLf & ESC & "|4lF")
Check "CutPaper", printer.CutPaper(PTR_CP_FULLCUT)
Check "TransactionPrint", printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL)

' Waits (at most 60 s) for the receipt's output complete event. Without events, or from a
' service object that numbers no output (OutputID 0), Close waits for the queued output.
Dim id, i
id = printer.OutputID
If events And id <> 0 Then
  For i = 1 To 600
    If cleared Or completed >= id Then Exit For
    WScript.Sleep 100
  Next
  If cleared Then
    WScript.Echo "the printer did not take the receipt: cleared"
  ElseIf completed < id Then
    WScript.Echo "the printer did not take the receipt within 60 s"
    cleared = True
  End If
End If
printer.ReleaseDevice
printer.Close
If cleared Then WScript.Quit 1
WScript.Echo "printed the receipt on " & device
WScript.Quit 0

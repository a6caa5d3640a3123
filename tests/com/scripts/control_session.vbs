' The POS printer control created by its ProgID, as an application drives it: the same
' session as session.posctl. Argument: the device name.
Option Explicit
Dim p, device
device = WScript.Arguments(0)
Set p = CreateObject("OPOS.POSPrinter")
p.Open device
If p.ResultCode <> 0 Then
  WScript.Echo "Open " & p.ResultCode
  WScript.Quit 1
End If
p.ClaimDevice 1000
If p.ResultCode <> 0 Then
  WScript.Echo "ClaimDevice " & p.ResultCode
  WScript.Quit 1
End If
p.DeviceEnabled = True
p.PrintNormal 2, Chr(27) & "|cAHello" & vbLf
WScript.Echo "PrintNormal " & p.ResultCode
WScript.Echo "State " & p.State
p.Close
WScript.Echo "State " & p.State
WScript.Quit 0

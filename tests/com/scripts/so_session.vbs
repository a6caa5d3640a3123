' The service object created by its ProgID and driven as the POS printer control drives it:
' the same session as session.posctl. Argument: the device name.
Option Explicit
Dim so, rc, device
device = WScript.Arguments(0)
Set so = CreateObject("QORVAPTR.POSPrinterSO")
rc = so.OpenService("POSPrinter", device, Nothing)
If rc <> 0 Then
  WScript.Echo "OpenService " & rc
  WScript.Quit 1
End If
rc = so.ClaimDevice(1000)
If rc <> 0 Then
  WScript.Echo "ClaimDevice " & rc
  WScript.Quit 1
End If
so.SetPropertyNumber 3, 1  ' DeviceEnabled
rc = so.PrintNormal(2, Chr(27) & "|cAHello" & vbLf)
WScript.Echo "PrintNormal " & rc
WScript.Echo "State " & so.GetPropertyNumber(9)
rc = so.CloseService()
WScript.Echo "State " & so.GetPropertyNumber(9)
WScript.Quit 0

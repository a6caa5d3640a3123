' The installed service object, created by its ProgID: a closed object reads State 1.
Option Explicit
Dim so
Set so = CreateObject("QORVAPTR.POSPrinterSO")
WScript.Echo "State " & so.GetPropertyNumber(9)

# Prints a short sales receipt with an EAN-13 barcode through the POS printer control: open,
# claim, enable, the receipt in one transaction, the cut, a wait for the printer to take it,
# release, close. Output is asynchronous: the transaction's OutputID comes back in the
# control's OutputCompleteEvent once the printer has the receipt. An output error (paper out,
# cover open, cable pulled) arrives as its ErrorEvent. PowerShell runs an event's action after
# the event has returned, so the action cannot answer it: the script clears the output
# itself (ClearOutput) once it has seen the error.
#
#   powershell -ExecutionPolicy Bypass -File receipt.ps1 [DEVICE]    (DEVICE: RX10 unless given)
# Exit status: 0 printed, 1 not (the failing call and its result are printed).
param([string]$Device = "RX10")

$OPOS_SUCCESS = 0
$PTR_S_RECEIPT = 2; $PTR_MM_DOTS = 1
$PTR_TP_TRANSACTION = 11; $PTR_TP_NORMAL = 12
$PTR_BCS_EAN13 = 104; $PTR_BC_CENTER = -2; $PTR_BC_TEXT_BELOW = -13
$PTR_CP_FULLCUT = 100
$ESC = [char]27

$printer = New-Object -ComObject OPOS.POSPrinter
$state = [hashtable]::Synchronized(@{ Error = ""; Completed = 0 })

# The control's events, sunk through its connection point.
$errorSub = Register-ObjectEvent -InputObject $printer -EventName ErrorEvent -MessageData $state -Action {
  $Event.MessageData.Error = "ResultCode $($Event.SourceArgs[0]), ResultCodeExtended $($Event.SourceArgs[1])"
}
$completeSub = Register-ObjectEvent -InputObject $printer -EventName OutputCompleteEvent -MessageData $state -Action {
  $Event.MessageData.Completed = $Event.SourceArgs[0]
}

function Check([string]$What, [int]$Result) {
  if ($Result -ne $OPOS_SUCCESS) {
    Write-Host "$What failed: $Result (ResultCodeExtended $($printer.ResultCodeExtended))"
    $printer.Close() | Out-Null
    exit 1
  }
}

Check "Open" $printer.Open($Device)
Check "ClaimDevice" $printer.ClaimDevice(1000)
$printer.DeviceEnabled = $true
Check "DeviceEnabled" $printer.ResultCode
$printer.MapMode = $PTR_MM_DOTS
$printer.AsyncMode = $true

Check "TransactionPrint" $printer.TransactionPrint($PTR_S_RECEIPT, $PTR_TP_TRANSACTION)
Check "PrintNormal" $printer.PrintNormal($PTR_S_RECEIPT,
  "$ESC|cA$ESC|bC$ESC|2CQORVA MARKET`n$ESC|N" +
  "$ESC|cA12 Harbour Road`n`n" +
  "Coffee beans 500 g        7.90`n" +
  "Oat milk 1 l              1.95`n" +
  "$ESC|bCTOTAL                     9.85$ESC|N`n`n")
Check "PrintBarCode" $printer.PrintBarCode($PTR_S_RECEIPT, "4902720005074", $PTR_BCS_EAN13, 120,
  $printer.RecLineWidth, $PTR_BC_CENTER, $PTR_BC_TEXT_BELOW)
Check "PrintNormal" $printer.PrintNormal($PTR_S_RECEIPT, "$ESC|cAThank you`n$ESC|4lF")
Check "CutPaper" $printer.CutPaper($PTR_CP_FULLCUT)
Check "TransactionPrint" $printer.TransactionPrint($PTR_S_RECEIPT, $PTR_TP_NORMAL)

# Waits (at most 60 s) for the receipt's output complete event. From a service object that
# numbers no output (OutputID 0), Close waits for the queued output.
$id = $printer.OutputID
$printed = $true
if ($id -ne 0) {
  for ($i = 0; $i -lt 600 -and -not $state.Error -and $state.Completed -lt $id; $i++) { Start-Sleep -Milliseconds 100 }
  if ($state.Error) {
    Write-Host "error event: $($state.Error): the receipt is cleared"
    $printer.ClearOutput() | Out-Null
    $printed = $false
  }
  elseif ($state.Completed -lt $id) { Write-Host "the printer did not take the receipt within 60 s"; $printed = $false }
}
$printer.ReleaseDevice() | Out-Null
$printer.Close() | Out-Null
Unregister-Event -SourceIdentifier $errorSub.Name
Unregister-Event -SourceIdentifier $completeSub.Name
if (-not $printed) { exit 1 }
Write-Host "printed the receipt on $Device"
exit 0

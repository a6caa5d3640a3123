// Resource identifiers of the setup tool: its dialogs, their controls, its icon and strings.
// Shared by the portable dialog logic and the Windows templates (regsmith.rc).
#pragma once

#define IDS_OLE_INIT_FAILED 100
#define IDD_REGSMITH_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_PORT_SETTINGS 130
#define IDD_SETUP_PORT 131

// Main dialog. "Close" is IDOK (1), the default button; Escape and the close box send IDCANCEL.
#define IDC_NAME_PRINTER 1001
#define IDC_NAME_CASHDRAWER 1002
#define IDC_NAME_LINEDISPLAY 1003
#define IDC_NAME_SCANNER 1004
#define IDC_NAME_MSR 1005
#define IDC_SETUP_PRINTER 1011
#define IDC_SETUP_CASHDRAWER 1012
#define IDC_SETUP_LINEDISPLAY 1013
#define IDC_SETUP_SCANNER 1014
#define IDC_SETUP_MSR 1015
#define IDC_DELETE_PRINTER 1021
#define IDC_DELETE_CASHDRAWER 1022
#define IDC_DELETE_LINEDISPLAY 1023
#define IDC_DELETE_SCANNER 1024
#define IDC_DELETE_MSR 1025

// Port settings dialog.
#define IDC_PORT 1100
#define IDC_BAUD 1101
#define IDC_DATABITS 1102
#define IDC_PARITY 1103
#define IDC_STOPBITS 1104
#define IDC_PORTS 1105
#define IDC_PORTS_LABEL 1106
#define IDC_TD_TIMEOUT 1107
#define IDC_RD_TIMEOUT 1108
#define IDC_RTS 1109
#define IDC_CTS 1110
#define IDC_DSR 1111
#define IDC_DTR 1112
#define IDC_SOFT_HANDSHAKE 1113
#define IDC_TX_START_OFF 1114
#define IDC_XON 1115
#define IDC_XOFF 1116
#define IDC_LDN 1117
#define IDC_PORT_USE 1118
#define IDC_PORT_USE_LABEL 1119
#define IDC_BAUD_LABEL 1120
#define IDC_DATABITS_LABEL 1121
#define IDC_PARITY_LABEL 1122
#define IDC_STOPBITS_LABEL 1123
#define IDC_TD_LABEL 1124
#define IDC_RD_LABEL 1125
#define IDC_XON_LABEL 1126
#define IDC_XOFF_LABEL 1127
#define IDC_RS232_GROUP 1128
#define IDC_HARDWARE_GROUP 1129
#define IDC_SOFTWARE_GROUP 1130

// Confirmation dialog.
#define IDC_DEVICE_PORT 1200

// The standard buttons' ids, as the system's headers define them.
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

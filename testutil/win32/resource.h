// Resource identifiers of slipbench.exe.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_SLIPBENCH_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_POSPRINTER1 1000
#define IDC_COMBO_DEVICE 1001
#define IDC_BUTTON_OPEN 1003
#define IDC_BUTTON_NORMAL 1004
#define IDC_BUTTON_BARCODE 1005
#define IDC_BUTTON_BITMAP 1006
#define IDC_BUTTON_CHECKHEALTH 1007

// The system menu's about command (system commands use the high 12 bits only).
#define IDM_ABOUTBOX 0x0010

// Dialog initialisation data: per item, its id, this message and the item's persisted state.
#define RT_SLIPBENCH_DLGINIT 240
#define DLGINIT_LOADFROMSTREAM 0x0376

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

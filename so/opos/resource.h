// Resource identifiers of the service object module: the interactive health-check dialog and
// its controls.
#pragma once

#define IDD_CHECKHEALTH 201

// Controls of the health-check dialog. "&Start" and "&Close" are the standard IDOK (1) and
// IDCANCEL (2), so that Enter starts the check and Escape or the system menu's close closes it.
#define IDC_CHECKHEALTH_START 1
#define IDC_CHECKHEALTH_CLOSE 2
#define IDC_RADIO_RECEIPT 201
#define IDC_RADIO_JOURNAL 202
#define IDC_RADIO_SLIP 203
#define IDC_EDIT_RESULT 204

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

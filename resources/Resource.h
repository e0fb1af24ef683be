#pragma once
// Resource ids of the dialog program. IDOK and IDCANCEL are the kit's
// (kit/MessageBox.h): the About box's OK and the main dialog's Close button
// share them with the message-box answers, as dialog managers expect.

#include "kit/MessageBox.h"

// The application's title: message-box captions and the settings' name.
constexpr char APP_TITLE[] = "Rescue Client for ZentroMax";

// Dialogs
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_MAIN = 102;

// Strings (a separate id space from the dialogs)
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDP_SOCKETS_INIT_FAILED = 102;
constexpr int IDS_STOPTRANSFER = 103;
constexpr int IDS_COPYDETAILS = 104;
constexpr int IDS_FINDMCUS = 105;
constexpr int IDS_HISTORY = 106;
constexpr int IDS_COPYSHA256 = 107;

// Icons
constexpr int IDR_MAINFRAME = 128;

// Controls of IDD_MAIN
constexpr int IDC_STATIC = -1;
constexpr int IDC_SEND = 1000;
constexpr int IDC_IPADDRESS = 1001;
constexpr int IDC_FILENAME = 1003;
constexpr int IDC_BROWSE = 1004;
constexpr int IDC_PROGRESS = 1005;
constexpr int IDC_STATUS = 1006;
// The sign beside the status line when it tells of a failure (made by the dialog).
constexpr int IDC_STATUSMARK = 1007;
// Beside the template's controls: the search for MCUs after the address, and
// the commands' menu after Close.
constexpr int IDC_FIND = 1008;
constexpr int IDC_MORE = 1009;

// Commands of the window menu; the low four bits belong to the window manager.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
constexpr unsigned IDM_STOPTRANSFER = 0x0020;
constexpr unsigned IDM_COPYDETAILS = 0x0030;
constexpr unsigned IDM_FINDMCUS = 0x0040;
constexpr unsigned IDM_HISTORY = 0x0050;
constexpr unsigned IDM_COPYSHA256 = 0x0060;

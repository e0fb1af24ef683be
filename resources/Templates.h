#pragma once
// The dialog program's templates, strings and icon: the only place its visible
// texts and layout are written down. The texts are the English source; each is
// marked for the catalogs in the context "Resources", and the dialog shows its
// translation (app/DialogTemplate.h).

#include <QtGlobal>

#include "resources/Resource.h"
#include "resources/ResourceFormat.h"

inline constexpr SControlTemplate g_mainDialogControls[] = {
    {IDC_STATIC, EControlKind::Static, QT_TRANSLATE_NOOP("Resources", "MCU IP Address:"), 7, 10, 55, 8,
     WS_GROUP},
    {IDC_IPADDRESS, EControlKind::IPAddress, nullptr, 66, 7, 100, 15, WS_TABSTOP},
    // Added beside the address: the way to an address not known by heart.
    {IDC_FIND, EControlKind::PushButton, QT_TRANSLATE_NOOP("Resources", "&Find…"), 172, 7, 50, 15,
     WS_TABSTOP},
    {IDC_STATIC, EControlKind::Static, QT_TRANSLATE_NOOP("Resources", "Filename:"), 7, 34, 32, 8, WS_GROUP},
    {IDC_FILENAME, EControlKind::Edit, nullptr, 66, 31, 236, 14, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
    {IDC_BROWSE, EControlKind::PushButton, QT_TRANSLATE_NOOP("Resources", "&Browse"), 252, 52, 50, 14,
     WS_TABSTOP},
    {IDC_SEND, EControlKind::DefPushButton, QT_TRANSLATE_NOOP("Resources", "&Send"), 96, 135, 50, 16,
     WS_TABSTOP},
    {IDCANCEL, EControlKind::PushButton, QT_TRANSLATE_NOOP("Resources", "&Close"), 162, 135, 50, 16,
     WS_TABSTOP},
    // Added beside Close: the context menu's commands where they can be seen.
    {IDC_MORE, EControlKind::PushButton, QT_TRANSLATE_NOOP("Resources", "&More"), 228, 135, 50, 16,
     WS_TABSTOP},
    {IDC_PROGRESS, EControlKind::Progress, nullptr, 7, 111, 295, 14, WS_BORDER | PBS_SMOOTH},
    // What the client socket is doing, in the band between Browse and the bar;
    // a text too long for this line wraps to a second one above it.
    {IDC_STATUS, EControlKind::Static, "", 7, 92, 295, 10, SS_NOPREFIX},
};

inline constexpr SDialogTemplate g_mainDialog = {IDD_MAIN,
                                                 QT_TRANSLATE_NOOP("Resources", "Rescue Client for Zentro"),
                                                 309,
                                                 158,
                                                 "MS Shell Dlg",
                                                 8,
                                                 g_mainDialogControls};

inline constexpr SControlTemplate g_aboutBoxControls[] = {
    {IDC_STATIC, EControlKind::Icon, nullptr, 11, 17, 20, 20, 0, IDR_MAINFRAME},
    {IDC_STATIC, EControlKind::Static,
     QT_TRANSLATE_NOOP("Resources", "Zentro Packet File Transfer for Rescue Mode\nVersion 1.0"), 40, 10, 171,
     21, SS_NOPREFIX},
    {IDC_STATIC, EControlKind::Static,
     QT_TRANSLATE_NOOP("Resources", "Restores a Zentro MCU that waits in rescue mode."), 39, 42, 230, 8,
     SS_NOPREFIX},
    {IDOK, EControlKind::DefPushButton, QT_TRANSLATE_NOOP("Resources", "OK"), 219, 7, 50, 16,
     WS_GROUP | WS_TABSTOP},
};

inline constexpr SDialogTemplate g_aboutBox = {
    IDD_ABOUTBOX,
    QT_TRANSLATE_NOOP("Resources", "About Rescue Client for Zentro"),
    276,
    67,
    "MS Shell Dlg",
    8,
    g_aboutBoxControls};

inline constexpr SStringResource g_stringTable[] = {
    // The search for MCUs and the history, beside the context menu's commands below.
    {IDS_FINDMCUS, QT_TRANSLATE_NOOP("Resources", "&Find MCUs…")},
    {IDS_HISTORY, QT_TRANSLATE_NOOP("Resources", "&History…")},
    {IDS_ABOUTBOX, QT_TRANSLATE_NOOP("Resources", "&About mendkit...")},
    {IDP_SOCKETS_INIT_FAILED, QT_TRANSLATE_NOOP("Resources", "Windows sockets initialization failed.")},
    {IDS_STOPTRANSFER, QT_TRANSLATE_NOOP("Resources", "&Stop transfer")},
    {IDS_COPYDETAILS, QT_TRANSLATE_NOOP("Resources", "&Copy details")},
    {IDS_COPYSHA256, QT_TRANSLATE_NOOP("Resources", "Copy the file's SHA-&256")},
};

inline constexpr SIconResource g_iconTable[] = {
    {IDR_MAINFRAME, "rescue-client"},
};

// The sizes the icon is drawn in, each a PNG under resources/icons/hicolor.
inline constexpr int g_iconSizes[] = {16, 24, 32, 48, 64, 128, 256};

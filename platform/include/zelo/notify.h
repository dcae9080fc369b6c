#pragma once
// The system event log, notifications, and the names of drives and pools that messages carry.
//
// Choices of the stand-in:
// - Every log entry and notification is recorded in events.jsonl:
//     {"kind": "log", "level": L, "id": EVENT_ID, "texts": [a1, a2, a3, a4]}       ZELOLogSet1
//     {"kind": "log", "category": C, "id": ID, "texts": [...]}                     QLIBLogSetByVA
//     {"kind": "notification", "tag": T, "values": {KEY: VALUE, ...},
//      "hyperlink": bool}                                                         the send calls
// - A notification whose pairs include "MAIL_TYPE" ("html" or "text") is also mailed: the event
//   {"kind": "mail", "tag": T, "type": ..., "body": ...} follows (platform/src/notify_mail.h);
//   another MAIL_TYPE fails the call (0x0D00) and sends nothing.
// - English drive names: "Disk <slot>" for the unit's own drives, "Expansion Unit <u> Disk
//   <slot>" for a drive of expansion unit u; localised: "%_DISK_% <slot>" and "%_EBOX_% <u>
//   %_DISK_% <slot>". A list joins its names with ", ". A path that names no drive of the
//   world fails the call (-1), and so does a list that holds one.
// - Pool names are the display names of the space records ("Storage Pool 1"); the localised
//   form puts "%_POOL%" for "Storage Pool" and "%_VOLUME%" for "Volume". The one-pool form
//   names the pool that holds the space (the space itself when it is a pool).
// - Texts longer than the buffer are cut to fit; the calls return 0, or -1 on failure.
#include "zelo/qlibc.h"
#include "zelo/space.h"

// The event log: level 1 information, 2 warning, 3 error.
int ZELOLogSet1(int facility, int level, unsigned long eventId, const char* a1, const char* a2, const char* a3,
                const char* a4);
// A log entry of a category with a list of texts ended by a null pointer.
int QLIBLogSetByVA(const char* category, int eventId, ...);

// A notification from a template tag: pairs of placeholder and value, ended by a null pointer.
int ZELOSpaceL10nSendNotification(const char* tag, ...);
int ZELOSpaceL10nSendNotificationWithHyperLink(const char* tag, ...);
// A notification with its placeholders in a hash.
int ZELOSysNotifySendNotifiction(const char* tag, const QLIBSZHASH* values);

// Names of drives (device paths of drives or partitions).
int ZELOSpaceEnDriveNameListGet(const QLIBSZLIST* drives, char* buf, int size);
int ZELOSpaceL10nDriveNameListGet(const QLIBSZLIST* drives, char* buf, int size);
int ZELOSpaceEnDriveNameGet(const char* drive, char* buf, int size);
int ZELOSpaceL10nDriveNameGet(const char* drive, char* buf, int size);
// Names of pools: a table of count space records, and the pool of one space.
int ZELOSpaceEnPoolNameListGet(_space_info_* const* spaces, int count, char* buf, int size);
int ZELOSpaceL10nPoolNameListGet(_space_info_* const* spaces, int count, char* buf, int size);
int ZELOSpaceEnPoolNameGet(const _space_info_* space, char* buf, int size);
// The localised name of the pool that holds the space ("%_POOL% 1").
int ZELOSpaceL10nPoolNameGet(const _space_info_* space, char* buf, int size);

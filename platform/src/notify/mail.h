#pragma once
// Mail of the stand-in's notifications.
#include <json/json.h>

namespace zelo::sim {

// A notification whose values carry "MAIL_TYPE" also goes out as a mail, recorded as
//   {"kind": "mail", "tag": T, "type": "html" | "text", "body": B}.
// The stand-in has no mail templates: the body lists the notification's placeholders in name
// order as "KEY: value" lines (joined by "<br>" in an html mail, by newlines in a text one),
// leaving out MAIL_TYPE and the label tags ("%_NAME%"), whose occurrences inside the values
// are replaced by the UI strings their paired keys name ("tmq:<section>:<key>", the key
// itself when the string file lacks it). A value is placed as it is: an html mail shows markup
// a sender left unescaped.
// False, the platform error set (0x0D00) and nothing recorded, for a MAIL_TYPE other than
// "html" or "text": the notification must not go out either.
[[nodiscard]] bool MailNotification(const Json::Value& notification);

}  // namespace zelo::sim

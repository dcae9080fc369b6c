// Notifications that go out as mails.
#include "notify/mail.h"

#include <string>
#include <vector>

#include "raid/world.h"
#include "zelo/conf.h"
#include "zelo/sim.h"

namespace zelo::sim {

namespace {

// Turns a notification's values into one mail event. The values are walked twice: first to collect
// the label tags with their translated texts, then to build the body with those tags replaced. The
// mail type is checked before either walk, so a refused notification records nothing.
bool IsLabelTag(const std::string& key) { return key.size() > 3 && key.rfind("%_", 0) == 0 && key.back() == '%'; }

// The UI string of a label key "tmq:<section>:<key>"; the label key itself when there is none.
std::string LabelText(const std::string& labelKey) {
  const size_t first = labelKey.find(':');
  const size_t second = first == std::string::npos ? std::string::npos : labelKey.find(':', first + 1);
  // A key needs two colons: "tmq:a:b" looks up "b" in section "a", while "tmq:a" is returned
  // unchanged.
  if (second == std::string::npos) return labelKey;
  const std::string section = labelKey.substr(first + 1, second - first - 1);
  const std::string text = StringBundle(section.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                               .Text(labelKey.substr(second + 1), section);
  return text.empty() ? labelKey : text;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the tag itself
  // cannot loop forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

bool MailNotification(const Json::Value& notification) {
  const Json::Value& values = notification["values"];
  // Without a mail type there is nothing to send, which counts as success.
  if (!values.isMember("MAIL_TYPE")) return true;
  const std::string type = values["MAIL_TYPE"].asString();
  if (type != "html" && type != "text") {
    Fail(QLIBC_ERR_BAD_PARAMETERS);
    return false;
  }
  // Collected up front because a tag may be used in a value whose key sorts before it.
  std::vector<std::pair<std::string, std::string>> labels;
  for (const std::string& key : values.getMemberNames()) {
    if (IsLabelTag(key)) labels.emplace_back(key, LabelText(values[key].asString()));
  }
  std::string body;
  for (const std::string& key : values.getMemberNames()) {
    if (key == "MAIL_TYPE" || IsLabelTag(key)) continue;
    std::string value = values[key].asString();
    for (const auto& [tag, label] : labels) value = ReplaceAll(value, tag, label);
    body += (body.empty() ? "" : type == "html" ? "<br>" : "\n") + key + ": " + value;
  }
  Json::Value mail;
  mail["kind"] = "mail";
  mail["tag"] = notification["tag"];
  mail["type"] = type;
  mail["body"] = body;
  RecordEvent(mail);
  return true;
}

}  // namespace zelo::sim

// The names of a drive by the place it sits in: a bay of the unit or of an expansion unit, the
// system device, a cache slot, an M.2 slot or a PCIe card.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "disk_lib/disk_lib.h"
#include "util/log.h"

namespace ZELO::QMX::STORAGE_MANAGER {

namespace {

const char* const kEnglishStrings = "/usr/zelo/zeloman/webman/texts/enu/strings";
const char* const kZelotechPrefix = "Zelotech-";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Results are cut to 255 characters, which also limits a long unit or card name within them.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

// A label of the English strings file, or of the localised bundle when asked for.
std::string Label(StringBundle& bundle, bool localised, const char* key, const char* english) {
  // The English fallback applies only to the strings file; a key missing from the localised bundle
  // gives the empty text.
  if (localised) return bundle.Text(key, "");
  char text[128] = {};
  return QLIBCFileGetKeyValue(kEnglishStrings, key, text, sizeof(text)) >= 1 ? text : english;
}

using ListHolder = std::unique_ptr<QLIBSZLIST, decltype(&QLIBCSzListFree)>;

// A drive's name takes two or three words; the list grows should it ever need more.
ListHolder NewList() { return ListHolder(QLIBCSzListAlloc(4), &QLIBCSzListFree); }

// Appends the words to the list; false, logged, at the first that does not go in.
bool Push(ListHolder& list, std::initializer_list<std::string> words) {
  for (const std::string& word : words) {
    // A push may replace the list, since it takes the pointer's address. The holder lets go before
    // the call and takes the resulting pointer after it, so the list is freed exactly once.
    QLIBSZLIST* raw = list.release();
    const bool pushed = QLIBCSzListPush(&raw, word.c_str()) >= 0;
    list.reset(raw);
    if (!pushed) {
      ZLOG(LOG_ERR, "Fail to push info into list");
      return false;
    }
  }
  return true;
}

// The first unit whose drives hold the drive.
const _tag_EBOX_WRAPPER* UnitOf(const _tag_EBOX_WRAPPER* units, const char* devicePath) {
  for (const _tag_EBOX_WRAPPER* node = units; node; node = node->next) {
    if (node->unit && QLIBCSzListFind(node->unit->drives, devicePath) >= 0) return node;
  }
  // No match is not an error: NameEboxDrive then uses the general expansion unit label.
  return nullptr;
}

// The location joins the card's name and its slot, so a card in slot 2 gives its name followed by
// "-2". The fixed text is used when no card has that slot, or when the card list is null.
std::string CardLocation(const _tag_ZELO_PCIE_CARD_INFO_LIST* cards, int pciSlot) {
  for (const _tag_ZELO_PCIE_CARD_INFO_LIST* card = cards; card; card = card->next) {
    if (card->pci_slot == pciSlot) return Format("%s-%d", card->name, pciSlot);
  }
  return "PCIe Unknown Slot";
}

// What one drive's case sets; texts never set stay empty.
struct Naming {
  Json::Value container = Json::Value(Json::objectValue);
  std::string name;
  std::string longName;
  std::string location;
};

void SetContainer(Naming& naming, const std::string& text, unsigned int order, const char* type) {
  naming.container["str"] = text;
  // Goes through a 64-bit value so that the order is stored as a signed JSON integer; every
  // unsigned int fits without changing its value.
  naming.container["order"] = Json::Value(static_cast<Json::UInt64>(order)).asLargestInt();
  naming.container["type"] = type;
}

// Cuts the maker's prefix where there is one: "Zelotech-AB12" becomes "AB12", and another name
// stays whole.
std::string UnitText(const _tag_EBOX_WRAPPER& unit) {
  const char* name = unit.name;
  return std::strncmp(name, kZelotechPrefix, std::strlen(kZelotechPrefix)) == 0 ? name + std::strlen(kZelotechPrefix)
                                                                              : name;
}

void NameEboxDrive(Naming& naming, const Disk::NamingLabels& labels, const _tag_EBOX_WRAPPER* unit, int n,
                   ListHolder& major, ListHolder& minor) {
  // GetName is only tested here, not called; the text itself comes from the wrapper. If any link
  // is missing, the general label is shown and the order is 0.
  const bool named = unit && unit->unit && unit->unit->GetName;
  const std::string text = named ? UnitText(*unit) : labels.expansion;
  naming.name = Format("%s %d (%s)", labels.disk.c_str(), n, text.c_str());
  // The lists carry string keys for translation, whereas name holds finished text. If a push
  // fails, the name is kept, but the long name, container and location stay empty.
  if (!Push(major, {"tmq:volume:volume_disk", std::to_string(n)}) ||
      !Push(minor, {named ? text : std::string("tmq:volume:volume_expansion")}))
    return;
  naming.longName = naming.name;
  SetContainer(naming, text, named ? unit->unit->number : 0, "ebox");
  if (named) naming.container["supportPwrBtnDisable"] = unit->supportPwrBtnDisable;
  naming.location = "Main";
}

// The drives of the unit itself: the system device, bays, cache slots, M.2 slots and cards.
void NameUnitDrive(Naming& naming, const Disk::NamingLabels& labels, const _tag_disk_info_& disk,
                   const _tag_ZELO_PCIE_CARD_INFO_LIST* cards, ListHolder& major) {
  const int n = static_cast<int>(disk.id.number);
  const int p = disk.id.pci_slot;
  const std::string& model = labels.unitModel;
  std::string text = model;
  std::string number = std::to_string(n);
  const char* type = "internal";
  // The order of the cases matters. The system device is picked out before its PCI slot is looked
  // at, and the slot is tested before the port: 0 is an M.2 slot of the unit, a positive value a
  // PCIe card, a negative value neither.
  if (disk.id.port == DISK_KIND_SYSTEM) {
    naming.name = Format("%s %d", labels.systemDisk.c_str(), n);
    type = "system";
    naming.location = "System";
  } else if (p == 0) {
    text = Format("%s, M.2 slot %d", model.c_str(), n);
    naming.name = Format("Cache device %d", n);
    naming.location = "Native M.2";
  } else if (p > 0) {
    text = Format("%s, PCIe %d, M.2 slot %d", model.c_str(), p, n);
    // Slot 1 on the card in PCIe slot 2 is "Cache device 2-1", and "2-1" also becomes the number
    // in the translated name.
    naming.name = Format("Cache device %d-%d", p, n);
    number = Format("%d-%d", p, n);
    naming.location = CardLocation(cards, p);
  } else if (disk.id.port == DISK_KIND_BAY) {
    naming.name = Format("%s %d", labels.disk.c_str(), n);
    naming.location = "Main";
  } else {
    // The cache slots of the unit's front panel are numbered after the ten bays before them.
    naming.name = Format("Cache device %d", n - 10);
    number = std::to_string(n - 10);
    naming.location = "LCM";
  }
  // Must agree with the cases above: a slot of 0 or more means a cache drive even when the port is
  // a bay.
  const char* word = disk.id.port == DISK_KIND_SYSTEM                     ? "tmq:volume:volume_system_disk"
                     : (p >= 0 || disk.id.port == DISK_KIND_CACHE) ? "tmq:volume:dedicated_ssd_cache"
                                                                    : "tmq:volume:volume_disk";
  if (!Push(major, {word, number})) {
    // Takes back the location set above, so a failed drive keeps its short name only, as in
    // NameEboxDrive.
    naming.location.clear();
    return;
  }
  naming.longName = naming.name;
  SetContainer(naming, text, 0, type);
  naming.container["supportPwrBtnDisable"] = false;
}

}  // namespace

Disk::NamingLabels Disk::ReadNamingLabels() {
  return {Label(GetString(), localisedLabels_, "volume_system_disk", "System Drive"),
          Label(GetString(), localisedLabels_, "volume_disk", "Drive"),
          Label(GetString(), localisedLabels_, "volume_expansion", "Expansion Unit"),
          GetZeloConf().Def("upnpmodelname", "")};
}

void Disk::ToJsonDiskStr(const _tag_disk_info_* disk, _tag_ZELO_PCIE_CARD_INFO_LIST* cards, _tag_EBOX_WRAPPER* units,
                         Json::Value& out) {
  if (!disk) {
    ZLOG(LOG_ERR, "Bad parameter: no disk information");
    return;
  }
  // During a listing the labels are already there; a call outside one reads them for this drive
  // alone.
  const NamingLabels labels = listingLabels_ ? *listingLabels_ : ReadNamingLabels();
  ListHolder major = NewList();
  if (!major) {
    ZLOG(LOG_ERR, "Fail to allocate major info memory");
    return;
  }
  // Stays null except for expansion unit drives, and a null list makes ToI18nStr leave out the
  // part in parentheses.
  ListHolder minor(nullptr, &QLIBCSzListFree);
  const int n = static_cast<int>(disk->id.number);
  out["order"] = n;
  out["num_id"] = n;
  out["pciSlot"] = disk->id.pci_slot;
  Naming naming;
  bool render = true;
  const unsigned int port = disk->id.port;
  // The port is compared as a whole value here, so a combination of kinds matches no case and is
  // logged as a bad container.
  if (port == DISK_KIND_EBOX) {
    minor = NewList();
    if (!minor) {
      ZLOG(LOG_ERR, "Fail to allocate minor info memory");
      // Skips only the translated name; the naming keys are still written below with empty values,
      // so the object keeps its full set of keys.
      render = false;
    } else {
      NameEboxDrive(naming, labels, UnitOf(units, disk->dev_path), n, major, minor);
    }
  } else if (port == DISK_KIND_SYSTEM || (port == DISK_KIND_BAY || port == DISK_KIND_CACHE)) {
    NameUnitDrive(naming, labels, *disk, cards, major);
  } else {
    ZLOG(LOG_ERR, "bad container: %d", static_cast<int>(port));
  }
  char record[1024] = {};
  if (render && ToI18nStr(record, sizeof(record), major.get(), minor.get()) < 0)
    ZLOG(LOG_ERR, "Fail to get i18n naming info");
  out["container"] = naming.container;
  out["name"] = naming.name;
  out["longName"] = naming.longName;
  out["i18nNamingInfo"] = record;
  out["disk_location"] = naming.location;
}

namespace {

// Appends the list's words with a blank word between each two; false, logged, at a null item.
bool AppendWords(Json::Value& array, const QLIBSZLIST* list, const char* which) {
  const int count = QLIBCSzListCount(list);
  for (int i = 0; i < count; ++i) {
    const char* word = QLIBCSzListGet(list, i);
    if (!word) {
      ZLOG(LOG_ERR, "Fail to get list %d member from %s info", i, which);
      return false;
    }
    // The blank goes before each word but the first, so neither end of the list gets one.
    if (i > 0) array.append(" ");
    array.append(word);
  }
  return true;
}

}  // namespace

// Builds a JSON array of string keys, plain words and punctuation. Drive 3 in unit "AB12" becomes
// ["tmq:volume:volume_disk"," ","3"," ","(","AB12",")"]. Either list may be null.
int Disk::ToI18nStr(char* out, unsigned long size, QLIBSZLIST* major, QLIBSZLIST* minor) {
  if (!out || size == 0) {
    ZLOG(LOG_ERR, "Invalid input parameter");
    return -1;
  }
  Json::Value array(Json::arrayValue);
  if (major && !AppendWords(array, major, "major")) return -1;
  if (minor) {
    if (major) array.append(" ");
    array.append("(");
    if (!AppendWords(array, minor, "minor")) return -1;
    array.append(")");
  }
  std::string text = Json::FastWriter().write(array);
  // FastWriter ends its output with a line break, which must not become part of the value.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const int written = std::snprintf(out, size, "%s", text.c_str());
  if (written < 0) {
    ZLOG(LOG_ERR, "Snprintf error");
    return -1;
  }
  // snprintf returns the length the whole text needs, without the terminating zero. A length equal
  // to size therefore does not fit either: 1024 bytes hold at most 1023 characters.
  if (static_cast<unsigned long>(written) >= size) {
    ZLOG(LOG_ERR, "String space not enough");
    return -1;
  }
  return 0;
}

}  // namespace ZELO::QMX::STORAGE_MANAGER

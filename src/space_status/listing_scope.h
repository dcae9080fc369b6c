#pragma once
// SpaceStatus::ListingScope: while one is open on this thread, what a listing learns about the
// unit once — a pool's status mapping, the volumes and LUNs of the pools, the conditions of
// those children, the build records — is kept in the scope and reused by every other object the
// listing judges. A listing opens one around its work: its objects see the unit as it was when
// the listing first asked, and nothing outlives the listing to show a stale status later.
#include <map>
#include <memory>
#include <typeindex>

namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus {

class ListingScope {
 public:
  // Opens a scope, or joins the one already open on this thread (a dump inside a listing).
  ListingScope();
  ~ListingScope();
  ListingScope(const ListingScope&) = delete;
  ListingScope& operator=(const ListingScope&) = delete;

  // The memo of kind T of the scope open on this thread, made empty on first use; null outside
  // a scope. Each unit keeps what it learns in a kind of its own.
  template <typename T>
  static T* Memo() {
    ListingScope* open = Open();
    if (!open) return nullptr;
    std::shared_ptr<void>& slot = open->memos_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return static_cast<T*>(slot.get());
  }

 private:
  static ListingScope* Open();

  bool owner_ = false;
  std::map<std::type_index, std::shared_ptr<void>> memos_;
};

}  // namespace ZELO::QMX::STORAGE_MANAGER::SpaceStatus

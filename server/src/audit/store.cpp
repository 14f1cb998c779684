/*
 * Writes audit events into per-business hash chains, checks those chains, and reads events back
 * for listing. Record takes the next number and the previous hash from the chain's head row,
 * hashes the finished event, inserts it and moves the head to the new hash, all inside the
 * caller's transaction. RecordChange narrows an event to the fields that differ before passing it
 * on. Verify replays the stored rows through a ChainWalk and compares where each chain ends with
 * its head row.
 */
#include "audit/store.h"

#include <map>
#include <stdexcept>

#include "access/memberships.h"
#include "audit/audit.h"
#include "audit/sql.h"
#include "auth/accounts.h"
#include "catalog/store.h"
#include "core/clock.h"
#include "workspace/branches.h"

namespace tendalia::audit {
namespace {

// Reads columns by name, so it does not depend on their order in the SELECT, unlike the Cursor
// overload below.
StoredEvent EventOf(const store::Row& row) {
  return {.business_id = row.text("business_id"),
          .seq = row.integer("seq"),
          .occurred_at = row.text("occurred_at"),
          .actor_account_id = row.optional_text("actor_account_id"),
          .actor_role = row.text("actor_role"),
          .actor_name = row.text("actor_name"),
          .action = row.text("action"),
          .subject_kind = row.text("subject_kind"),
          .subject_id = row.text("subject_id"),
          .subject_label = row.text("subject_label"),
          .before_values = row.text("before_values"),
          .after_values = row.text("after_values"),
          .reason = row.optional_text("reason"),
          .prev_hash = row.text("prev_hash"),
          .hash = row.text("hash")};
}

// Reads columns by position: indexes 0 to 14 must follow the SELECT lists of kEventsOf and
// kAllEvents. A column added or moved there has to move here too, or fields land in the wrong
// place and intact events fail their hash. Columns 3 and 12 keep null apart from empty text, since
// the two hash differently.
StoredEvent EventOf(const store::Cursor& c) {
  const auto text = [&](int i) { return std::string(c.text(i)); };
  const auto optional = [&](int i) { return c.is_null(i) ? std::nullopt : std::optional<std::string>(text(i)); };
  return {.business_id = text(0),
          .seq = c.integer(1),
          .occurred_at = text(2),
          .actor_account_id = optional(3),
          .actor_role = text(4),
          .actor_name = text(5),
          .action = text(6),
          .subject_kind = text(7),
          .subject_id = text(8),
          .subject_label = text(9),
          .before_values = text(10),
          .after_values = text(11),
          .reason = optional(12),
          .prev_hash = text(13),
          .hash = text(14)};
}

}  // namespace

void Record(store::Tx& tx, const Caller& caller, const Event& event) {
  // Checked before any query, so an unknown code leaves the chain's head untouched.
  if (!IsActionCode(event.action)) throw std::logic_error("unknown audit action: " + event.action);
  StoredEvent e{.business_id = event.business_id,
                .action = event.action,
                .subject_kind = event.subject.kind,
                .subject_id = event.subject.id,
                .subject_label = event.subject.label,
                .before_values = StoredJson(event.before),
                .after_values = StoredJson(event.after),
                .reason = event.reason};
  if (caller.signed_in()) {
    const auto account = auth::FindAccount(tx, caller.account_id);
    const auto membership = access::MembershipOf(tx, caller.account_id, event.business_id);
    e.actor_account_id = caller.account_id;
    // The name is copied into the event as it is now: the full name, else the account's email,
    // else the email the caller came with when no account is found. Later changes to the account
    // do not alter it.
    e.actor_name = !account ? caller.email : account->full_name.empty() ? account->email : account->full_name;
    e.actor_role = membership ? membership->role : "";
  } else {
    e.actor_name = "tendalia-server";
  }
  // Last of all, so the chain's end stays locked only for the insert that follows; the moment is
  // read once the number is held, so numbers and moments run in the same order.
  const auto head = tx.query(sql::kTakeNext, {e.business_id, kGenesisHash}).rows.at(0);
  e.seq = head.integer("last_seq");
  e.prev_hash = head.text("last_hash");
  e.occurred_at = NowIso();
  // Must come after the number, previous hash and moment are set, since they are part of the
  // hashed text. A field changed after this line would make Verify report the event.
  e.hash = HashOf(e);
  tx.query(sql::kInsert, {e.business_id, e.seq, e.occurred_at, store::OrNull(e.actor_account_id), e.actor_role,
                          e.actor_name, e.action, e.subject_kind, e.subject_id, e.subject_label, e.before_values,
                          e.after_values, store::OrNull(e.reason), e.prev_hash, e.hash});
  // Until this runs, the head row pairs the new number with the old hash. Leaving it out would
  // make the next event continue from the wrong hash.
  tx.query(sql::kMoveHead, {e.business_id, e.hash});
}

void RecordChange(store::Tx& tx, const Caller& caller, Event event) {
  auto [before, after] = Changed(event.before, event.after);
  // An update that changed nothing leaves no event and takes no number.
  if (before.empty() && after.empty()) return;
  event.before = std::move(before);
  event.after = std::move(after);
  Record(tx, caller, event);
}

std::string SaleLabel(int64_t number) { return "Venta N° " + std::to_string(number); }

Subject ProductSubject(store::Tx& tx, const std::string& business_id, const std::string& product_id) {
  const auto product = catalog::ReadProduct(tx, business_id, product_id);
  // Falls back to the id as the label when the product cannot be read, so the event still names
  // its subject.
  return {"product", product_id, product ? product->name : product_id};
}

std::string BranchName(store::Tx& tx, const std::string& business_id, const std::string& branch_id) {
  return workspace::RequireBranch(tx, business_id, branch_id, workspace::BranchState::kAny).name;
}

std::vector<Break> Verify(store::Tx& tx, const std::optional<std::string>& business_id) {
  std::vector<Break> breaks;
  std::map<std::string, std::pair<int64_t, std::string>> heads;
  // Loads heads for the same scope as the events below. Heads of businesses whose events are not
  // read would look like chains with no events left.
  const auto head_rows = business_id ? tx.query(sql::kHeadOf, {*business_id}) : tx.query(sql::kAllHeads);
  for (const auto& row : head_rows.rows) {
    heads[row.text("business_id")] = {row.integer("last_seq"), row.text("last_hash")};
  }
  std::string current;
  ChainWalk walk;
  bool broken = false;
  // Closes the chain just walked and erases its head, so that only heads without events remain for
  // the last loop. With no head row, the end is taken as number 0 and the genesis hash, which
  // events already walked do not match.
  const auto finish = [&] {
    if (current.empty()) return;
    const auto it = heads.find(current);
    // A chain already broken was reported once; its end is not reported again below.
    if (broken) {
      if (it != heads.end()) heads.erase(it);
      return;
    }
    const auto end = it == heads.end() ? std::pair<int64_t, std::string>{0, kGenesisHash} : it->second;
    if (auto fault = walk.End(current, end.first, end.second)) breaks.push_back(*fault);
    if (it != heads.end()) heads.erase(it);
  };
  const auto each = [&](const store::Cursor& c) {
    auto e = EventOf(c);
    // Relies on the queries' order by business and number: a change of business means the previous
    // chain is complete.
    if (e.business_id != current) {
      finish();
      current = e.business_id;
      walk = ChainWalk{};
      broken = false;
    }
    // After the first break the rest of the chain is skipped, so each chain adds at most one
    // entry.
    if (broken) return;
    if (auto fault = walk.Next(e)) {
      breaks.push_back(*fault);
      broken = true;
    }
  };
  if (business_id) {
    tx.each(sql::kEventsOf, {*business_id}, each);
  } else {
    tx.each(sql::kAllEvents, {}, each);
  }
  // The callback closes a chain when the next one starts, so the last has to be closed here.
  finish();
  // A chain whose every event is gone.
  for (const auto& [business, end] : heads) {
    if (auto fault = ChainWalk{}.End(business, end.first, end.second)) breaks.push_back(*fault);
  }
  return breaks;
}

std::vector<StoredEvent> ListEvents(store::Tx& tx, const ListFilter& f) {
  std::vector<StoredEvent> out;
  for (const auto& row :
       tx.query(sql::kList, {f.business_id, f.from, f.to, f.account_id, f.action, f.pattern, f.before_seq, f.limit})
           .rows) {
    out.push_back(EventOf(row));
  }
  return out;
}

}  // namespace tendalia::audit

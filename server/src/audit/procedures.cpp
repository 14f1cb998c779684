/*
 * Answers two remote procedures over the audit log: one lists a business's events in pages, the
 * other records that a report was exported. Register ties each name to its parameters and its
 * handler. A handler checks the plain arguments first, then opens one transaction in which it
 * checks the caller's right before reading or writing on the business's behalf. Refusals are
 * thrown, so they leave the transaction without a result or a saved event.
 */
#include "access/rights.h"
#include "audit/audit.h"
#include "audit/store.h"
#include "core/error.h"
#include "core/page.h"
#include "customers/rules.h"
#include "workspace/branches.h"
#include "workspace/store.h"

namespace tendalia::audit {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::Reply;
using rpc::Type;

// Parsing runs with exceptions off, so text that is not JSON gives a discarded value, not a throw.
// That, like valid JSON such as [1], becomes {}, and one odd record cannot make the whole page
// fail.
json ParsedOrEmpty(const std::string& text) {
  auto parsed = json::parse(text, nullptr, false);
  return parsed.is_object() ? parsed : json::object();
}

// Pages go by number, not by offset: the caller passes the last seq it received as
// target_before_seq, so events added meanwhile do not shift the next page. Numbers start at 1,
// which leaves 0 free to mean no bound.
Reply ListAuditEvents(Context& ctx, const Args& args) {
  ListFilter filter{
      .business_id = args.text("target_business_id"),
      .account_id = args.text("target_account_id"),
      .action = args.text("target_action"),
      // The same search rule as the customer register: case and LIKE's own signs set aside.
      .pattern = customers::SearchPattern(args.text("target_search")),
      .before_seq = args.has("target_before_seq") ? args.integer("target_before_seq") : 0,
      .limit = PageSize(args.has("target_limit") ? std::optional(args.integer("target_limit")) : std::nullopt)};
  // A mistyped action is refused, since an empty list would read as "nothing happened".
  if (!filter.action.empty() && !IsActionCode(filter.action)) throw BadRequest("target_action no es una acción.");
  if (filter.before_seq < 0) throw BadRequest("target_before_seq no puede ser negativo.");
  const auto events = ctx.services.db.Read([&](store::Tx& tx) {
    // The right comes first, so a caller without it learns nothing of the business's settings. The
    // period has to wait for those settings because its days are counted in the business's time
    // zone.
    access::Require(tx, ctx.caller, filter.business_id, "audit.read");
    const auto settings = workspace::ReadSettings(tx, filter.business_id);
    if (!settings) throw NotFound("PGRST116", "El negocio no existe.");
    const auto period = PeriodInstants(args.text("target_from"), args.text("target_to"), settings->time_zone);
    if (!period) throw Refusal("INVALID_INPUT", "el período no es válido.");
    filter.from = period->first;
    filter.to = period->second;
    return ListEvents(tx, filter);
  });
  // Starts as an array so that no events give [] and not null.
  json rows = json::array();
  for (const auto& e : events) {
    rows.push_back({{"seq", e.seq},
                    {"occurred_at", e.occurred_at},
                    {"actor_account_id", rpc::OrNull(e.actor_account_id)},
                    {"actor_name", e.actor_name},
                    {"actor_role", e.actor_role},
                    {"action", e.action},
                    {"subject_kind", e.subject_kind},
                    {"subject_id", e.subject_id},
                    {"subject_label", e.subject_label},
                    {"before", ParsedOrEmpty(e.before_values)},
                    {"after", ParsedOrEmpty(e.after_values)},
                    {"reason", rpc::OrNull(e.reason)},
                    {"hash", e.hash}});
  }
  return Reply::Rows(std::move(rows));
}

// The interface writes report files itself; it says so here, in a write of its own, before saving.
Reply RecordReportExport(Context& ctx, const Args& args) {
  const auto business_id = args.text("target_business_id");
  const auto format = args.text("target_format");
  const auto report = args.text("target_report");
  // Checked before the write opens, so a bad format never holds up other writers.
  if (format != "csv" && format != "xls" && format != "pdf") throw BadRequest("target_format debe ser csv, xls o pdf.");
  ctx.services.db.Write([&](store::Tx& tx) {
    // The audit log's own export needs its right; every other report the right to read reports.
    access::Require(tx, ctx.caller, business_id, report == "audit" ? "audit.read" : "reports.read");
    // Dates that were not given leave no key: an audit export to csv from 2026-01-01 with no end
    // stores format, from and report only.
    json after = {{"report", report}, {"format", format}};
    if (args.has("target_date_from")) after["from"] = args.text("target_date_from");
    if (args.has("target_date_to")) after["to"] = args.text("target_date_to");
    Subject subject{"report", report, "Reporte"};
    if (args.has("target_branch_id")) {
      const auto branch =
          workspace::RequireBranch(tx, business_id, args.text("target_branch_id"), workspace::BranchState::kAny);
      // A branch decides the subject even for the audit report; kAny lets reports of branches in
      // any state be recorded.
      subject = {"branch", branch.id, "Reporte de " + branch.name};
    } else if (report == "audit") {
      subject.label = "Auditoría";
    }
    // `before` stays empty because an export changes no record.
    Record(tx, ctx.caller,
           {.business_id = business_id, .action = "report.exported", .subject = subject, .after = after});
  });
  return Reply::Nothing();
}

}  // namespace

// The names must match those the handlers read, and a trailing false marks a parameter that may be
// left out.
void Register(rpc::Registry& procedures) {
  procedures.Add({"list_audit_events",
                  {{"target_business_id", Type::kUuid},
                   {"target_from", Type::kDate},
                   {"target_to", Type::kDate},
                   {"target_account_id", Type::kUuid, false},
                   {"target_action", Type::kText, false},
                   {"target_search", Type::kText, false},
                   {"target_limit", Type::kInteger, false},
                   {"target_before_seq", Type::kInteger, false}},
                  ListAuditEvents});
  procedures.Add({"record_report_export",
                  {{"target_business_id", Type::kUuid},
                   {"target_report", Type::kText},
                   {"target_format", Type::kText},
                   {"target_branch_id", Type::kUuid, false},
                   {"target_date_from", Type::kDate, false},
                   {"target_date_to", Type::kDate, false}},
                  RecordReportExport});
}

}  // namespace tendalia::audit

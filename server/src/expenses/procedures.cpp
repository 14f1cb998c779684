/*
 * Records a business's expenses, lists them in pages and totals them, and opens the table of
 * expense categories to the generic table interface. A new expense has its values checked first,
 * without the database; then one write transaction checks rights, claims the operation id, checks
 * the references, inserts the row and stores the answer for a repeat. The list and the summary
 * resolve their scope with the same function, so both cover the same expenses for the same
 * arguments. Amounts are handled in cents inside and converted with CentsJson on the way out.
 */
#include "access/rights.h"
#include "core/amounts.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/ids.h"
#include "core/page.h"
#include "core/text.h"
#include "expenses/expenses.h"
#include "expenses/rules.h"
#include "expenses/store.h"
#include "sales/sales.h"
#include "store/counters.h"
#include "store/operations.h"
#include "suppliers/suppliers.h"
#include "workspace/branches.h"

namespace tendalia::expenses {
namespace {

using nlohmann::json;
using rpc::Args;
using rpc::OrNull;
using rpc::Reply;
using rpc::Type;

// Stored with each claimed operation id; an id claimed under another kind is refused instead of
// being answered from here.
constexpr const char* kCreateExpense = "create_expense";

// A request whose own values have passed their checks. Whether its branch, category and supplier
// exist is still unknown, and branch_id may be empty.
struct ExpenseRequest {
  std::string business_id, branch_id, category_id, description, expense_date, payment_method, operation_id;
  std::optional<std::string> supplier_id, notes;
  int64_t amount_cents = 0;
};

// Throws at the first value that fails, so a request with several faults reports only one. Needs
// no transaction.
ExpenseRequest ReadExpenseRequest(const Args& args) {
  ExpenseRequest r;
  r.business_id = args.text("target_business_id");
  r.branch_id = args.text("target_branch_id");
  r.category_id = args.text("target_category_id");
  r.operation_id = args.text("target_operation_id");
  // Trimmed before the check, so the text that is measured is the text that is stored: "  L  "
  // counts as one character and is refused.
  r.description = Trim(args.text("target_description"));
  if (!IsDescription(r.description)) {
    throw Refusal("INVALID_DESCRIPTION", "la descripción debe tener al menos 2 caracteres.");
  }
  const double pesos = args.number("target_amount");
  // Must come before ExpenseCents, which has no upper limit of its own: it would take 1e12 as a
  // whole number of pesos, and a value too large for its integer conversion has no defined result.
  CheckAmountBound(pesos, "el monto del gasto");
  // 1990 pesos become 199000 cents; 1990.5, 0 and -5000 give nothing and are refused.
  const auto cents = ExpenseCents(pesos);
  if (!cents) throw Refusal("INVALID_AMOUNT", "el monto debe ser un número entero de pesos, desde 1.");
  r.amount_cents = *cents;
  r.expense_date = args.text("target_expense_date");
  if (!IsCalendarDay(r.expense_date)) throw Refusal("INVALID_DATE", "la fecha del gasto no existe.");
  r.payment_method = args.text("target_payment_method");
  if (!sales::IsPaymentMethod(r.payment_method)) {
    throw Refusal("INVALID_PAYMENT", "medio de pago desconocido: " + r.payment_method);
  }
  r.supplier_id = args.optional_text("target_supplier_id");
  const auto notes = Trim(args.text("target_notes"));
  // Notes that are blank after trimming are kept as no notes at all, not as an empty text.
  if (!notes.empty()) r.notes = notes;
  return r;
}

// Everything here runs in the caller's transaction, so the claim, the entry number, the expense
// and the stored answer belong to one change.
json RecordExpense(store::Tx& tx, const Caller& caller, const ExpenseRequest& r) {
  // Checked before the claim, so a caller without the right never receives the stored answer of
  // someone else's operation.
  access::Require(tx, caller, r.business_id, "expenses.manage");
  // A repeat returns here, ahead of the checks below: it gets its first answer even if the branch
  // was closed or the category retired in between.
  if (auto first = store::ClaimOperation(tx, r.business_id, r.operation_id, kCreateExpense)) return first->response;
  // The interface sends an empty branch when the business has no active branch: nowhere to book it.
  if (r.branch_id.empty()) throw Refusal("INVALID_BRANCH", "el negocio no tiene una sucursal activa.");
  // New expenses need an open branch; reading, in ScopeOf, accepts closed ones.
  workspace::RequireBranch(tx, r.business_id, r.branch_id, workspace::BranchState::kActive);
  const auto category = FindCategory(tx, r.business_id, r.category_id);
  if (!category) throw Refusal("INVALID_CATEGORY", "la categoría no pertenece a este negocio.");
  if (!category->is_active) throw Refusal("INVALID_CATEGORY", "la categoría está inactiva.");
  // The supplier is optional, but one that is given must belong to this business and be active.
  if (r.supplier_id) {
    const auto supplier = suppliers::FindSupplier(tx, r.business_id, *r.supplier_id);
    if (!supplier) throw Refusal("INVALID_SUPPLIER", "el proveedor no pertenece a este negocio.");
    if (!supplier->is_active) throw Refusal("INVALID_SUPPLIER", "el proveedor está inactivo.");
  }
  // The entry number comes from a counter shared by all the business's branches, so it can order
  // expenses of one day even when several branches are listed together. The expense is credited to
  // the caller, not to anyone named in the request.
  const NewExpense expense{.id = NewUuid(),
                           .business_id = r.business_id,
                           .branch_id = r.branch_id,
                           .category_id = r.category_id,
                           .supplier_id = r.supplier_id,
                           .description = r.description,
                           .amount_cents = r.amount_cents,
                           .expense_date = r.expense_date,
                           .payment_method = r.payment_method,
                           .notes = r.notes,
                           .registered_by = caller.account_id,
                           .entry_number = store::NextValue(tx, "expense_entry:" + r.business_id),
                           .created_at = NowIso()};
  InsertExpense(tx, expense);
  // The same JSON is stored and returned, so a repeated operation id gives back this expense's id
  // rather than a new one.
  const json answer = {
      {"expense_id", expense.id}, {"amount", CentsJson(expense.amount_cents)}, {"expense_date", expense.expense_date}};
  store::FinishOperation(tx, r.business_id, r.operation_id, answer);
  return answer;
}

Reply CreateExpense(Context& ctx, const Args& args) {
  // Read outside the transaction, so a malformed request is refused without opening a write.
  const auto request = ReadExpenseRequest(args);
  return Reply::Row(ctx.services.db.Write([&](store::Tx& tx) { return RecordExpense(tx, ctx.caller, request); }));
}

// A null branch reads every branch of the business, closed ones too: a business without active
// branches still sees what it spent. A period that ends before it starts holds no day.
ExpenseScope ScopeOf(store::Tx& tx, const Caller& caller, const Args& args) {
  ExpenseScope scope{args.text("target_business_id"), args.optional_text("target_branch_id"),
                     args.text("target_date_from"), args.text("target_date_to")};
  // The right to read is checked before the branch, so someone without it learns nothing about
  // which branches exist.
  access::Require(tx, caller, scope.business_id, "expenses.read");
  if (scope.branch_id) workspace::RequireBranch(tx, scope.business_id, *scope.branch_id, workspace::BranchState::kAny);
  return scope;
}

// The newest page, or the one after the last expense shown (both halves of its sort key, or neither).
ExpensePage PageOf(const Args& args) {
  ExpensePage page;
  // Without a limit PageSize chooses the default; a limit it does not allow is refused rather than
  // trimmed to fit.
  page.limit = PageSize(args.has("target_limit") ? std::optional(args.integer("target_limit")) : std::nullopt);
  // Half a cursor cannot name a place in the list: the day alone is shared by many expenses, and
  // the number alone says nothing of the day that sorts first.
  if (args.has("target_before_expense_date") != args.has("target_before_number")) {
    throw BadRequest("target_before_expense_date y target_before_number van juntos.");
  }
  if (args.has("target_before_expense_date")) {
    page.before = {args.text("target_before_expense_date"), args.integer("target_before_number")};
  }
  return page;
}

// The page settings are read before the transaction opens; the scope is resolved inside it, so
// rights, branch and rows are read in the same one.
Reply ListExpensesProcedure(Context& ctx, const Args& args) {
  const auto page = PageOf(args);
  const auto found =
      ctx.services.db.Read([&](store::Tx& tx) { return ListExpenses(tx, ScopeOf(tx, ctx.caller, args), page); });
  json rows = json::array();
  // expense_date and entry_number are both sent because the client returns those of the last row
  // as the cursor for the next page.
  for (const auto& e : found) {
    rows.push_back({{"id", e.id},
                    {"expense_date", e.expense_date},
                    {"entry_number", e.entry_number},
                    {"description", e.description},
                    {"category_name", e.category_name},
                    {"supplier_name", OrNull(e.supplier_name)},
                    {"payment_method", e.payment_method},
                    {"registered_by_name", OrNull(e.registered_by_name)},
                    {"amount", CentsJson(e.amount_cents)}});
  }
  return Reply::Rows(std::move(rows));
}

// The period's figures come from every expense in it, not from the pages the screen has loaded.
Reply GetExpensesSummary(Context& ctx, const Args& args) {
  // Uses ScopeOf like the list, with no page, so the count and total do not change as the screen
  // loads more.
  const auto summary =
      ctx.services.db.Read([&](store::Tx& tx) { return SummarizeExpenses(tx, ScopeOf(tx, ctx.caller, args)); });
  return Reply::Row({{"expense_count", summary.count}, {"total", CentsJson(summary.total_cents)}});
}

// A new category's name is stored without its surrounding spaces; a renamed one must come so.
void CheckCategory(Context&, store::Tx&, json& row, bool insert) {
  // A name that is missing or is not a string counts as empty, which the length rule then refuses.
  std::string name = row.contains("name") && row["name"].is_string() ? row["name"].get<std::string>() : "";
  // On insert the trimmed name is written back into the row, so " Arriendo" is stored as
  // "Arriendo". On update the row is left as sent, and the same name is refused for its leading
  // space.
  if (insert) row["name"] = name = Trim(name);
  if (const auto problem = CategoryNameProblem(name)) throw Error(ErrorKind::kBadRequest, "23514", *problem);
}

}  // namespace

void Register(rpc::Registry& procedures, rest::Registry& tables) {
  // The branch is declared as text, not as a uuid, so that an empty one gets as far as
  // RecordExpense and is refused there with its own message. A trailing false marks a parameter
  // that may be left out.
  procedures.Add({"create_expense",
                  {{"target_business_id", Type::kUuid},
                   {"target_branch_id", Type::kText},
                   {"target_category_id", Type::kUuid},
                   {"target_description", Type::kText},
                   {"target_amount", Type::kNumber},
                   {"target_expense_date", Type::kDate},
                   {"target_payment_method", Type::kText},
                   {"target_supplier_id", Type::kUuid, false},
                   {"target_notes", Type::kLongText, false},
                   {"target_operation_id", Type::kUuid}},
                  CreateExpense});
  // Leaving out the branch reads all of them, and leaving out the last three parameters gives the
  // newest page at the default size.
  procedures.Add({"list_expenses",
                  {{"target_business_id", Type::kUuid},
                   {"target_date_from", Type::kDate},
                   {"target_date_to", Type::kDate},
                   {"target_branch_id", Type::kUuid, false},
                   {"target_limit", Type::kInteger, false},
                   {"target_before_expense_date", Type::kDate, false},
                   {"target_before_number", Type::kInteger, false}},
                  ListExpensesProcedure});
  procedures.Add({"get_expenses_summary",
                  {{"target_business_id", Type::kUuid},
                   {"target_date_from", Type::kDate},
                   {"target_date_to", Type::kDate},
                   {"target_branch_id", Type::kUuid, false}},
                  GetExpensesSummary});

  // Retiring a category (is_active = false) keeps it on the expenses already filed under it.
  tables.Add({.name = "expense_categories",
              .columns = {{"id", rest::ColumnType::kUuid},
                          {"business_id", rest::ColumnType::kUuid},
                          {"name", rest::ColumnType::kText, true, true},
                          {"is_active", rest::ColumnType::kBoolean, true},
                          {"created_at", rest::ColumnType::kTimestamp}},
              .read_code = "expenses.read",
              .write_code = "expenses.manage",
              .insertable = true,
              .updatable = true,
              .check = CheckCategory,
              .duplicate_message = "EXPENSE_CATEGORY_EXISTS: ya existe una categoría de gastos con ese nombre."});
}

}  // namespace tendalia::expenses

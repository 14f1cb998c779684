import { Plus, ReceiptText, Tag, Wallet } from "lucide-react";
import { useState } from "react";
import { paymentListLabel, paymentMethods } from "../pos/index.ts";
import { BranchSelect, useBranchChoice, useBusiness } from "../session/index.ts";
import { Card } from "../shared/blocks/Card.tsx";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { LoadMore } from "../shared/blocks/LoadMore.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { SummaryCard } from "../shared/blocks/SummaryCard.tsx";
import { formatDate } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { usePagedRead } from "../shared/pagedRead.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import type { ExpenseCategory } from "./answers.ts";
import { activeSuppliersOf, type SupplierChoice } from "../suppliers/index.ts";
import {
  createExpense,
  createExpenseCategory,
  expenseCategoriesOf,
  expensesOf,
  expensesSummaryOf,
} from "./expensesApi.ts";
import { emptyExpenseDraft, monthRange, type ExpenseDraft } from "./rules.ts";
import { DateRangeFields } from "../shared/blocks/DateRangeFields.tsx";

type DialogMode = "closed" | "category" | "expense";

const savedText = { category: "Categoría creada.", expense: "Gasto registrado." } as const;
const saveFailedText = "No fue posible guardar la información.";

/** The operating expenses of one branch over a period, with their total. */
export function ExpensesScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("expenses.manage");
  const choice = useBranchChoice();
  const [range, setRange] = useState(() => monthRange(new Date()));
  const [mode, setMode] = useState<DialogMode>("closed");
  // Choice lists are offered as they come; a failed read leaves its list empty without a message.
  const categories = useServerRead(businessId === null ? null : expenseCategoriesOf(businessId));
  const suppliers = useServerRead(businessId === null ? null : activeSuppliersOf(businessId));
  // A business without active branches lists its expenses with no branch given.
  const branchesKnown = choice.waitsFor.read.data !== undefined;
  const ready = businessId !== null && branchesKnown;
  const paged = usePagedRead(ready ? expensesOf(businessId, choice.selectedId, range) : null);
  const expenses = paged.read;
  // The period's total comes from the server over every expense in it, not from the pages shown.
  const summary = useServerRead(
    ready ? expensesSummaryOf(businessId, choice.selectedId, range) : null,
  ).data;
  const message = useScreenMessage([{ read: expenses, text: "No fue posible cargar los gastos." }]);
  const saveCategory = useServerWrite(
    { businessId, topics: ["expenses"] },
    (draft: { businessId: string; name: string }) =>
      createExpenseCategory(draft.businessId, draft.name),
  );
  const saveExpense = useServerWrite(
    { businessId, topics: ["expenses"] },
    (draft: { businessId: string; branchId: string | null; expense: ExpenseDraft }) =>
      createExpense(draft.businessId, draft.branchId, draft.expense),
  );
  const busy = saveCategory.busy || saveExpense.busy;

  const saved = (kind: "category" | "expense", failed: boolean) => {
    if (failed) {
      message.say(saveFailedText);
      return;
    }
    message.say(savedText[kind]);
    setMode("closed");
  };
  const addCategory = async (name: string) => {
    if (businessId === null || busy) return;
    const { error } = await saveCategory.run({ businessId, name });
    saved("category", error !== null);
  };
  const addExpense = async (expense: ExpenseDraft) => {
    if (businessId === null || busy) return;
    const { error } = await saveExpense.run({
      businessId,
      branchId: choice.selectedId,
      expense,
    });
    saved("expense", error !== null);
  };

  return (
    <>
      <ScreenHeading
        label="FINANZAS"
        title="Gastos"
        description="Controla los egresos operacionales del negocio."
        actions={
          canManage ? (
            <>
              <button
                type="button"
                className="button-secondary"
                onClick={() => setMode("category")}
              >
                <Tag size={18} aria-hidden="true" /> Categoría
              </button>
              <button type="button" className="button-compact" onClick={() => setMode("expense")}>
                <Plus size={18} aria-hidden="true" /> Nuevo gasto
              </button>
            </>
          ) : null
        }
      />
      <div className="dashboard-filters">
        <DateRangeFields range={range} onChange={setRange} />
        <div className="date-field">
          <span aria-hidden="true">Sucursal</span>
          <BranchSelect choice={choice} />
        </div>
        <SummaryCard
          icon={<Wallet size={20} aria-hidden="true" />}
          label="Total del período"
          name="Total del período"
        >
          {summary ? formatMoney(summary.total) : "—"}
        </SummaryCard>
      </div>
      <MessageArea text={message.text} />
      <Card icon={<ReceiptText size={20} aria-hidden="true" />} title=" Gastos registrados">
        <ReadState
          read={expenses}
          waitsFor={choice.waitsFor}
          empty="No hay gastos en este período."
          isEmpty={(list) => list.length === 0}
        >
          {(list) => (
            <>
              <table className="data-table data-table-dense data-table-stack">
                <thead>
                  <tr>
                    <th scope="col">Fecha</th>
                    <th scope="col">Descripción</th>
                    <th scope="col">Categoría</th>
                    <th scope="col">Proveedor</th>
                    <th scope="col">Pago</th>
                    <th scope="col">Usuario</th>
                    <th scope="col">Monto</th>
                  </tr>
                </thead>
                <tbody>
                  {list.map((expense) => (
                    <tr key={expense.id}>
                      <td data-label="Fecha">{formatDate(expense.expense_date)}</td>
                      <td className="stack-title">
                        <strong>{expense.description}</strong>
                      </td>
                      <td data-label="Categoría">{expense.category_name}</td>
                      <td data-label="Proveedor">{expense.supplier_name ?? "—"}</td>
                      <td data-label="Pago">{paymentListLabel(expense.payment_method) ?? ""}</td>
                      <td data-label="Usuario">{expense.registered_by_name || "Usuario"}</td>
                      <td data-label="Monto">
                        <strong>{formatMoney(expense.amount)}</strong>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
              <LoadMore paged={paged} />
            </>
          )}
        </ReadState>
      </Card>
      {mode === "category" ? (
        <CategoryDialog
          busy={busy}
          onCancel={() => setMode("closed")}
          onSave={(name) => void addCategory(name)}
        />
      ) : null}
      {mode === "expense" ? (
        <ExpenseDialog
          busy={busy}
          categories={categories.data ?? []}
          suppliers={suppliers.data ?? []}
          onCancel={() => setMode("closed")}
          onSave={(expense) => void addExpense(expense)}
        />
      ) : null}
    </>
  );
}

function CategoryDialog(props: {
  busy: boolean;
  onCancel: () => void;
  onSave: (name: string) => void;
}) {
  const [name, setName] = useState("");
  return (
    <DialogForm
      label="CATEGORÍA"
      title="Crear categoría"
      submitLabel="Guardar"
      busyLabel="Guardando…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={() => props.onSave(name)}
    >
      <Field label="Nombre">
        <input
          name="name"
          required
          minLength={2}
          autoComplete="off"
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
      </Field>
    </DialogForm>
  );
}

function ExpenseDialog(props: {
  busy: boolean;
  categories: readonly ExpenseCategory[];
  suppliers: readonly SupplierChoice[];
  onCancel: () => void;
  onSave: (expense: ExpenseDraft) => void;
}) {
  const [draft, setDraft] = useState(() => emptyExpenseDraft(new Date()));
  const change =
    (field: keyof ExpenseDraft) =>
    (event: { target: { value: string } }): void =>
      setDraft({ ...draft, [field]: event.target.value });
  return (
    <DialogForm
      label="NUEVO GASTO"
      title="Registrar gasto"
      submitLabel="Guardar"
      busyLabel="Guardando…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={() => props.onSave(draft)}
    >
      <div className="form-grid">
        <div className="form-grid-wide">
          <Field label="Descripción">
            <input
              name="description"
              required
              minLength={2}
              autoComplete="off"
              value={draft.description}
              onChange={change("description")}
            />
          </Field>
        </div>
        <Field label="Monto">
          <input
            name="amount"
            type="number"
            inputMode="numeric"
            required
            min={1}
            step={1}
            value={draft.amount}
            onChange={change("amount")}
          />
        </Field>
        <Field label="Fecha">
          <input
            name="expense_date"
            type="date"
            required
            value={draft.expenseDate}
            onChange={change("expenseDate")}
          />
        </Field>
        <Field label="Categoría">
          <select name="category" required value={draft.categoryId} onChange={change("categoryId")}>
            <option value="">Selecciona</option>
            {props.categories.map((category) => (
              <option key={category.id} value={category.id}>
                {category.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Medio de pago">
          <select
            name="payment_method"
            value={draft.paymentMethod}
            onChange={change("paymentMethod")}
          >
            {paymentMethods.map((method) => (
              <option key={method.code} value={method.code}>
                {method.pickerLabel}
              </option>
            ))}
          </select>
        </Field>
        <div className="form-grid-wide">
          <Field label="Proveedor">
            <select name="supplier" value={draft.supplierId} onChange={change("supplierId")}>
              <option value="">Sin proveedor</option>
              {props.suppliers.map((supplier) => (
                <option key={supplier.id} value={supplier.id}>
                  {supplier.legal_name}
                </option>
              ))}
            </select>
          </Field>
        </div>
        <div className="form-grid-wide">
          <Field label="Notas">
            <textarea name="notes" rows={3} value={draft.notes} onChange={change("notes")} />
          </Field>
        </div>
      </div>
    </DialogForm>
  );
}

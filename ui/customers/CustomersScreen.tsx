import { History, Pencil, Plus, Search, ShoppingBag, UserCheck, Users, Wallet } from "lucide-react";
import { useState } from "react";
import { useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { Card } from "../shared/blocks/Card.tsx";
import { Switch } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { SummaryCard } from "../shared/blocks/SummaryCard.tsx";
import { formatMoney } from "../shared/money.ts";
import { newOperationId } from "../shared/operationId.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import { CustomerFormDialog } from "./CustomerFormDialog.tsx";
import { CustomerHistory } from "./CustomerHistory.tsx";
import {
  customerSalesHistory,
  customersOf,
  saveCustomer,
  type CustomerRow,
  type CustomerSale,
} from "./customersApi.ts";
import {
  customerFormOf,
  customerFormProblem,
  customerSummary,
  saveFailureText,
  shownContact,
  shownRut,
  type CustomerForm,
} from "./rules.ts";
import { useSettled } from "./useSettled.ts";

export function CustomersScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("customers.manage");
  const [search, setSearch] = useState("");
  const [showInactive, setShowInactive] = useState(false);
  const asked = useSettled(JSON.stringify([businessId, search, showInactive]), 200);
  const [askedBusiness, askedSearch, askedInactive] = JSON.parse(asked) as [
    string | null,
    string,
    boolean,
  ];
  const customers = useServerRead(
    askedBusiness === null ? null : customersOf(askedBusiness, askedSearch, askedInactive),
  );
  const message = useScreenMessage([
    { read: customers, text: "No fue posible cargar los clientes." },
  ]);
  // A failed load leaves the rows of the last good one on screen (of this business only).
  const [kept, setKept] = useState<{ businessId: string; rows: CustomerRow[] } | null>(null);
  if (askedBusiness !== null && customers.data !== undefined && customers.data !== kept?.rows) {
    setKept({ businessId: askedBusiness, rows: customers.data });
  }
  const keptRows = kept?.businessId === businessId ? kept.rows : undefined;
  const stale = customers.data === undefined && customers.isError ? keptRows : undefined;
  const save = useServerWrite(
    { businessId, topics: ["customers"] },
    (args: { form: CustomerForm; operationId: string }) =>
      saveCustomer(businessId ?? "", args.form, args.operationId),
  );
  const [saveOperation, setSaveOperation] = useState(newOperationId);
  const [form, setForm] = useState<CustomerForm | null>(null);
  const [formMessage, setFormMessage] = useState<string | null>(null);
  const [history, setHistory] = useState<{ customer: CustomerRow; sales: CustomerSale[] } | null>(
    null,
  );
  const [opening, setOpening] = useState(false);

  const openForm = (row: CustomerRow | null) => {
    setFormMessage(null);
    setSaveOperation(newOperationId());
    setForm(customerFormOf(row));
  };

  const submit = async () => {
    if (businessId === null || form === null || save.busy) return;
    const problem = customerFormProblem(form);
    if (problem !== null) {
      setFormMessage(problem);
      return;
    }
    const { error } = await save.run({ form, operationId: saveOperation });
    if (error !== null) {
      setFormMessage(saveFailureText(error));
      return;
    }
    setForm(null);
    message.say(form.id === "" ? "Cliente creado." : "Cliente actualizado.");
  };

  const openHistory = async (row: CustomerRow) => {
    if (businessId === null || opening) return;
    setOpening(true);
    const { data } = await customerSalesHistory(businessId, row.id);
    setOpening(false);
    // A history that could not be read shows as one without sales.
    setHistory({ customer: row, sales: data ?? [] });
  };

  const rows = customers.data ?? stale ?? [];
  const summary = customerSummary(rows);

  return (
    <>
      <ScreenHeading
        label="RELACIONES"
        title="Clientes"
        description="Datos de contacto, compras acumuladas e historial."
        actions={
          canManage ? (
            <button type="button" className="button-compact" onClick={() => openForm(null)}>
              <Plus size={18} aria-hidden="true" /> Nuevo cliente
            </button>
          ) : null
        }
      />
      <div className="summary-cards">
        <SummaryCard icon={<UserCheck size={20} aria-hidden="true" />} label="Clientes activos">
          {String(summary.active)}
        </SummaryCard>
        <SummaryCard icon={<ShoppingBag size={20} aria-hidden="true" />} label="Compras asociadas">
          {String(summary.purchases)}
        </SummaryCard>
        <SummaryCard icon={<Wallet size={20} aria-hidden="true" />} label="Total comprado">
          {formatMoney(summary.total)}
        </SummaryCard>
      </div>
      <div className="toolbar">
        <label className="search-field">
          <Search size={18} aria-hidden="true" />
          <input
            type="search"
            aria-label="Buscar clientes"
            placeholder="Buscar por nombre, RUT o teléfono"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        <Switch label="Mostrar inactivos" checked={showInactive} onChange={setShowInactive} />
      </div>
      <MessageArea text={message.text} />
      <Card icon={<Users size={20} aria-hidden="true" />} title="Directorio de clientes">
        {stale ? (
          <CustomerTable
            rows={stale}
            canManage={canManage}
            opening={opening}
            onHistory={(row) => void openHistory(row)}
            onEdit={openForm}
          />
        ) : (
          <ReadState
            read={customers}
            empty="Todavía no hay clientes registrados."
            isEmpty={(data) => data.length === 0}
          >
            {(data) => (
              <CustomerTable
                rows={data}
                canManage={canManage}
                opening={opening}
                onHistory={(row) => void openHistory(row)}
                onEdit={openForm}
              />
            )}
          </ReadState>
        )}
      </Card>
      {form ? (
        <CustomerFormDialog
          form={form}
          busy={save.busy}
          message={formMessage}
          onChange={setForm}
          onCancel={() => setForm(null)}
          onSubmit={() => void submit()}
        />
      ) : null}
      {history ? (
        <CustomerHistory
          customer={history.customer}
          sales={history.sales}
          onClose={() => setHistory(null)}
        />
      ) : null}
    </>
  );
}

function CustomerTable(props: {
  rows: readonly CustomerRow[];
  canManage: boolean;
  opening: boolean;
  onHistory: (row: CustomerRow) => void;
  onEdit: (row: CustomerRow) => void;
}) {
  return (
    <table className="data-table data-table-stack">
      <thead>
        <tr>
          <th scope="col">Cliente</th>
          <th scope="col">Contacto</th>
          <th scope="col">Compras</th>
          <th scope="col">Total</th>
          <th scope="col">Estado</th>
          <th scope="col">Acciones</th>
        </tr>
      </thead>
      <tbody>
        {props.rows.map((row) => (
          <tr key={row.id}>
            <td className="stack-title">
              <strong>{row.name}</strong>
              <br />
              <span className="customer-rut">{shownRut(row)}</span>
            </td>
            <td data-label="Contacto">{shownContact(row)}</td>
            <td data-label="Compras">{String(row.purchase_count)}</td>
            <td data-label="Total">{formatMoney(row.total_purchased)}</td>
            <td data-label="Estado">
              {row.is_active ? (
                <Badge tone="active">Activo</Badge>
              ) : (
                <Badge tone="inactive">Inactivo</Badge>
              )}
            </td>
            <td className="stack-actions">
              <div className="row-actions">
                <button
                  type="button"
                  className="icon-button"
                  title="Historial"
                  aria-label={`Historial de ${row.name}`}
                  disabled={props.opening}
                  onClick={() => props.onHistory(row)}
                >
                  <History size={17} aria-hidden="true" />
                </button>
                {props.canManage ? (
                  <button
                    type="button"
                    className="icon-button"
                    title="Editar"
                    aria-label={`Editar ${row.name}`}
                    onClick={() => props.onEdit(row)}
                  >
                    <Pencil size={17} aria-hidden="true" />
                  </button>
                ) : null}
              </div>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

import { Boxes, History, PackageCheck, Search, TriangleAlert, Wallet } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { listActiveBranches, useBusiness, type Branch } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { Card, EmptyLine } from "../shared/blocks/Card.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { messageHasCode } from "../shared/errors.ts";
import { formatMoney } from "../shared/money.ts";
import { formatQuantity } from "../shared/quantity.ts";
import {
  adjustInventory,
  listInventory,
  listMovements,
  type InventoryMovement,
  type InventoryRow,
} from "./inventoryApi.ts";
import {
  chooseBranch,
  filterStock,
  movementLabel,
  signed_delta,
  signedQuantityText,
  stockState,
  stockSummary,
} from "./inventoryRules.ts";
import { MovementForm, type MovementSubmission } from "./MovementForm.tsx";

/** The branches read for one business, and the one chosen among them. */
interface BranchChoice {
  businessId: string;
  branches: Branch[];
  chosenId: string | null;
}

interface Message {
  text: string;
  inForm: boolean;
}

const loadFailedText = "No fue posible cargar el inventario.";

export function InventoryScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("inventory.manage");
  const [choice, setChoice] = useState<BranchChoice | null>(null);
  const [rows, setRows] = useState<InventoryRow[]>([]);
  const [movements, setMovements] = useState<InventoryMovement[]>([]);
  const [search, setSearch] = useState("");
  const [formRow, setFormRow] = useState<InventoryRow | null>(null);
  const [sending, setSending] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const newestLoad = useRef(0);
  // An answer that arrives after the business changed belongs to the other business.
  const currentBusiness = useRef(businessId);

  // The branches of the business; the chosen one stays while it is still active.
  useEffect(() => {
    currentBusiness.current = businessId;
    setFormRow(null);
    setRows([]);
    setMovements([]);
    if (businessId === null) {
      setChoice(null);
      return;
    }
    let active = true;
    void listActiveBranches(businessId, { orderByName: true }).then(({ data }) => {
      if (!active) return;
      // A failed read says nothing: the choice stays empty and nothing else loads.
      const branches = data ?? [];
      setChoice((previous) => ({
        businessId,
        branches,
        chosenId: chooseBranch(previous?.chosenId ?? null, branches),
      }));
    });
    return () => {
      active = false;
    };
  }, [businessId]);

  const loadBranch = useCallback(
    async (ofBusiness: string, branchId: string, clearMessage: boolean) => {
      const ticket = ++newestLoad.current;
      const [stock, latest] = await Promise.all([
        listInventory(ofBusiness, branchId),
        listMovements(ofBusiness, { branchId }),
      ]);
      if (ticket !== newestLoad.current) return;
      setRows(stock.data ?? []);
      setMovements(latest.data ?? []);
      if (!stock.data || !latest.data) setMessage({ text: loadFailedText, inForm: false });
      else if (clearMessage) setMessage(null);
    },
    [],
  );

  const chosenBusiness = choice?.businessId ?? null;
  const chosenBranch = choice?.chosenId ?? null;
  useEffect(() => {
    if (chosenBusiness === null || chosenBranch === null) {
      newestLoad.current += 1;
      setRows([]);
      setMovements([]);
      return;
    }
    void loadBranch(chosenBusiness, chosenBranch, true);
  }, [chosenBusiness, chosenBranch, loadBranch]);

  const register = async (row: InventoryRow, movement: MovementSubmission) => {
    if (chosenBusiness === null || chosenBranch === null) return;
    setSending(true);
    const { error } = await adjustInventory({
      businessId: chosenBusiness,
      branchId: chosenBranch,
      productId: row.product_id,
      kind: movement.kind,
      delta: signed_delta(movement.kind, movement.quantity),
      reason: movement.reason,
    });
    setSending(false);
    if (currentBusiness.current !== chosenBusiness) return;
    if (error !== null) {
      const text = messageHasCode(error, "INSUFFICIENT_STOCK")
        ? "El movimiento dejaría el stock negativo."
        : "No fue posible registrar el movimiento.";
      setMessage({ text, inForm: true });
      return;
    }
    setFormRow(null);
    setMessage({ text: "Movimiento registrado correctamente.", inForm: false });
    await loadBranch(chosenBusiness, chosenBranch, false);
  };

  const summary = stockSummary(rows);
  const listed = filterStock(rows, search);

  return (
    <>
      <ScreenHeading
        label="CONTROL DE STOCK"
        title="Inventario"
        description="Existencias y movimientos por sucursal."
        actions={
          <select
            className="branch-choice"
            aria-label="Sucursal"
            value={chosenBranch ?? ""}
            onChange={(event) => {
              const chosenId = event.target.value;
              setChoice((previous) => previous && { ...previous, chosenId });
            }}
          >
            {chosenBranch === null ? <option value="" hidden /> : null}
            {(choice?.branches ?? []).map((branch) => (
              <option key={branch.id} value={branch.id}>
                {branch.name}
              </option>
            ))}
          </select>
        }
      />
      <div className="summary-cards">
        <SummaryCard icon={<Wallet size={20} aria-hidden="true" />} label="Valor del inventario">
          {formatMoney(summary.value)}
        </SummaryCard>
        <SummaryCard icon={<Boxes size={20} aria-hidden="true" />} label="Productos controlados">
          {String(summary.products)}
        </SummaryCard>
        <SummaryCard
          icon={<TriangleAlert size={20} aria-hidden="true" />}
          label="Stock bajo o agotado"
          warning={summary.low > 0}
        >
          {String(summary.low)}
        </SummaryCard>
      </div>
      <div className="toolbar">
        <label className="search-field">
          <Search size={18} aria-hidden="true" />
          <input
            type="search"
            aria-label="Buscar en existencias"
            placeholder="Buscar producto o código"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
      </div>
      <MessageArea text={message?.text} />
      <div className="card-stack">
        <Card icon={<PackageCheck size={20} aria-hidden="true" />} title=" Existencias actuales">
          {listed.length === 0 ? (
            <EmptyLine text="No hay productos para mostrar." />
          ) : (
            <table className="data-table data-table-dense">
              <thead>
                <tr>
                  <th scope="col">Producto</th>
                  <th scope="col">Código</th>
                  <th scope="col">Disponible</th>
                  <th scope="col">Mínimo</th>
                  <th scope="col">Estado</th>
                  <th scope="col">
                    <span className="visually-hidden">Acciones</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {listed.map((row) => (
                  <tr key={row.product_id}>
                    <td>
                      <strong>{row.product_name}</strong>
                    </td>
                    <td>{row.internal_code}</td>
                    <td>{formatQuantity(row.quantity, row.unit_code)}</td>
                    <td>{formatQuantity(row.minimum_stock, "")}</td>
                    <td>
                      <StockBadge row={row} />
                    </td>
                    <td>
                      {canManage ? (
                        <button
                          type="button"
                          className="table-action"
                          onClick={() => {
                            setMessage((previous) => previous && { ...previous, inForm: false });
                            setFormRow(row);
                          }}
                        >
                          Registrar movimiento
                        </button>
                      ) : null}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </Card>
        <Card icon={<History size={20} aria-hidden="true" />} title=" Últimos movimientos">
          {movements.length === 0 ? (
            <EmptyLine text="No hay movimientos registrados." />
          ) : (
            <table className="data-table data-table-dense">
              <thead>
                <tr>
                  <th scope="col">Fecha</th>
                  <th scope="col">Producto</th>
                  <th scope="col">Movimiento</th>
                  <th scope="col">Cantidad</th>
                  <th scope="col">Saldo</th>
                  <th scope="col">Motivo</th>
                  <th scope="col">Usuario</th>
                </tr>
              </thead>
              <tbody>
                {movements.map((movement) => (
                  <tr key={movement.id}>
                    <td>{formatDateTime(movement.occurred_at)}</td>
                    <td>{movement.product_name}</td>
                    <td>{movementLabel(movement.movement_type)}</td>
                    <td
                      className={
                        movement.quantity_delta > 0 ? "figure-positive" : "figure-negative"
                      }
                    >
                      {signedQuantityText(movement.quantity_delta)}
                    </td>
                    <td>{formatQuantity(movement.balance_after, "")}</td>
                    <td className="reason-cell">{movement.reason}</td>
                    <td>{movement.performed_by_name ?? "Usuario"}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </Card>
      </div>
      {formRow ? (
        <MovementForm
          row={formRow}
          busy={sending}
          message={message?.inForm ? message.text : null}
          onCancel={() => setFormRow(null)}
          onSubmit={(movement) => void register(formRow, movement)}
        />
      ) : null}
    </>
  );
}

function SummaryCard(props: {
  icon: ReactNode;
  label: string;
  warning?: boolean;
  children: string;
}) {
  return (
    <section className={props.warning ? "summary-card summary-card-warning" : "summary-card"}>
      <span className="summary-card-icon">{props.icon}</span>
      <div>
        <p className="summary-card-label">{props.label}</p>
        <p className="summary-card-figure">{props.children}</p>
      </div>
    </section>
  );
}

function StockBadge({ row }: { row: InventoryRow }) {
  const state = stockState(row);
  if (state === "out") return <Badge tone="danger">Agotado</Badge>;
  if (state === "low") {
    return (
      <Badge tone="warning">
        <TriangleAlert size={13} aria-hidden="true" /> Stock bajo
      </Badge>
    );
  }
  return <Badge tone="active">Normal</Badge>;
}

import {
  ArrowLeftRight,
  Boxes,
  History,
  PackageCheck,
  Search,
  TriangleAlert,
  Wallet,
} from "lucide-react";
import { useState } from "react";
import { BranchSelect, useBranchChoice, useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { Card } from "../shared/blocks/Card.tsx";
import { LoadMore } from "../shared/blocks/LoadMore.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { SummaryCard } from "../shared/blocks/SummaryCard.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { messageHasCode } from "../shared/errors.ts";
import { formatMoney } from "../shared/money.ts";
import { usePagedRead } from "../shared/pagedRead.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import {
  adjustInventory,
  movementsOf,
  stockOfBranch,
  type InventoryRow,
  type ManualMovement,
} from "./inventoryApi.ts";
import {
  filterStock,
  movementLabel,
  signed_delta,
  signedQuantityText,
  stockState,
  stockSummary,
} from "./inventoryRules.ts";
import { MovementForm, type MovementSubmission } from "./MovementForm.tsx";
import { transferStock } from "./transferApi.ts";
import { TransferForm, type TransferSubmission } from "./TransferForm.tsx";
import { transferDestinations, transferFailureText } from "./transferRules.ts";

const loadFailedText = "No fue posible cargar el inventario.";

export function InventoryScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("inventory.manage");
  const choice = useBranchChoice({ orderByName: true });
  const { scope } = choice;
  const stock = useServerRead(scope && stockOfBranch(scope.businessId, scope.branchId));
  const movementPages = usePagedRead(
    scope && movementsOf(scope.businessId, { branchId: scope.branchId }),
  );
  const movements = movementPages.read;
  const message = useScreenMessage([
    { read: stock, text: loadFailedText },
    { read: movements, text: loadFailedText },
  ]);
  const adjust = useServerWrite({ businessId, topics: ["stock"] }, adjustInventory);
  const [search, setSearch] = useState("");
  const [formRow, setFormRow] = useState<InventoryRow | null>(null);
  const [formMessage, setFormMessage] = useState<string | null>(null);
  const transfer = useServerWrite({ businessId, topics: ["stock"] }, transferStock);
  const [transferRow, setTransferRow] = useState<InventoryRow | null>(null);
  const [transferMessage, setTransferMessage] = useState<string | null>(null);
  const origin = choice.branches.find((branch) => branch.id === choice.selectedId) ?? null;
  const destinations = origin === null ? [] : transferDestinations(choice.branches, origin.id);

  const send = async (row: InventoryRow, submission: TransferSubmission) => {
    if (scope === null) return;
    const { error } = await transfer.run({
      businessId: scope.businessId,
      productId: row.product_id,
      fromBranchId: scope.branchId,
      toBranchId: submission.toBranchId,
      quantity: submission.quantity,
      notes: submission.notes,
      operationId: submission.operationId,
    });
    if (error !== null) {
      setTransferMessage(transferFailureText(error));
      return;
    }
    setTransferRow(null);
    message.say("Traspaso registrado correctamente.");
  };

  const register = async (row: InventoryRow, movement: MovementSubmission) => {
    if (scope === null) return;
    const request: ManualMovement = {
      businessId: scope.businessId,
      branchId: scope.branchId,
      productId: row.product_id,
      kind: movement.kind,
      delta: signed_delta(movement.kind, movement.quantity),
      reason: movement.reason,
    };
    const { error } = await adjust.run(request);
    if (error !== null) {
      setFormMessage(
        messageHasCode(error, "INSUFFICIENT_STOCK")
          ? "El movimiento dejaría el stock negativo."
          : "No fue posible registrar el movimiento.",
      );
      return;
    }
    setFormRow(null);
    message.say("Movimiento registrado correctamente.");
  };

  const rows = stock.data ?? [];
  const summary = stockSummary(rows);

  return (
    <>
      <ScreenHeading
        label="CONTROL DE STOCK"
        title="Inventario"
        description="Existencias y movimientos por sucursal."
        actions={<BranchSelect choice={choice} />}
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
      <MessageArea text={message.text} />
      <div className="card-stack">
        <Card icon={<PackageCheck size={20} aria-hidden="true" />} title=" Existencias actuales">
          <ReadState
            read={stock}
            waitsFor={choice.waitsFor}
            empty="No hay productos para mostrar."
            isEmpty={(all) => filterStock(all, search).length === 0}
          >
            {(all) => (
              <table className="data-table data-table-dense data-table-stack">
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
                  {filterStock(all, search).map((row) => (
                    <tr key={row.product_id}>
                      <td className="stack-title">
                        <strong>{row.product_name}</strong>
                      </td>
                      <td data-label="Código">{row.internal_code}</td>
                      <td data-label="Disponible">{formatQuantity(row.quantity, row.unit_code)}</td>
                      <td data-label="Mínimo">{formatQuantity(row.minimum_stock, "")}</td>
                      <td data-label="Estado">
                        <StockBadge row={row} />
                      </td>
                      <td className="stack-actions">
                        {canManage ? (
                          <div className="row-actions">
                            <button
                              type="button"
                              className="table-action"
                              onClick={() => {
                                setFormMessage(null);
                                setFormRow(row);
                              }}
                            >
                              Registrar movimiento
                            </button>
                            {/* With one active branch there is nowhere to send goods. */}
                            {destinations.length > 0 ? (
                              <button
                                type="button"
                                className="table-action"
                                onClick={() => {
                                  setTransferMessage(null);
                                  setTransferRow(row);
                                }}
                              >
                                <ArrowLeftRight size={14} aria-hidden="true" /> Traspasar
                              </button>
                            ) : null}
                          </div>
                        ) : null}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </ReadState>
        </Card>
        <Card icon={<History size={20} aria-hidden="true" />} title=" Últimos movimientos">
          <ReadState
            read={movements}
            waitsFor={choice.waitsFor}
            empty="No hay movimientos registrados."
            isEmpty={(all) => all.length === 0}
          >
            {(all) => (
              <table className="data-table data-table-dense data-table-stack">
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
                  {all.map((movement) => (
                    <tr key={movement.id}>
                      <td className="stack-wide" data-label="Fecha">
                        {formatDateTime(movement.occurred_at)}
                      </td>
                      <td className="stack-title">{movement.product_name}</td>
                      <td data-label="Movimiento">{movementLabel(movement.movement_type)}</td>
                      <td
                        data-label="Cantidad"
                        className={
                          movement.quantity_delta > 0 ? "figure-positive" : "figure-negative"
                        }
                      >
                        {signedQuantityText(movement.quantity_delta)}
                      </td>
                      <td data-label="Saldo">{formatQuantity(movement.balance_after, "")}</td>
                      <td className="reason-cell stack-wide" data-label="Motivo">
                        {movement.reason}
                      </td>
                      <td data-label="Usuario">{movement.performed_by_name ?? "Usuario"}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </ReadState>
          <LoadMore paged={movementPages} />
        </Card>
      </div>
      {formRow ? (
        <MovementForm
          row={formRow}
          busy={adjust.busy}
          message={formMessage}
          onCancel={() => setFormRow(null)}
          onSubmit={(movement) => void register(formRow, movement)}
        />
      ) : null}
      {transferRow && origin ? (
        <TransferForm
          row={transferRow}
          origin={origin}
          destinations={destinations}
          busy={transfer.busy}
          message={transferMessage}
          onCancel={() => setTransferRow(null)}
          onSubmit={(submission) => void send(transferRow, submission)}
        />
      ) : null}
    </>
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

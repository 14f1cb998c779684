import { ArrowLeft, Undo2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { FormEvent } from "react";
import { useNavigate, useParams } from "react-router";
import { useBusiness } from "../session/index.ts";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { refusalText } from "../shared/errors.ts";
import { formatMoney } from "../shared/money.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { processSaleReturn, returnableSaleOf } from "./posApi.ts";
import { stillReturnable } from "./posRules.ts";

const backToHistoryMs = 1200;

function typedQuantity(text: string | undefined): number {
  const value = Number(text ?? "");
  return text === undefined || text.trim() === "" || !Number.isFinite(value) ? 0 : value;
}

/** Units of a recorded sale coming back to the shelf, in one or several steps. */
export function ReturnScreen() {
  const { id } = useParams();
  const navigate = useNavigate();
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  const read = useServerRead(businessId !== null && id ? returnableSaleOf(businessId, id) : null);
  const record = useServerWrite(
    { businessId, topics: ["sales", "stock", "cash"] },
    processSaleReturn,
  );
  const [quantities, setQuantities] = useState<Record<string, string>>({});
  const [reason, setReason] = useState("");
  // Recorded and on its way back to the history: a second press would record a second return.
  const [recorded, setRecorded] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const leaving = useRef<number | undefined>(undefined);

  useEffect(() => () => window.clearTimeout(leaving.current), []);

  // What is left to return changes with every return: an earlier answer is never shown as current.
  if (read.isPending || (read.isFetching && !read.isFetchedAfterMount)) {
    return <CenteredState text="Preparando devolución…" />;
  }
  if (read.isError) return <CenteredState text="No fue posible cargar la venta." />;
  const sale = read.data;

  const lines = sale.items.map((item) => {
    const quantity = typedQuantity(quantities[item.sale_item_id]);
    return { item, available: stillReturnable(item), quantity, refund: quantity * item.unit_price };
  });
  const totalRefund = lines.reduce((sum, line) => sum + line.refund, 0);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (businessId === null || !id) return;
    const items = lines
      .filter((line) => line.quantity > 0)
      .map((line) => ({ sale_item_id: line.item.sale_item_id, quantity: line.quantity }));
    if (items.length === 0) {
      setMessage("Selecciona al menos una unidad para devolver.");
      return;
    }
    const { data, error } = await record.run({ businessId, saleId: id, items, reason });
    if (error !== null) {
      setMessage(
        refusalText(
          error,
          [["RETURN_QUANTITY_EXCEEDED", "La cantidad supera lo disponible para devolver."]],
          "No fue posible registrar la devolución.",
        ),
      );
      return;
    }
    setRecorded(true);
    setMessage(`Devolución registrada. Reembolso: ${formatMoney(data.refund_amount)}.`);
    leaving.current = window.setTimeout(() => void navigate("/ventas/historial"), backToHistoryMs);
  };

  return (
    <>
      <button
        type="button"
        className="button-secondary back-button"
        onClick={() => void navigate("/ventas/historial")}
      >
        <ArrowLeft size={18} aria-hidden="true" /> Volver
      </button>
      <ScreenHeading
        label="DEVOLUCIÓN"
        title={`Venta N° ${sale.sale_number}`}
        description="Selecciona las unidades que regresan al inventario."
      />
      <MessageArea text={message} />
      <form className="card return-form" onSubmit={(event) => void submit(event)}>
        <h2 className="card-title">
          <Undo2 size={20} aria-hidden="true" /> Productos vendidos
        </h2>
        <div className="card-body">
          <table className="data-table data-table-dense">
            <thead>
              <tr>
                <th scope="col">Producto</th>
                <th scope="col" className="return-detail">
                  Vendidas
                </th>
                <th scope="col" className="return-detail">
                  Ya devueltas
                </th>
                <th scope="col">Disponibles</th>
                <th scope="col">A devolver</th>
                <th scope="col" className="return-detail">
                  Reembolso
                </th>
              </tr>
            </thead>
            <tbody>
              {lines.map((line) => (
                <tr key={line.item.sale_item_id}>
                  <td>
                    <strong>{line.item.product_name}</strong>
                  </td>
                  <td className="return-detail">{formatQuantity(line.item.quantity_sold, "")}</td>
                  <td className="return-detail">
                    {formatQuantity(line.item.quantity_returned, "")}
                  </td>
                  <td>{formatQuantity(line.available, "")}</td>
                  <td>
                    <input
                      className="quantity-input"
                      type="number"
                      inputMode="decimal"
                      aria-label={`A devolver de ${line.item.product_name}`}
                      min={0}
                      max={line.available}
                      step={0.001}
                      value={quantities[line.item.sale_item_id] ?? "0"}
                      onChange={(event) =>
                        setQuantities((typed) => ({
                          ...typed,
                          [line.item.sale_item_id]: event.target.value,
                        }))
                      }
                    />
                  </td>
                  <td className="return-detail">{formatMoney(line.refund)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="return-foot">
            <Field label="Motivo de la devolución">
              <textarea
                name="reason"
                rows={3}
                required
                minLength={3}
                value={reason}
                onChange={(event) => setReason(event.target.value)}
              />
            </Field>
            <p className="return-total">
              <span>Total a reembolsar</span>
              <strong>{formatMoney(totalRefund)}</strong>
            </p>
            <button
              type="submit"
              className="button-compact"
              disabled={record.busy || recorded || totalRefund <= 0}
            >
              {record.busy ? "Registrando…" : "Confirmar devolución"}
            </button>
          </div>
        </div>
      </form>
    </>
  );
}

import { useId } from "react";
import { EmptyLine } from "../shared/blocks/Card.tsx";
import { DialogFrame } from "../shared/blocks/DialogFrame.tsx";
import { formatMoney } from "../shared/money.ts";
import type { CustomerRow, CustomerSale } from "./answers.ts";
import { saleDay } from "./rules.ts";

export function CustomerHistory(props: {
  customer: CustomerRow;
  sales: readonly CustomerSale[];
  onClose: () => void;
}) {
  const titleId = useId();
  return (
    <DialogFrame titleId={titleId} className="dialog-wide" onClose={props.onClose}>
      <div className="dialog-form">
        <div className="dialog-body">
          <p className="eyebrow">HISTORIAL</p>
          <h2 id={titleId} className="dialog-title">
            {props.customer.name}
          </h2>
          {props.sales.length === 0 ? (
            <EmptyLine text="Este cliente aún no tiene ventas asociadas." />
          ) : (
            <table className="data-table data-table-stack">
              <thead>
                <tr>
                  <th scope="col">Venta</th>
                  <th scope="col">Fecha</th>
                  <th scope="col">Vendedor</th>
                  <th scope="col">Total</th>
                </tr>
              </thead>
              <tbody>
                {props.sales.map((sale) => (
                  <tr key={sale.id}>
                    <td className="stack-title">{`N° ${sale.sale_number}`}</td>
                    <td data-label="Fecha">{saleDay(sale.sold_at)}</td>
                    <td data-label="Vendedor">{sale.sold_by_name}</td>
                    <td data-label="Total">{formatMoney(sale.total)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
        <div className="dialog-actions">
          <button type="button" className="button-secondary" onClick={props.onClose}>
            Cerrar
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}

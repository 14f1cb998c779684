import { Eye } from "lucide-react";
import { useId } from "react";
import { EmptyLine } from "../shared/blocks/Card.tsx";
import { DialogFrame } from "../shared/blocks/DialogFrame.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { useServerRead } from "../shared/query.ts";
import { employeeSettlementsOf } from "./payrollApi.ts";
import { formatPesos, monthLabel, type Employee, type SettlementDocumentContent } from "./rules.ts";

/**
 * One employee's settlements month by month: the one in force and, under it, those a later save of
 * the same month replaced, each readable as it was saved.
 */
export function EmployeeHistory(props: {
  businessId: string;
  employee: Employee;
  onClose: () => void;
  onOpen: (content: SettlementDocumentContent) => void;
}) {
  const titleId = useId();
  const read = useServerRead(employeeSettlementsOf(props.businessId, props.employee.id));
  const rows = read.data ?? [];
  return (
    <DialogFrame titleId={titleId} className="dialog-wide" onClose={props.onClose}>
      <div className="dialog-form">
        <div className="dialog-body">
          <p className="eyebrow">HISTORIAL</p>
          <h2 id={titleId} className="dialog-title">
            {props.employee.name}
          </h2>
          {read.isError ? (
            <p className="message-area">No fue posible cargar el historial.</p>
          ) : null}
          {rows.length === 0 ? (
            <EmptyLine text="Este trabajador aún no tiene liquidaciones guardadas." />
          ) : (
            <table className="data-table data-table-stack">
              <thead>
                <tr>
                  <th scope="col">Período</th>
                  <th scope="col">Líquido</th>
                  <th scope="col">Guardada</th>
                  <th scope="col">Estado</th>
                  <th scope="col">
                    <span className="visually-hidden">Acciones</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <tr key={row.id}>
                    <td className="stack-title">{monthLabel(row.period)}</td>
                    <td data-label="Líquido">{formatPesos(row.net_pay)}</td>
                    <td data-label="Guardada">{formatDateTime(row.saved_at)}</td>
                    <td data-label="Estado">
                      {row.replaced_at === null
                        ? "Vigente"
                        : `Reemplazada el ${formatDateTime(row.replaced_at)}`}
                    </td>
                    <td className="stack-actions">
                      <button
                        type="button"
                        className="button-secondary"
                        aria-label={`Ver ${monthLabel(row.period)} guardada el ${formatDateTime(row.saved_at)}`}
                        onClick={() =>
                          props.onOpen({
                            employee: props.employee,
                            earnings: row.document.earnings,
                            deductions: row.document.deductions,
                            totals: row.document.totals,
                            period: row.period.slice(0, 7),
                          })
                        }
                      >
                        <Eye size={17} aria-hidden="true" /> Ver
                      </button>
                    </td>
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

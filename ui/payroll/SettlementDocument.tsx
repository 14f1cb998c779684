import { Printer } from "lucide-react";
import { useEffect } from "react";
import { createPortal } from "react-dom";
import {
  deductionLines,
  earningLines,
  formatPesos,
  shownPosition,
  shownRut,
  type DocumentLine,
  type SettlementDocumentContent,
} from "./rules.ts";

/**
 * The printable settlement. It is drawn at the end of the page, outside the shell, and while it is
 * open the page is marked so that printing leaves out everything else: only the paper is printed.
 */
export function SettlementDocument(props: {
  content: SettlementDocumentContent;
  onClose: () => void;
}) {
  const { content, onClose } = props;
  const { employee } = content;

  useEffect(() => {
    document.body.classList.add("payslip-open");
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => {
      document.body.classList.remove("payslip-open");
      window.removeEventListener("keydown", closeOnEscape);
    };
  }, [onClose]);

  return createPortal(
    <div className="payslip-layer">
      <div
        className="payslip-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Liquidación de remuneraciones"
      >
        <div className="payslip-toolbar no-print">
          <button type="button" className="button-secondary" onClick={onClose}>
            Cerrar
          </button>
          <button type="button" className="button-compact" onClick={() => window.print()}>
            <Printer size={18} aria-hidden="true" /> Imprimir / PDF
          </button>
        </div>
        <article className="payslip-paper">
          <header className="payslip-header">
            <h1>Liquidación de remuneraciones</h1>
            <p>{`Período: ${content.period}`}</p>
          </header>
          <dl className="payslip-details">
            <div>
              <dt>Trabajador</dt>
              <dd>{employee.name}</dd>
            </div>
            <div>
              <dt>RUT</dt>
              <dd>{shownRut(employee.rut)}</dd>
            </div>
            <div>
              <dt>Cargo</dt>
              <dd>{shownPosition(employee)}</dd>
            </div>
            <div>
              <dt>AFP / Salud</dt>
              <dd>{`${employee.afp} / ${employee.health_system}`}</dd>
            </div>
          </dl>
          <div className="payslip-columns">
            <PayslipColumn title="Haberes" lines={earningLines(content.earnings)} />
            <PayslipColumn title="Descuentos" lines={deductionLines(content.deductions)} />
          </div>
          <div className="payslip-net">
            <span>Líquido a pagar</span>
            <strong>{formatPesos(content.totals.net_pay)}</strong>
          </div>
          <p className="payslip-note">
            Documento calculado con parámetros previsionales configurados para Chile. Debe cuadrarse
            con la declaración oficial de cotizaciones.
          </p>
          <div className="payslip-signatures">
            <p>Firma empleador</p>
            <p>Recibí conforme — Firma trabajador</p>
          </div>
        </article>
      </div>
    </div>,
    document.body,
  );
}

function PayslipColumn({ title, lines }: { title: string; lines: readonly DocumentLine[] }) {
  return (
    <section className="payslip-column">
      <h2>{title}</h2>
      <dl>
        {lines.map((line) => (
          <div key={line.key} className="payslip-line">
            <dt>{line.label}</dt>
            <dd>{formatPesos(line.amount)}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

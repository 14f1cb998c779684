import { Eye, FileText } from "lucide-react";
import type { ReactNode } from "react";
import { Card, EmptyLine } from "../shared/blocks/Card.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import {
  fieldNumber,
  formatPesos,
  monthLabel,
  type Employee,
  type SavedSettlement,
} from "./rules.ts";
import type { GratificationMode, PayrollCalculation, PayrollInput } from "./settlement.ts";

type AmountKey =
  | "daysWorked"
  | "baseSalary"
  | "overtime"
  | "bonuses"
  | "commissions"
  | "otherTaxable"
  | "manualGratification"
  | "nonTaxable"
  | "advances"
  | "otherDeductions";

export function SettlementTab(props: {
  employees: readonly Employee[];
  selected: Employee | null;
  period: string;
  input: PayrollInput;
  calculation: PayrollCalculation;
  settlements: readonly SavedSettlement[];
  canSave: boolean;
  saving: boolean;
  onChoose: (employee: Employee) => void;
  onPeriod: (period: string) => void;
  onInput: (input: PayrollInput) => void;
  onSave: () => void;
  onOpen: (row: SavedSettlement) => void;
}) {
  const { input, calculation: calc } = props;
  const set = (change: Partial<PayrollInput>) => props.onInput({ ...input, ...change });

  const amountField = (label: string, key: AmountKey, zeroShows = false, extra: object = {}) => (
    <Field label={label}>
      <input
        name={key}
        type="number"
        inputMode="numeric"
        min={0}
        step={1}
        {...extra}
        value={input[key] === 0 && !zeroShows ? "" : input[key]}
        onChange={(event) => set({ [key]: fieldNumber(event.target.value) })}
      />
    </Field>
  );

  return (
    <>
      <form
        className="payroll-layout"
        onSubmit={(event) => {
          event.preventDefault();
          props.onSave();
        }}
      >
        <Card title="Datos del período">
          <div className="form-grid payroll-form-grid payroll-period-head">
            <Field label="Trabajador">
              <select
                name="employee"
                value={props.selected?.id ?? ""}
                onChange={(event) => {
                  const chosen = props.employees.find((e) => e.id === event.target.value);
                  if (chosen) props.onChoose(chosen);
                }}
              >
                <option value="">Selecciona un trabajador</option>
                {props.employees.map((employee) => (
                  <option key={employee.id} value={employee.id}>
                    {employee.name}
                  </option>
                ))}
              </select>
            </Field>
            <Field label="Período">
              <input
                name="period"
                type="month"
                required
                value={props.period}
                onChange={(event) => props.onPeriod(event.target.value)}
              />
            </Field>
          </div>
          <div className="form-grid payroll-form-grid">
            {amountField("Días trabajados", "daysWorked", true, { max: 30 })}
            {amountField("Sueldo base", "baseSalary", true)}
            {amountField("Horas extra (monto)", "overtime")}
            {amountField("Bonos imponibles", "bonuses")}
            {amountField("Comisiones", "commissions")}
            {amountField("Otros imponibles", "otherTaxable")}
            <Field label="Gratificación">
              <select
                name="gratificationMode"
                value={input.gratificationMode}
                onChange={(event) =>
                  set({ gratificationMode: event.target.value as GratificationMode })
                }
              >
                <option value="automatic">25% con tope legal</option>
                <option value="manual">Monto manual</option>
                <option value="none">Sin gratificación</option>
              </select>
            </Field>
            {input.gratificationMode === "manual"
              ? amountField("Monto gratificación", "manualGratification")
              : null}
            {amountField("Haberes no imponibles", "nonTaxable")}
            {amountField("Anticipos", "advances")}
            {amountField("Otros descuentos", "otherDeductions")}
          </div>
        </Card>
        <aside className="payroll-preview" aria-label="Vista previa">
          <p className="eyebrow eyebrow-accent">VISTA PREVIA</p>
          <h2>{props.selected?.name ?? "Selecciona un trabajador"}</h2>
          <dl className="payroll-preview-lines">
            <PreviewLine label="Total imponible">{formatPesos(calc.totals.taxable)}</PreviewLine>
            <PreviewLine label="Haberes totales">{formatPesos(calc.totals.gross_pay)}</PreviewLine>
            <PreviewLine label={`AFP (${input.afp})`}>
              {`-${formatPesos(calc.deductions.afp)}`}
            </PreviewLine>
            <PreviewLine label={`Salud (${input.healthRate}%)`}>
              {`-${formatPesos(calc.deductions.health)}`}
            </PreviewLine>
            <PreviewLine label="Seguro de cesantía">
              {`-${formatPesos(calc.deductions.unemployment)}`}
            </PreviewLine>
            <PreviewLine label="Impuesto único">{`-${formatPesos(calc.deductions.tax)}`}</PreviewLine>
            <PreviewLine label="Otros descuentos">
              {`-${formatPesos(calc.deductions.advances + calc.deductions.other)}`}
            </PreviewLine>
          </dl>
          <div className="payroll-preview-net">
            <span>Líquido a pagar</span>
            <strong>{formatPesos(calc.totals.net_pay)}</strong>
          </div>
          <p className="payroll-preview-cost">
            {`Costo total empleador: ${formatPesos(calc.totals.employer_cost)}`}
          </p>
          {calc.warnings.map((warning) => (
            <p key={warning} className="payroll-warning">
              {warning}
            </p>
          ))}
          <button
            type="submit"
            className="button-compact payroll-save"
            disabled={props.selected === null || props.saving || !props.canSave}
          >
            {props.saving ? "Guardando…" : "Guardar y generar liquidación"}
          </button>
        </aside>
      </form>
      <Card icon={<FileText size={20} aria-hidden="true" />} title="Liquidaciones generadas">
        {props.settlements.length === 0 ? (
          <EmptyLine text="No hay liquidaciones guardadas." />
        ) : (
          <table className="data-table data-table-stack">
            <thead>
              <tr>
                <th scope="col">Período</th>
                <th scope="col">Trabajador</th>
                <th scope="col">Haberes</th>
                <th scope="col">Descuentos</th>
                <th scope="col">Líquido</th>
                <th scope="col">
                  <span className="visually-hidden">Acciones</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {props.settlements.map((row) => (
                <tr key={row.id}>
                  <td className="stack-title">{monthLabel(row.period)}</td>
                  <td data-label="Trabajador">{row.employee_name}</td>
                  <td data-label="Haberes">{formatPesos(row.gross_pay)}</td>
                  <td data-label="Descuentos">{formatPesos(row.total_deductions)}</td>
                  <td data-label="Líquido">
                    <strong>{formatPesos(row.net_pay)}</strong>
                  </td>
                  <td className="stack-actions">
                    <button
                      type="button"
                      className="button-secondary"
                      onClick={() => props.onOpen(row)}
                    >
                      <Eye size={17} aria-hidden="true" /> Ver
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Card>
    </>
  );
}

function PreviewLine({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="payroll-preview-line">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

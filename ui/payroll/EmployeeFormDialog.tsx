import type { Branch } from "../session/index.ts";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { CONTRACT_TYPES, type Employee } from "./rules.ts";
import { AFP_CODES } from "./settlement.ts";

export function EmployeeFormDialog(props: {
  employee: Employee;
  branches: readonly Branch[];
  busy: boolean;
  message: string | null;
  onChange: (employee: Employee) => void;
  onCancel: () => void;
  onSubmit: () => void;
}) {
  const { employee } = props;
  const set = (change: Partial<Employee>) => props.onChange({ ...employee, ...change });
  return (
    <DialogForm
      label="TRABAJADOR"
      title={employee.id !== "" ? "Editar trabajador" : "Nuevo trabajador"}
      submitLabel="Guardar trabajador"
      busyLabel="Guardando…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={props.onSubmit}
    >
      <MessageArea text={props.message} />
      <div className="form-grid payroll-form-grid">
        <Field label="Nombre completo">
          <input
            name="name"
            required
            autoComplete="off"
            value={employee.name}
            onChange={(event) => set({ name: event.target.value })}
          />
        </Field>
        <Field label="RUT">
          <input
            name="rut"
            required
            placeholder="12.345.678-5"
            autoComplete="off"
            value={employee.rut}
            onChange={(event) => set({ rut: event.target.value })}
          />
        </Field>
        <Field label="Cargo">
          <input
            name="position"
            autoComplete="off"
            value={employee.position ?? ""}
            onChange={(event) => set({ position: event.target.value })}
          />
        </Field>
        <Field label="Sucursal">
          <select
            name="branch"
            value={employee.branch_id}
            onChange={(event) => set({ branch_id: event.target.value })}
          >
            {props.branches.map((branch) => (
              <option key={branch.id} value={branch.id}>
                {branch.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Tipo de contrato">
          <select
            name="contract_type"
            value={employee.contract_type}
            onChange={(event) => set({ contract_type: event.target.value })}
          >
            {CONTRACT_TYPES.map(([code, label]) => (
              <option key={code} value={code}>
                {label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Fecha de ingreso">
          <input
            name="start_date"
            type="date"
            required
            value={employee.start_date}
            onChange={(event) => set({ start_date: event.target.value })}
          />
        </Field>
        <Field label="AFP">
          <select
            name="afp"
            value={employee.afp}
            onChange={(event) => set({ afp: event.target.value })}
          >
            {AFP_CODES.map((code) => (
              <option key={code} value={code}>
                {code}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Sistema de salud">
          <input
            name="health_system"
            required
            autoComplete="off"
            value={employee.health_system}
            onChange={(event) => set({ health_system: event.target.value })}
          />
        </Field>
        <Field label="Cotización salud (%)">
          <input
            name="health_rate"
            type="number"
            required
            min={7}
            step={0.01}
            value={employee.health_rate}
            onChange={(event) => set({ health_rate: event.target.value })}
          />
        </Field>
        <Field label="Sueldo base">
          <input
            name="base_salary"
            type="number"
            required
            min={0}
            step={1}
            value={employee.base_salary}
            onChange={(event) => set({ base_salary: event.target.value })}
          />
        </Field>
      </div>
    </DialogForm>
  );
}

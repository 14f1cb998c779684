import { History, Plus, Users } from "lucide-react";
import { Card, EmptyLine } from "../shared/blocks/Card.tsx";
import { contractLabel, formatPesos, shownPosition, shownRut, type Employee } from "./rules.ts";

export function EmployeesTab(props: {
  employees: readonly Employee[];
  canManage: boolean;
  onNew: () => void;
  onEdit: (employee: Employee) => void;
  onHistory: (employee: Employee) => void;
}) {
  return (
    <>
      {props.canManage ? (
        <div className="toolbar">
          <button type="button" className="button-compact" onClick={props.onNew}>
            <Plus size={18} aria-hidden="true" /> Nuevo trabajador
          </button>
        </div>
      ) : null}
      <Card icon={<Users size={20} aria-hidden="true" />} title="Trabajadores">
        {props.employees.length === 0 ? (
          <EmptyLine text="Registra el primer trabajador para comenzar." />
        ) : (
          <table className="data-table data-table-stack">
            <thead>
              <tr>
                <th scope="col">Trabajador</th>
                <th scope="col">Cargo</th>
                <th scope="col">Contrato</th>
                <th scope="col">AFP / Salud</th>
                <th scope="col">Sueldo base</th>
                <th scope="col">
                  <span className="visually-hidden">Acciones</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {props.employees.map((employee) => (
                <tr key={employee.id}>
                  <td className="stack-title">
                    <strong>{employee.name}</strong>
                    <br />
                    <small className="customer-rut">{shownRut(employee.rut)}</small>
                  </td>
                  <td data-label="Cargo">{shownPosition(employee)}</td>
                  <td data-label="Contrato">{contractLabel(employee.contract_type)}</td>
                  <td data-label="AFP / Salud">{`${employee.afp} / ${employee.health_system}`}</td>
                  <td data-label="Sueldo base">{formatPesos(employee.base_salary)}</td>
                  <td className="stack-actions">
                    <button
                      type="button"
                      className="button-secondary"
                      aria-label={`Historial de ${employee.name}`}
                      onClick={() => props.onHistory(employee)}
                    >
                      <History size={17} aria-hidden="true" /> Historial
                    </button>
                    {props.canManage ? (
                      <button
                        type="button"
                        className="button-secondary"
                        aria-label={`Editar ${employee.name}`}
                        onClick={() => props.onEdit(employee)}
                      >
                        Editar
                      </button>
                    ) : null}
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

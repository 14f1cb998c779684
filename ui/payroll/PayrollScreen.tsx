import { Calculator, Users } from "lucide-react";
import { useCallback, useMemo, useState } from "react";
import { useBranchChoice, useBusiness } from "../session/index.ts";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { ConfirmDialog } from "../shared/blocks/ConfirmDialog.tsx";
import { messageHasCode } from "../shared/errors.ts";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import { EmployeeFormDialog } from "./EmployeeFormDialog.tsx";
import { EmployeeHistory } from "./EmployeeHistory.tsx";
import { EmployeesTab } from "./EmployeesTab.tsx";
import { employeesOf, saveEmployee, savePayrollSettlement, settlementsOf } from "./payrollApi.ts";
import {
  blankEmployee,
  currentMonth,
  documentOfSaved,
  employeeForm,
  employeeFormProblem,
  employeeSaveFailureText,
  followEmployee,
  formatPesos,
  hasSettlementFor,
  inputForEmployee,
  payrollSaveFailureText,
  replaceQuestion,
  type Employee,
  type SettlementDocumentContent,
} from "./rules.ts";
import { SettlementDocument } from "./SettlementDocument.tsx";
import { SettlementTab } from "./SettlementTab.tsx";
import {
  calculateSettlement,
  defaultInput,
  MINIMUM_WAGE,
  type PayrollCalculation,
  type PayrollInput,
} from "./settlement.ts";

type Tab = "payroll" | "employees";

interface SettlementSave {
  employee: Employee;
  period: string;
  input: PayrollInput;
  calculation: PayrollCalculation;
  replace: boolean;
}

export function PayrollScreen() {
  const { current, hasPermission } = useBusiness();
  const businessId = current?.business_id ?? null;
  const canManage = hasPermission("payroll.manage");
  const { branches } = useBranchChoice();
  const employeesRead = useServerRead(businessId === null ? null : employeesOf(businessId));
  const settlementsRead = useServerRead(businessId === null ? null : settlementsOf(businessId));
  // Load failures are silent: the lists stay empty.
  const employees = employeesRead.data ?? [];
  const settlements = settlementsRead.data ?? [];
  const message = useScreenMessage();
  const [tab, setTab] = useState<Tab>("payroll");

  const firstBranchId = branches[0]?.id ?? null;
  const employeeWrite = useServerWrite({ businessId, topics: ["payroll"] }, (employee: Employee) =>
    saveEmployee(businessId ?? "", employee, firstBranchId),
  );
  const settlementWrite = useServerWrite(
    { businessId, topics: ["payroll"] },
    (save: SettlementSave) =>
      savePayrollSettlement(
        businessId ?? "",
        save.employee.id,
        save.period,
        save.input,
        save.calculation,
        save.replace,
      ),
  );
  // One busy mark for the employee form and the settlement save.
  const busy = employeeWrite.busy || settlementWrite.busy;

  const [editing, setEditing] = useState<Employee | null>(null);
  const [formMessage, setFormMessage] = useState<string | null>(null);
  // The settlement follows the employee as last loaded, so an edit of the record reaches it.
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const selected = employees.find((employee) => employee.id === selectedId) ?? null;
  // A second settlement of the same employee and month waits for this question.
  const [askReplace, setAskReplace] = useState(false);
  const [history, setHistory] = useState<Employee | null>(null);
  const [period, setPeriod] = useState(() => currentMonth());
  const [input, setInput] = useState<PayrollInput>(defaultInput);
  const calculation = useMemo(() => calculateSettlement(input), [input]);
  const [shown, setShown] = useState<SettlementDocumentContent | null>(null);
  const closeDocument = useCallback(() => setShown(null), []);

  const openForm = (employee: Employee | null) => {
    setFormMessage(null);
    setEditing(employee ? employeeForm(employee, firstBranchId) : blankEmployee(firstBranchId));
  };

  const submitEmployee = async () => {
    if (businessId === null || editing === null || busy) return;
    const problem = employeeFormProblem(editing);
    if (problem !== null) {
      setFormMessage(problem);
      return;
    }
    const { error } = await employeeWrite.run(editing);
    if (error !== null) {
      setFormMessage(employeeSaveFailureText(error));
      return;
    }
    setEditing(null);
    // The open settlement takes the saved terms at once; the amounts typed for the month stay.
    if (editing.id !== "" && editing.id === selectedId) {
      const saved = editing;
      setInput((previous) => followEmployee(previous, saved));
    }
    message.say("Trabajador guardado correctamente.");
  };

  const choose = (employee: Employee) => {
    setSelectedId(employee.id);
    setInput(inputForEmployee(employee));
  };

  const saveSettlement = async (replace: boolean) => {
    if (businessId === null || selected === null || busy || !canManage) return;
    if (!replace && hasSettlementFor(settlements, selected.id, period)) {
      setAskReplace(true);
      return;
    }
    const save = { employee: selected, period, input, calculation, replace };
    const { error } = await settlementWrite.run(save);
    if (error !== null) {
      // Saved from elsewhere since the list was read: the same question.
      if (!replace && messageHasCode(error, "LIQUIDATION_EXISTS")) {
        setAskReplace(true);
        return;
      }
      setAskReplace(false);
      message.say(payrollSaveFailureText);
      return;
    }
    setAskReplace(false);
    message.say("Liquidación guardada correctamente.");
    setShown({
      employee: save.employee,
      earnings: { ...save.calculation.earnings },
      deductions: { ...save.calculation.deductions },
      totals: save.calculation.totals,
      period: save.period,
    });
  };

  // The first load waits for both lists; a failed or offline read shows as an empty list.
  const loading =
    businessId !== null &&
    (employeesRead.isPending || settlementsRead.isPending) &&
    (employeesRead.isFetching || settlementsRead.isFetching);

  return (
    <>
      <ScreenHeading
        label="PERSONAS"
        title="Remuneraciones"
        description="Genera liquidaciones de sueldo con parámetros previsionales chilenos vigentes."
        actions={
          <div className="payroll-tabs" role="group" aria-label="Secciones">
            <button
              type="button"
              className={tab === "payroll" ? "button-compact" : "button-secondary"}
              aria-pressed={tab === "payroll"}
              onClick={() => setTab("payroll")}
            >
              <Calculator size={18} aria-hidden="true" /> Liquidaciones
            </button>
            <button
              type="button"
              className={tab === "employees" ? "button-compact" : "button-secondary"}
              aria-pressed={tab === "employees"}
              onClick={() => setTab("employees")}
            >
              <Users size={18} aria-hidden="true" /> Trabajadores
            </button>
          </div>
        }
      />
      <section className="payroll-banner" aria-label="Parámetros legales">
        <strong>Parámetros: agosto de 2026</strong>
        <p>{`IMM ${formatPesos(MINIMUM_WAGE)} · Tope previsional 90 UF · Tope AFC 135,2 UF · Aporte patronal previsional 3,5%`}</p>
        <small>
          Herramienta de apoyo. Antes del pago, revisa movimientos de personal, licencias y la
          cuadratura oficial en Previred.
        </small>
      </section>
      <MessageArea text={message.text} />
      {loading ? (
        <CenteredState text="Cargando remuneraciones…" />
      ) : tab === "employees" ? (
        <EmployeesTab
          employees={employees}
          canManage={canManage}
          onNew={() => openForm(null)}
          onEdit={openForm}
          onHistory={setHistory}
        />
      ) : (
        <SettlementTab
          employees={employees}
          selected={selected}
          period={period}
          input={input}
          calculation={calculation}
          settlements={settlements}
          canSave={canManage}
          saving={busy}
          onChoose={choose}
          onPeriod={setPeriod}
          onInput={setInput}
          onSave={() => void saveSettlement(false)}
          onOpen={(row) => setShown(documentOfSaved(row, employees))}
        />
      )}
      {editing ? (
        <EmployeeFormDialog
          employee={editing}
          branches={branches}
          busy={busy}
          message={formMessage}
          onChange={setEditing}
          onCancel={() => setEditing(null)}
          onSubmit={() => void submitEmployee()}
        />
      ) : null}
      {askReplace && selected !== null ? (
        <ConfirmDialog
          label="LIQUIDACIÓN"
          title="Reemplazar liquidación"
          confirmLabel="Reemplazar"
          busyLabel="Guardando…"
          busy={busy}
          onCancel={() => setAskReplace(false)}
          onConfirm={() => void saveSettlement(true)}
        >
          <p className="dialog-line">{replaceQuestion(selected.name, period)}</p>
          <p className="dialog-line">
            La liquidación anterior queda en el historial del trabajador.
          </p>
        </ConfirmDialog>
      ) : null}
      {history !== null && businessId !== null ? (
        <EmployeeHistory
          businessId={businessId}
          employee={history}
          onClose={() => setHistory(null)}
          onOpen={(content) => setShown(content)}
        />
      ) : null}
      {shown ? <SettlementDocument content={shown} onClose={closeDocument} /> : null}
    </>
  );
}

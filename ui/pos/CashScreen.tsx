import { ArrowDown, ArrowUp, Landmark, LockKeyhole, WalletMinimal } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { backend, useBusiness } from "../session/index.ts";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { BranchSelect } from "./BranchSelect.tsx";
import {
  closeCashSession,
  getCurrentCashSession,
  openCashSession,
  registerCashMovement,
  type CashSession,
} from "./posApi.ts";
import { useBranchChoice } from "./useBranchChoice.ts";

type DialogKind = "opening" | "movement" | "closing";

const dialogs = {
  opening: { label: "APERTURA", title: "Abrir caja", amount: "Monto" },
  movement: { label: "MOVIMIENTO", title: "Registrar movimiento", amount: "Monto" },
  closing: { label: "CIERRE", title: "Cerrar caja", amount: "Efectivo contado" },
} as const;

const failedText = "No fue posible completar la operación.";

interface Submission {
  amount: number;
  type: "income" | "expense";
  text: string;
}

export function CashScreen() {
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  const choice = useBranchChoice(businessId);
  const [session, setSession] = useState<CashSession | null>(null);
  const [dialog, setDialog] = useState<DialogKind | null>(null);
  const [processing, setProcessing] = useState(false);
  const [message, setMessage] = useState<{ text: string; inDialog: boolean } | null>(null);
  const newestLoad = useRef(0);

  const listBusiness = choice.businessId;
  const branchId = choice.selectedId;
  const load = useCallback(async (ofBusiness: string, ofBranch: string) => {
    const ticket = ++newestLoad.current;
    const { data, error } = await getCurrentCashSession(ofBusiness, ofBranch);
    if (ticket !== newestLoad.current) return;
    setSession(data ?? null);
    if (error !== null) setMessage({ text: "No fue posible consultar la caja.", inDialog: false });
  }, []);

  useEffect(() => {
    newestLoad.current += 1;
    setSession(null);
    setDialog(null);
    if (!backend || listBusiness === null || branchId === null) return;
    void load(listBusiness, branchId);
  }, [listBusiness, branchId, load]);

  const submit = async (kind: DialogKind, form: Submission) => {
    if (listBusiness === null || branchId === null) return;
    if (kind !== "opening" && !session) return;
    setProcessing(true);
    let error: string | null;
    let done = "";
    if (kind === "opening") {
      ({ error } = await openCashSession(listBusiness, branchId, form.amount));
      done = "Caja abierta correctamente.";
    } else if (kind === "movement" && session) {
      ({ error } = await registerCashMovement(
        listBusiness,
        session.id,
        form.type,
        form.amount,
        form.text,
      ));
      done = "Movimiento registrado.";
    } else if (session) {
      const closed = await closeCashSession(listBusiness, session.id, form.amount, form.text);
      error = closed.error;
      done = `Caja cerrada. Diferencia: ${formatMoney(closed.data?.difference_amount ?? 0)}.`;
    } else {
      error = failedText;
    }
    setProcessing(false);
    if (error !== null) {
      setMessage({ text: failedText, inDialog: true });
      return;
    }
    setMessage({ text: done, inDialog: false });
    setDialog(null);
    await load(listBusiness, branchId);
  };

  const openDialog = (kind: DialogKind) => {
    setMessage((shown) => shown && { ...shown, inDialog: false });
    setDialog(kind);
  };

  return (
    <>
      <ScreenHeading
        label="CONTROL DE EFECTIVO"
        title="Caja"
        description="Apertura, movimientos y cierre por sucursal."
        actions={<BranchSelect choice={choice} />}
      />
      <MessageArea text={message && !message.inDialog ? message.text : null} />
      {session ? (
        <>
          <div className="summary-cards">
            <Figure label="Monto de apertura">{formatMoney(session.opening_amount)}</Figure>
            <Figure label="Saldo esperado">{formatMoney(session.expected_amount)}</Figure>
            <Figure label="Abierta desde" small>
              {formatDateTime(session.opened_at)}
            </Figure>
          </div>
          <div className="cash-actions">
            <button type="button" className="cash-action" onClick={() => openDialog("movement")}>
              <WalletMinimal size={26} aria-hidden="true" />
              <span>
                <strong>Registrar movimiento</strong>
                <span>Ingreso o egreso manual</span>
              </span>
            </button>
            <button type="button" className="cash-action" onClick={() => openDialog("closing")}>
              <LockKeyhole size={26} aria-hidden="true" />
              <span>
                <strong>Cerrar caja</strong>
                <span>Contar efectivo y calcular diferencia</span>
              </span>
            </button>
          </div>
        </>
      ) : (
        <section className="empty-panel cash-closed">
          <Landmark size={38} aria-hidden="true" />
          <h2>La caja está cerrada</h2>
          <p>Abre una sesión antes de comenzar la jornada.</p>
          <button type="button" className="button-compact" onClick={() => openDialog("opening")}>
            Abrir caja
          </button>
        </section>
      )}
      {dialog ? (
        <CashDialog
          kind={dialog}
          busy={processing}
          message={message?.inDialog ? message.text : null}
          onCancel={() => {
            setMessage((shown) => shown && { ...shown, inDialog: false });
            setDialog(null);
          }}
          onSubmit={(form) => void submit(dialog, form)}
        />
      ) : null}
    </>
  );
}

function Figure(props: { label: string; small?: boolean; children: ReactNode }) {
  return (
    <section className="summary-card">
      <div>
        <p className="summary-card-label">{props.label}</p>
        <p
          className={
            props.small ? "summary-card-figure summary-card-figure-small" : "summary-card-figure"
          }
        >
          {props.children}
        </p>
      </div>
    </section>
  );
}

function CashDialog(props: {
  kind: DialogKind;
  busy: boolean;
  message: string | null;
  onCancel: () => void;
  onSubmit: (form: Submission) => void;
}) {
  const texts = dialogs[props.kind];
  const [type, setType] = useState<"income" | "expense">("income");
  const [amount, setAmount] = useState("");
  const [text, setText] = useState("");
  return (
    <DialogForm
      label={texts.label}
      title={texts.title}
      submitLabel="Confirmar"
      busyLabel="Procesando…"
      busy={props.busy}
      onCancel={props.onCancel}
      onSubmit={() => props.onSubmit({ amount: Number(amount), type, text })}
    >
      <MessageArea text={props.message} />
      {props.kind === "movement" ? (
        <Field label="Tipo">
          <select
            value={type}
            onChange={(event) => setType(event.target.value === "expense" ? "expense" : "income")}
          >
            <option value="income">Ingreso</option>
            <option value="expense">Egreso</option>
          </select>
        </Field>
      ) : null}
      <Field label={texts.amount}>
        <input
          name="amount"
          type="number"
          inputMode="numeric"
          required
          min={0}
          step={1}
          value={amount}
          onChange={(event) => setAmount(event.target.value)}
        />
      </Field>
      {props.kind === "opening" ? null : (
        <Field label={props.kind === "movement" ? "Motivo" : "Notas"}>
          <textarea
            rows={3}
            required={props.kind === "movement"}
            minLength={3}
            value={text}
            onChange={(event) => setText(event.target.value)}
          />
        </Field>
      )}
      {props.kind === "movement" ? (
        <p className="movement-hint">
          <ArrowDown size={16} aria-hidden="true" /> Los ingresos suman{" "}
          <ArrowUp size={16} aria-hidden="true" /> Los egresos descuentan
        </p>
      ) : null}
    </DialogForm>
  );
}

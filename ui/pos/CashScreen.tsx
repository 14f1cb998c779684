import { ArrowDown, ArrowUp, Inbox, Landmark, LockKeyhole, WalletMinimal } from "lucide-react";
import { useState } from "react";
import type { ReactNode } from "react";
import { BranchSelect, useBranchChoice, useBusiness } from "../session/index.ts";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import type { CallResult } from "../shared/backend.ts";
import { formatDateTime } from "../shared/dates.ts";
import { formatMoney } from "../shared/money.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { useScreenMessage } from "../shared/screenMessage.ts";
import type { CashSession } from "./answers.ts";
import {
  cashBranchesOf,
  cashSessionOf,
  closeCashSession,
  openCashDrawer,
  openCashSession,
  registerCashMovement,
} from "./posApi.ts";
import { maxSaleAmount } from "./saleMath.ts";
import { hasReceiptPrinter, printFailureText, pulseDrawer } from "./printer.ts";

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

interface CashRequest {
  kind: DialogKind;
  businessId: string;
  branchId: string;
  session: CashSession | null;
  form: Submission;
}

/** One dialog's call; answers the confirmation to show. */
async function carryOut(request: CashRequest): Promise<CallResult<string>> {
  const { businessId, branchId, session, form } = request;
  if (request.kind === "opening") {
    const opened = await openCashSession({ businessId, branchId, amount: form.amount });
    return opened.error ? opened : { data: "Caja abierta correctamente.", error: null };
  }
  if (session === null) return { data: null, error: { message: failedText, status: 0 } };
  if (request.kind === "movement") {
    const moved = await registerCashMovement({
      businessId,
      sessionId: session.id,
      type: form.type,
      amount: form.amount,
      reason: form.text,
    });
    return moved.error ? moved : { data: "Movimiento registrado.", error: null };
  }
  const closed = await closeCashSession({
    businessId,
    sessionId: session.id,
    counted: form.amount,
    notes: form.text,
  });
  if (closed.error) return closed;
  return {
    data: `Caja cerrada. Diferencia: ${formatMoney(closed.data.difference_amount)}.`,
    error: null,
  };
}

export function CashScreen() {
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  const choice = useBranchChoice({ read: cashBranchesOf });
  const { scope } = choice;
  const sessionRead = useServerRead(scope && cashSessionOf(scope.businessId, scope.branchId));
  const message = useScreenMessage([
    { read: sessionRead, text: "No fue posible consultar la caja." },
  ]);
  const write = useServerWrite({ businessId, topics: ["cash"] }, carryOut);
  const [dialog, setDialog] = useState<DialogKind | null>(null);
  const [dialogMessage, setDialogMessage] = useState<string | null>(null);
  const session = sessionRead.data ?? null;

  const submit = async (kind: DialogKind, form: Submission) => {
    if (scope === null) return;
    const { data, error } = await write.run({ kind, ...scope, session, form });
    if (error !== null) {
      setDialogMessage(failedText);
      return;
    }
    message.say(data);
    setDialog(null);
  };

  const drawerWrite = useServerWrite({ businessId, topics: ["cash"] }, openCashDrawer);
  // The drawer opens first: only an opening that happened is recorded on the session.
  const openDrawer = async () => {
    if (scope === null || session === null || drawerWrite.busy) return;
    try {
      await pulseDrawer();
    } catch (error) {
      message.say(printFailureText(error));
      return;
    }
    const { error } = await drawerWrite.run({
      businessId: scope.businessId,
      sessionId: session.id,
    });
    message.say(
      error === null
        ? "Cajón abierto."
        : "El cajón se abrió, pero no fue posible registrar la apertura en la caja.",
    );
  };

  const openDialog = (kind: DialogKind) => {
    setDialogMessage(null);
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
      <MessageArea text={message.text} />
      <ReadState
        read={sessionRead}
        waitsFor={choice.waitsFor}
        failed="No fue posible consultar la caja."
        isEmpty={(open) => open === null}
        empty={
          <section className="empty-panel cash-closed">
            <Landmark size={38} aria-hidden="true" />
            <h2>La caja está cerrada</h2>
            <p>Abre una sesión antes de comenzar la jornada.</p>
            <button type="button" className="button-compact" onClick={() => openDialog("opening")}>
              Abrir caja
            </button>
          </section>
        }
      >
        {(open) =>
          open === null ? null : (
            <>
              <div className="summary-cards">
                <Figure label="Monto de apertura">{formatMoney(open.opening_amount)}</Figure>
                <Figure label="Saldo esperado">{formatMoney(open.expected_amount)}</Figure>
                <Figure label="Abierta desde" small>
                  {formatDateTime(open.opened_at)}
                </Figure>
                {open.drawer_openings > 0 ? (
                  <Figure label="Cajón abierto sin venta" small>
                    {`${open.drawer_openings} ${open.drawer_openings === 1 ? "vez" : "veces"}`}
                  </Figure>
                ) : null}
              </div>
              <div className="cash-actions">
                <button
                  type="button"
                  className="cash-action"
                  onClick={() => openDialog("movement")}
                >
                  <WalletMinimal size={26} aria-hidden="true" />
                  <span>
                    <strong>Registrar movimiento</strong>
                    <span>Ingreso o egreso manual</span>
                  </span>
                </button>
                {hasReceiptPrinter() ? (
                  <button
                    type="button"
                    className="cash-action"
                    disabled={drawerWrite.busy}
                    onClick={() => void openDrawer()}
                  >
                    <Inbox size={26} aria-hidden="true" />
                    <span>
                      <strong>Abrir cajón</strong>
                      <span>Sin registrar una venta</span>
                    </span>
                  </button>
                ) : null}
                <button type="button" className="cash-action" onClick={() => openDialog("closing")}>
                  <LockKeyhole size={26} aria-hidden="true" />
                  <span>
                    <strong>Cerrar caja</strong>
                    <span>Contar efectivo y calcular diferencia</span>
                  </span>
                </button>
              </div>
            </>
          )
        }
      </ReadState>
      {dialog ? (
        <CashDialog
          kind={dialog}
          busy={write.busy}
          message={dialogMessage}
          onCancel={() => setDialog(null)}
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
          max={maxSaleAmount}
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

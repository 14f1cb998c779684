import { RotateCcw, Trash2, TriangleAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { hasPermission, useBusiness } from "../session/index.ts";
import { Card } from "../shared/blocks/Card.tsx";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { messageHasCode } from "../shared/errors.ts";
import { formatMoney } from "../shared/money.ts";
import { useServerWrite } from "../shared/query.ts";
import { useOnline } from "./connectivity.ts";
import {
  forgetReviewed,
  queueChangeEvent,
  readReview,
  returnToQueue,
  type ReviewEntry,
} from "./offlineQueue.ts";
import { discardPendingSale } from "./posApi.ts";
import { isDiscardNote, refusalReason } from "./posRules.ts";
import { assignedSum } from "./saleMath.ts";

/** The review list as stored, followed on every change of the queue (also from other screens). */
export function useReviewEntries(): ReviewEntry[] {
  const [entries, setEntries] = useState(readReview);
  useEffect(() => {
    const update = () => setEntries(readReview());
    window.addEventListener(queueChangeEvent, update);
    return () => window.removeEventListener(queueChangeEvent, update);
  }, []);
  return entries;
}

/**
 * "Ventas que requieren revisión": queued sales the server refused for a reason that sending again
 * would not change. The seller may send one again (after fixing what the reason says, or as someone
 * allowed to) or, holding `sales.cancel` in its business, discard it with a note the server keeps.
 */
export function ReviewList(props: { onRetry: () => void; say: (text: string) => void }) {
  const entries = useReviewEntries();
  const online = useOnline();
  const { businesses } = useBusiness();
  const [discarding, setDiscarding] = useState<ReviewEntry | null>(null);
  if (entries.length === 0) return null;

  const retry = (entry: ReviewEntry) => {
    returnToQueue(entry.sale.id);
    props.onRetry();
  };

  return (
    <div className="review-card">
      <Card
        icon={<TriangleAlert size={20} aria-hidden="true" />}
        title=" Ventas que requieren revisión"
      >
        <ul className="review-list">
          {entries.map((entry) => {
            const access = businesses.find(
              (business) => business.business_id === entry.sale.businessId,
            );
            const canDiscard = hasPermission(access, "sales.cancel");
            return (
              <li key={entry.sale.id} className="review-entry">
                <div className="review-main">
                  <strong>
                    {`Venta del ${formatDateTime(entry.sale.createdAt)} · ${formatMoney(assignedSum(entry.sale.payments))}`}
                  </strong>
                  <span>{access ? access.trade_name : "Otro negocio"}</span>
                  <span className="review-reason">{refusalReason(entry.reason)}</span>
                </div>
                <div className="review-actions">
                  <button type="button" className="button-secondary" onClick={() => retry(entry)}>
                    <RotateCcw size={16} aria-hidden="true" /> Reintentar
                  </button>
                  {canDiscard ? (
                    <button
                      type="button"
                      className="button-secondary"
                      disabled={!online}
                      title={online ? undefined : "Disponible con conexión"}
                      onClick={() => setDiscarding(entry)}
                    >
                      <Trash2 size={16} aria-hidden="true" /> Descartar
                    </button>
                  ) : null}
                </div>
              </li>
            );
          })}
        </ul>
      </Card>
      {discarding ? (
        <DiscardDialog
          entry={discarding}
          online={online}
          onCancel={() => setDiscarding(null)}
          onDiscarded={(text) => {
            setDiscarding(null);
            props.say(text);
          }}
        />
      ) : null}
    </div>
  );
}

function DiscardDialog(props: {
  entry: ReviewEntry;
  online: boolean;
  onCancel: () => void;
  onDiscarded: (text: string) => void;
}) {
  const { entry } = props;
  const [note, setNote] = useState("");
  const [failure, setFailure] = useState<string | null>(null);
  const discard = useServerWrite(
    { businessId: entry.sale.businessId, topics: ["sales"] },
    discardPendingSale,
  );

  const submit = async () => {
    if (!props.online) return;
    if (!isDiscardNote(note)) {
      setFailure("Escribe una nota de al menos 3 caracteres.");
      return;
    }
    setFailure(null);
    const { error } = await discard.run({
      sale: entry.sale,
      reason: entry.reason,
      note: note.trim(),
    });
    // The record reached the server after all (an earlier replay whose answer was lost): there is
    // nothing to discard, and keeping it here would only invite a second attempt.
    if (error !== null && messageHasCode(error, "SALE_ALREADY_RECORDED")) {
      forgetReviewed(entry.sale.id);
      props.onDiscarded("La venta ya estaba registrada; se quitó de la lista.");
      return;
    }
    if (error !== null) {
      setFailure("No fue posible descartar la venta.");
      return;
    }
    // Only once the server keeps who discarded it and why does the record leave this machine.
    forgetReviewed(entry.sale.id);
    props.onDiscarded("Venta descartada.");
  };

  return (
    <DialogForm
      label="DESCARTAR VENTA"
      title={`Venta del ${formatDateTime(entry.sale.createdAt)}`}
      submitLabel="Descartar"
      busyLabel="Descartando…"
      danger
      busy={discard.busy || !props.online}
      onCancel={props.onCancel}
      onSubmit={() => void submit()}
    >
      <p className="dialog-line">
        La venta no se registrará. Quedan guardados el motivo del rechazo y tu nota.
      </p>
      <MessageArea text={failure} />
      <Field label="Nota">
        <textarea
          name="note"
          rows={3}
          required
          minLength={3}
          value={note}
          onChange={(event) => setNote(event.target.value)}
        />
      </Field>
    </DialogForm>
  );
}

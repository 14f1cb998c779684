import type { ReactNode } from "react";
import { DialogForm } from "./DialogForm.tsx";
import { MessageArea } from "./MessageArea.tsx";

/**
 * A question asked before a change that cannot simply be taken back (closing a branch, replacing a
 * saved settlement, cancelling an order): the question, what it affects, "Cancelar" and the action.
 */
export function ConfirmDialog(props: {
  label: string;
  title: string;
  confirmLabel: string;
  busyLabel: string;
  busy: boolean;
  danger?: boolean;
  message?: string | null;
  onCancel: () => void;
  onConfirm: () => void;
  children: ReactNode;
}) {
  return (
    <DialogForm
      label={props.label}
      title={props.title}
      submitLabel={props.confirmLabel}
      busyLabel={props.busyLabel}
      busy={props.busy}
      danger={props.danger}
      onCancel={props.onCancel}
      onSubmit={props.onConfirm}
    >
      {props.message ? <MessageArea text={props.message} /> : null}
      {props.children}
    </DialogForm>
  );
}

import { useEffect, useId, useRef } from "react";
import type { FormEvent, ReactNode } from "react";

/**
 * A change made in a dialog: label, title, fields, and the button row ("Cancelar" and the action)
 * stuck to the card's bottom edge. The form keeps the web engine's own field rules, so an incomplete
 * form is stopped and the field pointed out before `onSubmit` runs.
 */
export function DialogForm(props: {
  label: string;
  title: string;
  submitLabel: string;
  busyLabel: string;
  busy: boolean;
  /** "Cancelar" unless the dialog says otherwise ("Volver"). */
  cancelLabel?: string;
  /** A red action, for changes that undo something already recorded. */
  danger?: boolean;
  onCancel: () => void;
  onSubmit: () => void;
  children: ReactNode;
}) {
  const titleId = useId();
  const formRef = useRef<HTMLFormElement>(null);
  const { onCancel, busy } = props;

  useEffect(() => {
    formRef.current?.querySelector<HTMLElement>("input, select, textarea")?.focus();
  }, []);

  useEffect(() => {
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busy) onCancel();
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => window.removeEventListener("keydown", closeOnEscape);
  }, [onCancel, busy]);

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!busy) props.onSubmit();
  };

  return (
    <div className="dialog-backdrop">
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <form ref={formRef} className="dialog-form" onSubmit={submit}>
          <div className="dialog-body">
            <p className="eyebrow">{props.label}</p>
            <h2 id={titleId} className="dialog-title">
              {props.title}
            </h2>
            {props.children}
          </div>
          <div className="dialog-actions">
            <button type="button" className="button-secondary" onClick={props.onCancel}>
              {props.cancelLabel ?? "Cancelar"}
            </button>
            <button
              type="submit"
              className={props.danger ? "button-compact button-danger" : "button-compact"}
              disabled={props.busy}
            >
              {props.busy ? props.busyLabel : props.submitLabel}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}

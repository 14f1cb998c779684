import { X } from "lucide-react";
import { useEffect } from "react";
import type { ReactNode } from "react";

/**
 * A dialog with its own close button in the top right corner, for the product form and the product
 * history: the same backdrop and card as every other dialog, wider where `className` says so.
 */
export function DialogFrame(props: {
  titleId: string;
  className?: string;
  /** Escape closes too, except while a change is being sent. */
  closeLocked?: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  const { onClose, closeLocked } = props;

  useEffect(() => {
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !closeLocked) onClose();
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => window.removeEventListener("keydown", closeOnEscape);
  }, [onClose, closeLocked]);

  return (
    <div className="dialog-backdrop">
      <div
        className={`dialog dialog-framed ${props.className ?? ""}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.titleId}
      >
        <button
          type="button"
          className="icon-button dialog-close"
          aria-label="Cerrar"
          title="Cerrar"
          onClick={onClose}
        >
          <X size={18} aria-hidden="true" />
        </button>
        {props.children}
      </div>
    </div>
  );
}

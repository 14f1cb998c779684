import { Bell, BellOff, X } from "lucide-react";
import { useNavigate } from "react-router";
import { noticeTitle } from "./rules.ts";
import "./online.css";

/** The top bar's order sound switch, carrying the pending count. */
export function OrderSoundToggle(props: {
  soundOn: boolean;
  pendingCount: number;
  onToggle: () => void;
}) {
  const tip = props.soundOn ? "Silenciar avisos de pedidos" : "Activar sonido de pedidos";
  return (
    <button
      type="button"
      className={props.pendingCount > 0 ? "order-sound order-sound-pending" : "order-sound"}
      title={tip}
      aria-label={tip}
      aria-pressed={props.soundOn}
      onClick={props.onToggle}
    >
      {props.soundOn ? (
        <Bell size={19} aria-hidden="true" />
      ) : (
        <BellOff size={19} aria-hidden="true" />
      )}
      {props.pendingCount > 0 ? (
        <span className="order-sound-count">{props.pendingCount}</span>
      ) : null}
    </button>
  );
}

/** New pending orders, until dismissed or replaced; no timeout. */
export function OrderNotice(props: { count: number; onDismiss: () => void }) {
  const navigate = useNavigate();
  if (props.count <= 0) return null;
  return (
    <div className="order-notice" role="status">
      <button
        type="button"
        className="icon-button order-notice-close"
        aria-label="Cerrar aviso"
        onClick={props.onDismiss}
      >
        <X size={16} aria-hidden="true" />
      </button>
      <Bell size={22} aria-hidden="true" className="order-notice-bell" />
      <div>
        <strong>{noticeTitle(props.count)}</strong>
        <p>Revísalo para confirmar disponibilidad.</p>
        <button
          type="button"
          className="button-compact"
          onClick={() => {
            props.onDismiss();
            void navigate("/pedidos-online");
          }}
        >
          Ver pedido
        </button>
      </div>
    </div>
  );
}

/** The round count the sidebar's "Pedidos online" entry carries. */
export function PendingBadge({ count }: { count: number }) {
  if (count <= 0) return null;
  return <span className="menu-badge">{count}</span>;
}

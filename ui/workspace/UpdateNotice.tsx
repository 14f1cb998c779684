import { Download, RefreshCw, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { isInsideHost } from "../shared/hostBridge.ts";
import { advanceProgress, progressAtStart, readDownloadEvent } from "./updateProgress.ts";
import {
  checkForUpdate,
  downloadAndInstall,
  restartProgram,
  type UpdateOffer,
} from "./updateOffer.ts";

const checkDelayMs = 3500;

/** Offers a newer version of the desktop program; mounted once, above every route. */
export function UpdateNotice() {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [percent, setPercent] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const progress = useRef(progressAtStart);

  useEffect(() => {
    // An ordinary browser has nothing to update.
    if (!isInsideHost()) return;
    let active = true;
    const timer = window.setTimeout(() => {
      checkForUpdate()
        .then((found) => {
          if (active) setOffer(found);
        })
        .catch(() => {
          // No feed, no entry for this machine, nothing newer: the program runs on unchanged.
        });
    }, checkDelayMs);
    return () => {
      active = false;
      window.clearTimeout(timer);
    };
  }, []);

  if (!offer || dismissed) return null;

  const install = async () => {
    setInstalling(true);
    setFailure(null);
    // Received and total start again; the percentage shown keeps its last value until events arrive.
    progress.current = { ...progressAtStart, percent };
    try {
      await downloadAndInstall(offer, (value) => {
        const event = readDownloadEvent(value);
        if (!event) return;
        progress.current = advanceProgress(progress.current, event);
        setPercent(progress.current.percent);
      });
      await restartProgram();
    } catch {
      setInstalling(false);
      setFailure("No fue posible instalar la actualización. Inténtalo nuevamente.");
    }
  };

  return (
    <div className="update-notice" role="status">
      <span className="update-notice-icon" aria-hidden="true">
        {installing ? <RefreshCw size={22} className="spinning" /> : <Download size={22} />}
      </span>
      <div className="update-notice-text">
        <strong>Nueva versión {offer.version} disponible</strong>
        <p>
          {installing
            ? `Descargando e instalando… ${percent}%`
            : offer.body || "Incluye mejoras y correcciones para Tendalia."}
        </p>
        {offer.installable ? null : (
          <p>Actualiza Tendalia con el gestor de paquetes de tu sistema.</p>
        )}
        {failure ? <em>{failure}</em> : null}
      </div>
      {offer.installable ? (
        <button
          type="button"
          className="button-compact"
          disabled={installing}
          onClick={() => void install()}
        >
          {installing ? "Actualizando…" : "Actualizar ahora"}
        </button>
      ) : null}
      <button
        type="button"
        className="icon-button update-notice-close"
        aria-label="Cerrar"
        onClick={() => setDismissed(true)}
      >
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

import { Camera, Keyboard, X } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import type { FormEvent } from "react";

// The engine's barcode reader is not in TypeScript's DOM library yet; only what we use is named here.
interface DetectedBarcode {
  rawValue: string;
}

interface BarcodeReader {
  detect(source: HTMLVideoElement): Promise<DetectedBarcode[]>;
}

type BarcodeReaderClass = new (options: { formats: string[] }) => BarcodeReader;

const formats = ["ean_13", "ean_8", "code_128", "code_39", "upc_a", "upc_e", "qr_code"];

function barcodeReaderClass(): BarcodeReaderClass | null {
  const candidate = (window as unknown as { BarcodeDetector?: unknown }).BarcodeDetector;
  return typeof candidate === "function" ? (candidate as BarcodeReaderClass) : null;
}

const noDetectionText =
  "Este equipo no permite escanear con cámara. Puedes escribir el código abajo.";
const noCameraText =
  "No fue posible acceder a la cámara. Revisa el permiso de Windows o escribe el código.";

/** Reads a product code with the camera where the engine can, and always takes one typed by hand. */
export function ScannerDialog(props: { onCode: (code: string) => void; onClose: () => void }) {
  const titleId = useId();
  const videoRef = useRef<HTMLVideoElement>(null);
  const codeRef = useRef<HTMLInputElement>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  // The newest callback, so the camera loop started once still hands the code to the right place.
  const onCodeRef = useRef(props.onCode);
  onCodeRef.current = props.onCode;

  useEffect(() => {
    const Reader = barcodeReaderClass();
    if (!Reader) {
      setMessage(noDetectionText);
      return;
    }
    let closed = false;
    let stream: MediaStream | null = null;
    let frame = 0;
    const release = () => {
      cancelAnimationFrame(frame);
      for (const track of stream?.getTracks() ?? []) track.stop();
    };

    const start = async () => {
      try {
        const opened = await navigator.mediaDevices.getUserMedia({
          video: {
            facingMode: { ideal: "environment" },
            width: { ideal: 1280 },
            height: { ideal: 720 },
          },
          audio: false,
        });
        stream = opened;
        if (closed) {
          release();
          return;
        }
        const video = videoRef.current;
        if (!video) throw new Error("sin vista de cámara");
        video.srcObject = opened;
        await video.play();
        const reader = new Reader({ formats });
        const look = async () => {
          if (closed) return;
          try {
            const [first] = await reader.detect(video);
            if (!closed && first && first.rawValue !== "") {
              closed = true;
              release();
              onCodeRef.current(first.rawValue);
              return;
            }
          } catch {
            // A frame the reader could not take; the next one tries again.
          }
          if (!closed) frame = requestAnimationFrame(() => void look());
        };
        frame = requestAnimationFrame(() => void look());
      } catch {
        if (!closed) setMessage(noCameraText);
        release();
      }
    };
    void start();
    return () => {
      closed = true;
      release();
    };
  }, []);

  // Without a camera the field is the only way in, so the cursor goes there at once.
  useEffect(() => {
    if (message !== null) codeRef.current?.focus();
  }, [message]);

  useEffect(() => {
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") props.onClose();
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => window.removeEventListener("keydown", closeOnEscape);
  }, [props]);

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const code = typed.trim();
    if (code !== "") props.onCode(code);
  };

  return (
    <div className="dialog-backdrop">
      <div
        className="dialog dialog-framed scanner-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <button
          type="button"
          className="icon-button dialog-close"
          aria-label="Cerrar"
          title="Cerrar"
          onClick={props.onClose}
        >
          <X size={18} aria-hidden="true" />
        </button>
        <div className="dialog-body">
          <p className="eyebrow">LECTOR DE PRODUCTOS</p>
          <h2 id={titleId} className="dialog-title">
            <Camera size={24} aria-hidden="true" /> Escanear código
          </h2>
          <div className="scanner-view">
            <video ref={videoRef} muted playsInline />
            <span className="scanner-guide" aria-hidden="true" />
          </div>
          {message ? (
            <p className="message-area" role="status">
              {message}
            </p>
          ) : null}
          <p className="scanner-hint">Centra el código de barras dentro de la línea verde.</p>
          <form className="scanner-form" onSubmit={submit}>
            <label className="field">
              <span className="field-label">
                <Keyboard size={16} aria-hidden="true" /> Escribir código
              </span>
              <input
                name="code"
                inputMode="numeric"
                autoComplete="off"
                placeholder="Ej. 7801234567890"
                ref={codeRef}
                value={typed}
                onChange={(event) => setTyped(event.target.value)}
              />
            </label>
            <button type="submit" className="button-compact scanner-submit">
              Buscar producto
            </button>
          </form>
        </div>
      </div>
    </div>
  );
}

export const barcodeScannedEvent = "barcode-scanned";

/** The floating button of the point of sale and its dialog; the code travels as a window event. */
export function ScanLauncher() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="scan-button" onClick={() => setOpen(true)}>
        <Camera size={20} aria-hidden="true" /> Escanear producto
      </button>
      {open ? (
        <ScannerDialog
          onClose={() => setOpen(false)}
          onCode={(code) => {
            // Closed first, so the dialog is gone before the point of sale answers the code.
            setOpen(false);
            window.dispatchEvent(new CustomEvent(barcodeScannedEvent, { detail: code }));
          }}
        />
      ) : null}
    </>
  );
}

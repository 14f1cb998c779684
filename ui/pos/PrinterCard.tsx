import { Printer, Save } from "lucide-react";
import { useEffect, useId, useState, type FormEvent } from "react";
import { Card } from "../shared/blocks/Card.tsx";
import { Field, Switch } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { isInsideHost } from "../shared/hostBridge.ts";
import {
  listPrinters,
  paperChoices,
  printFailureText,
  printTestPage,
  readPrinterSettings,
  savePrinterSettings,
  type PrinterChoice,
  type PrinterSettings,
} from "./printer.ts";

/** The receipt printer of this till: kept on this machine, not with the business. */
export function PrinterCard() {
  const [settings, setSettings] = useState<PrinterSettings>(readPrinterSettings);
  const [choices, setChoices] = useState<PrinterChoice[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const listId = useId();
  const inHost = isInsideHost();

  useEffect(() => {
    let current = true;
    void listPrinters().then((found) => {
      if (current) setChoices(found);
    });
    return () => {
      current = false;
    };
  }, []);

  const change = <K extends keyof PrinterSettings>(key: K, value: PrinterSettings[K]) =>
    setSettings((previous) => ({ ...previous, [key]: value }));

  const save = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const trimmed = { ...settings, address: settings.address.trim() };
    setMessage(
      savePrinterSettings(trimmed)
        ? "Impresora guardada en este equipo."
        : "No fue posible guardar la impresora en este equipo.",
    );
  };

  const test = async () => {
    if (settings.address.trim() === "") {
      setMessage("Elige una impresora primero.");
      return;
    }
    setBusy(true);
    try {
      await printTestPage({ ...settings, address: settings.address.trim() });
      setMessage("Página de prueba enviada.");
    } catch (error) {
      setMessage(printFailureText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card icon={<Printer size={20} aria-hidden="true" />} title=" Impresora de boletas">
      <form className="card-fields printer-card" onSubmit={save}>
        <p className="printer-hint">
          {inHost
            ? "Se guarda en este equipo: cada caja tiene su propia impresora."
            : "La impresora de boletas se usa desde el programa de escritorio. En el navegador, el comprobante se imprime en 80 mm desde el diálogo de impresión."}
        </p>
        <MessageArea text={message} />
        <Field label="Impresora">
          <input
            name="printer_address"
            list={listId}
            placeholder="usb:/dev/usb/lp0, tcp://192.168.1.50:9100 o cups:COLA"
            value={settings.address}
            disabled={!inHost}
            onChange={(event) => change("address", event.target.value)}
          />
        </Field>
        <datalist id={listId}>
          {choices.map((choice) => (
            <option key={choice.address} value={choice.address}>
              {choice.name}
            </option>
          ))}
        </datalist>
        <Field label="Papel">
          <select
            name="printer_paper"
            value={settings.paper}
            disabled={!inHost}
            onChange={(event) => change("paper", event.target.value === "58" ? 58 : 80)}
          >
            {paperChoices.map((choice) => (
              <option key={choice.value} value={choice.value}>
                {choice.label}
              </option>
            ))}
          </select>
        </Field>
        <Field label="Después de cada venta">
          <select
            name="printer_mode"
            value={settings.automatic ? "automatic" : "ask"}
            disabled={!inHost}
            onChange={(event) => change("automatic", event.target.value === "automatic")}
          >
            <option value="automatic">Imprimir automáticamente</option>
            <option value="ask">Preguntar</option>
          </select>
        </Field>
        <Field label="Copias">
          <input
            name="printer_copies"
            type="number"
            min={1}
            max={5}
            step={1}
            value={settings.copies}
            disabled={!inHost}
            onChange={(event) =>
              change(
                "copies",
                Math.min(Math.max(Math.trunc(Number(event.target.value)) || 1, 1), 5),
              )
            }
          />
        </Field>
        <Switch
          label="Abrir el cajón en ventas con efectivo"
          checked={settings.drawerOnCash}
          disabled={!inHost}
          onChange={(checked) => change("drawerOnCash", checked)}
        />
        <Field label="Conector del cajón">
          <select
            name="printer_drawer_pin"
            value={settings.drawerPin}
            disabled={!inHost}
            onChange={(event) => change("drawerPin", event.target.value === "5" ? 5 : 2)}
          >
            <option value={2}>Pin 2 (habitual)</option>
            <option value={5}>Pin 5</option>
          </select>
        </Field>
        {inHost ? (
          <div className="form-foot">
            <button
              type="button"
              className="button-secondary"
              disabled={busy}
              onClick={() => void test()}
            >
              <Printer size={18} aria-hidden="true" /> Imprimir página de prueba
            </button>
            <button type="submit" className="button-compact">
              <Save size={18} aria-hidden="true" /> Guardar impresora
            </button>
          </div>
        ) : null}
      </form>
    </Card>
  );
}

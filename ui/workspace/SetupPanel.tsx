import { Wifi } from "lucide-react";
import { useState } from "react";
import type { FormEvent } from "react";
import { useBusiness } from "../session/index.ts";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { refusalText } from "../shared/errors.ts";
import { createBusinessWithAdmin } from "./settingsApi.ts";

export const setupRefusals = [
  ["EMAIL_NOT_CONFIRMED", "Confirma tu correo electrónico antes de crear el negocio."],
  ["INVALID_RUT", "Ingresa un RUT chileno válido, por ejemplo 12.345.678-5."],
  ["MEMBERSHIP_ALREADY_EXISTS", "Tu cuenta ya tiene un negocio configurado."],
] as const;

const setupFailedText = "No fue posible crear el negocio. Revisa los datos e inténtalo nuevamente.";

export function SetupPanel() {
  const { error, refresh } = useBusiness();
  const [tradeName, setTradeName] = useState("Tendalia");
  const [legalName, setLegalName] = useState("");
  const [rut, setRut] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    setBusy(true);
    const result = await createBusinessWithAdmin({ tradeName, legalName, rut });
    setBusy(false);
    if (result.error !== null) {
      setMessage(refusalText(result.error, setupRefusals, setupFailedText));
      return;
    }
    setMessage(null);
    // The new business becomes current and the dashboard takes this panel's place.
    await refresh();
  };

  return (
    <div className="setup-panel">
      <p className="status-pill">
        <Wifi size={16} aria-hidden="true" /> Sesión protegida
      </p>
      <h1 className="setup-title">Configuremos tu negocio</h1>
      <MessageArea text={message ?? error} />
      <form className="setup-form" onSubmit={submit}>
        <Field label="Nombre comercial">
          <input
            name="tradeName"
            required
            value={tradeName}
            onChange={(event) => setTradeName(event.target.value)}
          />
        </Field>
        <Field label="Razón social">
          <input
            name="legalName"
            required
            value={legalName}
            onChange={(event) => setLegalName(event.target.value)}
          />
        </Field>
        <Field label="RUT del negocio">
          <input
            name="rut"
            required
            placeholder="12.345.678-5"
            value={rut}
            onChange={(event) => setRut(event.target.value)}
          />
        </Field>
        <button type="submit" className="button-primary" disabled={busy}>
          {busy ? "Creando…" : "Crear negocio"}
        </button>
      </form>
    </div>
  );
}

import { Building2, Receipt, Save, Settings2, Weight } from "lucide-react";
import { useState } from "react";
import type { FormEvent } from "react";
import { useBusiness } from "../session/index.ts";
import { Card } from "../shared/blocks/Card.tsx";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { Field, Switch } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { StorefrontCard } from "../online/index.ts";
import { PrinterCard } from "../pos/index.ts";
import { TaxCard } from "../tax/index.ts";
import { BranchesCard } from "./BranchesCard.tsx";
import { settingsOf, updateBusinessSettings, type BusinessSettings } from "./settingsApi.ts";

const scalePrefixChoices = ["20", "21", "22", "23", "24", "25", "26", "27", "28", "29"];

const formId = "business-settings";

/** The settings form checks no permission itself: the backend decides whether a save is allowed. */
export function SettingsScreen() {
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  const read = useServerRead(businessId === null ? null : settingsOf(businessId));
  if (businessId === null || read.data === undefined) {
    return (
      <CenteredState
        text={read.isError ? "No fue posible cargar la configuración." : "Cargando configuración…"}
      />
    );
  }
  // The form edits its own copy: a later reload of the settings never overwrites what is typed.
  return <SettingsForm businessId={businessId} loaded={read.data} />;
}

function SettingsForm({ businessId, loaded }: { businessId: string; loaded: BusinessSettings }) {
  const { refresh, hasPermission } = useBusiness();
  const [settings, setSettings] = useState(loaded);
  // The VAT field keeps what is typed ("19." on the way to "19.5"); the settings keep the number.
  const [vatText, setVatText] = useState(String(loaded.vat_rate));
  const [codeLengthText, setCodeLengthText] = useState(String(loaded.scale_label_code_length));
  const [message, setMessage] = useState<string | null>(null);
  const update = useServerWrite({ businessId, topics: ["settings"] }, updateBusinessSettings);
  const saving = update.busy;

  const change = <K extends keyof BusinessSettings>(key: K, value: BusinessSettings[K]) =>
    setSettings((previous) => ({ ...previous, [key]: value }));

  const save = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const { error } = await update.run({ businessId, settings });
    if (error !== null) {
      setMessage("No fue posible guardar la configuración.");
      return;
    }
    setMessage("Configuración guardada correctamente.");
    // The switcher and the dashboard show the trade name from the access list.
    await refresh();
  };

  return (
    <>
      <ScreenHeading
        label="ADMINISTRACIÓN"
        title="Configuración"
        description="Datos generales, impuestos, inventario y comprobantes."
        actions={
          <button type="submit" form={formId} className="button-compact" disabled={saving}>
            <Save size={18} aria-hidden="true" />
            {saving ? "Guardando…" : "Guardar cambios"}
          </button>
        }
      />
      <MessageArea text={message} />
      <form id={formId} className="settings-form" onSubmit={save}>
        <div className="settings-grid">
          <Card icon={<Building2 size={20} aria-hidden="true" />} title=" Datos del negocio">
            <div className="card-fields">
              <Field label="Nombre comercial">
                <input
                  name="trade_name"
                  required
                  value={settings.trade_name}
                  onChange={(event) => change("trade_name", event.target.value)}
                />
              </Field>
              <Field label="Razón social">
                <input
                  name="legal_name"
                  required
                  value={settings.legal_name}
                  onChange={(event) => change("legal_name", event.target.value)}
                />
              </Field>
              <Field label="RUT">
                <input
                  name="rut"
                  value={settings.rut ?? ""}
                  onChange={(event) => change("rut", event.target.value)}
                />
              </Field>
              <Field label="Dirección">
                <input
                  name="address"
                  value={settings.address ?? ""}
                  onChange={(event) => change("address", event.target.value)}
                />
              </Field>
              <Field label="Teléfono">
                <input
                  name="phone"
                  type="tel"
                  value={settings.phone ?? ""}
                  onChange={(event) => change("phone", event.target.value)}
                />
              </Field>
              <Field label="Correo">
                <input
                  name="email"
                  type="email"
                  value={settings.email ?? ""}
                  onChange={(event) => change("email", event.target.value)}
                />
              </Field>
            </div>
          </Card>
          <Card icon={<Settings2 size={20} aria-hidden="true" />} title=" Operación">
            <div className="card-fields">
              <Field label="Moneda">
                <select name="currency_code" disabled value="CLP">
                  <option value="CLP">CLP</option>
                </select>
              </Field>
              <Field label="Tasa de IVA (%)">
                <input
                  name="vat_rate"
                  type="number"
                  min={0}
                  max={100}
                  step={0.01}
                  value={vatText}
                  onChange={(event) => {
                    setVatText(event.target.value);
                    // An emptied field counts as 0; the engine's range and step rules guard the rest.
                    const typed = event.target.valueAsNumber;
                    change("vat_rate", Number.isFinite(typed) ? typed : 0);
                  }}
                />
              </Field>
              <Switch
                label="Los precios incluyen IVA"
                checked={settings.prices_include_vat}
                onChange={(checked) => change("prices_include_vat", checked)}
              />
              <Switch
                label="Permitir stock negativo"
                checked={settings.allow_negative_stock}
                onChange={(checked) => change("allow_negative_stock", checked)}
              />
              <Switch
                label="Redondeo de efectivo (Ley 20.956)"
                checked={settings.cash_rounding}
                onChange={(checked) => change("cash_rounding", checked)}
              />
            </div>
          </Card>
          <Card icon={<Receipt size={20} aria-hidden="true" />} title=" Comprobantes">
            <div className="card-fields">
              <Field label="Texto al pie">
                <textarea
                  name="receipt_footer"
                  rows={3}
                  placeholder="Gracias por su compra"
                  value={settings.receipt_footer ?? ""}
                  onChange={(event) => change("receipt_footer", event.target.value)}
                />
              </Field>
              <Switch
                label="Mostrar RUT"
                checked={settings.receipt_show_rut}
                onChange={(checked) => change("receipt_show_rut", checked)}
              />
              <Switch
                label="Mostrar dirección"
                checked={settings.receipt_show_address}
                onChange={(checked) => change("receipt_show_address", checked)}
              />
            </div>
          </Card>
          <Card icon={<Weight size={20} aria-hidden="true" />} title=" Etiquetas de balanza">
            <div className="card-fields">
              <fieldset className="scale-prefixes">
                <legend className="field-label">Prefijos que usan las balanzas</legend>
                {scalePrefixChoices.map((prefix) => (
                  <label key={prefix} className="scale-prefix">
                    <input
                      type="checkbox"
                      name="scale_label_prefixes"
                      value={prefix}
                      checked={settings.scale_label_prefixes.includes(prefix)}
                      onChange={(event) =>
                        change(
                          "scale_label_prefixes",
                          event.target.checked
                            ? [...settings.scale_label_prefixes, prefix].sort()
                            : settings.scale_label_prefixes.filter((kept) => kept !== prefix),
                        )
                      }
                    />
                    {prefix}
                  </label>
                ))}
              </fieldset>
              <Field label="Dígitos del código de producto">
                <input
                  name="scale_label_code_length"
                  type="number"
                  required
                  min={3}
                  max={7}
                  step={1}
                  value={codeLengthText}
                  onChange={(event) => {
                    setCodeLengthText(event.target.value);
                    const typed = event.target.valueAsNumber;
                    if (Number.isFinite(typed)) change("scale_label_code_length", typed);
                  }}
                />
              </Field>
              <Field label="La etiqueta indica">
                <select
                  name="scale_label_value"
                  value={settings.scale_label_value}
                  onChange={(event) =>
                    change("scale_label_value", event.target.value === "price" ? "price" : "weight")
                  }
                >
                  <option value="weight">El peso en gramos</option>
                  <option value="price">El precio en pesos</option>
                </select>
              </Field>
              <p className="scale-labels-hint">
                Códigos EAN-13 de 13 dígitos: prefijo, código del producto, valor y dígito
                verificador.
              </p>
            </div>
          </Card>
        </div>
        <div className="form-foot">
          <button type="submit" className="button-compact" disabled={saving}>
            <Save size={18} aria-hidden="true" /> Guardar cambios
          </button>
        </div>
      </form>
      {/* Outside the settings form: its dialogs are forms of their own. */}
      <BranchesCard businessId={businessId} say={setMessage} />
      <StorefrontCard businessId={businessId} say={setMessage} />
      {hasPermission("settings.manage") ? <TaxCard businessId={businessId} /> : null}
      <PrinterCard />
    </>
  );
}

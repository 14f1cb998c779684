import { FileBadge, FileUp, KeyRound, Save } from "lucide-react";
import { useId, useRef, useState } from "react";
import type { FormEvent, ReactNode } from "react";
import { formatRut } from "../customers/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { Field, Switch } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { formatDate } from "../shared/dates.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { joinPhrases } from "../workspace/branchRules.ts";
import type { TaxBranch, TaxSetup } from "./answers.ts";
import {
  certificateRefusal,
  certificateWarning,
  documentName,
  folioRefusal,
  folioWarning,
  shownSignerRut,
  taxSettingsRefusal,
} from "./rules.ts";
import {
  taxSetupOf,
  updateTaxBranch,
  updateTaxSettings,
  uploadFolioAuthorization,
  uploadTaxCertificate,
  type TaxSettingsDraft,
} from "./taxApi.ts";

/**
 * Electronic tax documents on the settings screen: the emitter's data, each branch's code at the
 * authority, the signing certificate, the folio authorisations, and the switch that turns them on.
 * The card has its own message line: it is long, and the screen's line is out of sight below it.
 */
export function TaxCard(props: { businessId: string }) {
  const { businessId } = props;
  const titleId = useId();
  const setup = useServerRead(taxSetupOf(businessId));
  const [message, setMessage] = useState<string | null>(null);

  return (
    <section className="card tax-card" aria-labelledby={titleId}>
      <h2 className="card-title">
        <FileBadge size={20} aria-hidden="true" /> <span id={titleId}>Facturación electrónica</span>
        {setup.data ? (
          <span className="card-title-action">
            {setup.data.enabled ? (
              <Badge tone="active">Activa</Badge>
            ) : (
              <Badge tone="inactive">Inactiva</Badge>
            )}
          </span>
        ) : null}
      </h2>
      <div className="card-body">
        <MessageArea text={message} />
        {setup.data ? (
          <>
            <EmitterForm businessId={businessId} loaded={setup.data} say={setMessage} />
            <BranchCodes businessId={businessId} branches={setup.data.branches} say={setMessage} />
            <CertificatePart businessId={businessId} setup={setup.data} say={setMessage} />
            <FoliosPart businessId={businessId} setup={setup.data} say={setMessage} />
          </>
        ) : (
          <p className="empty-line">
            {setup.isError
              ? "No fue posible cargar la facturación electrónica."
              : "Cargando facturación electrónica…"}
          </p>
        )}
      </div>
    </section>
  );
}

function draftOf(settings: TaxSetup): TaxSettingsDraft {
  return {
    giro: settings.giro ?? "",
    acteco: settings.acteco.join(", "),
    address: settings.address ?? "",
    comuna: settings.comuna ?? "",
    resolutionNumber: settings.resolution_number ?? "",
    resolutionDate: settings.resolution_date?.slice(0, 10) ?? "",
    environment: settings.environment,
    enabled: settings.enabled,
  };
}

function Part(props: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className="tax-part" aria-labelledby={id}>
      <h3 id={id}>{props.title}</h3>
      {props.children}
    </section>
  );
}

/** Edits its own copy: an upload that reloads the card never overwrites what is being typed. */
function EmitterForm(props: { businessId: string; loaded: TaxSetup; say: (text: string) => void }) {
  const { businessId, say } = props;
  const [draft, setDraft] = useState(() => draftOf(props.loaded));
  const save = useServerWrite({ businessId, topics: ["settings"] }, (next: TaxSettingsDraft) =>
    updateTaxSettings(businessId, next),
  );
  const change = <K extends keyof TaxSettingsDraft>(key: K, value: TaxSettingsDraft[K]) =>
    setDraft((previous) => ({ ...previous, [key]: value }));

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const { error } = await save.run(draft);
    if (error !== null) {
      say(taxSettingsRefusal(error));
      return;
    }
    say(
      draft.enabled
        ? "Facturación electrónica guardada: los documentos electrónicos están activos."
        : "Facturación electrónica guardada.",
    );
  };

  return (
    <Part title="Emisor">
      <form
        className="form-grid"
        aria-label="Datos del emisor"
        onSubmit={(event) => void submit(event)}
      >
        <p className="tax-fixed">
          <span className="field-label">Razón social</span>
          {props.loaded.legal_name}
        </p>
        <p className="tax-fixed">
          <span className="field-label">RUT</span>
          {props.loaded.rut
            ? formatRut(props.loaded.rut)
            : "Sin RUT: complétalo en Datos del negocio"}
        </p>
        <Field label="Giro">
          <input
            name="giro"
            maxLength={80}
            value={draft.giro}
            onChange={(event) => change("giro", event.target.value)}
          />
        </Field>
        <Field label="Códigos de actividad (Acteco)">
          <input
            name="acteco"
            inputMode="numeric"
            placeholder="523930, 479100"
            pattern="[0-9]{4,6}([\s,;]+[0-9]{4,6}){0,3}"
            title="Hasta cuatro códigos de 4 a 6 dígitos, separados por comas"
            value={draft.acteco}
            onChange={(event) => change("acteco", event.target.value)}
          />
        </Field>
        <Field label="Dirección">
          <input
            name="tax_address"
            maxLength={70}
            value={draft.address}
            onChange={(event) => change("address", event.target.value)}
          />
        </Field>
        <Field label="Comuna">
          <input
            name="comuna"
            maxLength={20}
            value={draft.comuna}
            onChange={(event) => change("comuna", event.target.value)}
          />
        </Field>
        <Field label="N° de resolución">
          <input
            name="resolution_number"
            inputMode="numeric"
            pattern="[0-9]+"
            value={draft.resolutionNumber}
            onChange={(event) => change("resolutionNumber", event.target.value)}
          />
        </Field>
        <Field label="Fecha de resolución">
          <input
            name="resolution_date"
            type="date"
            value={draft.resolutionDate}
            onChange={(event) => change("resolutionDate", event.target.value)}
          />
        </Field>
        <Field label="Ambiente">
          <select
            name="environment"
            value={draft.environment}
            onChange={(event) =>
              change(
                "environment",
                event.target.value === "production" ? "production" : "certification",
              )
            }
          >
            <option value="certification">Certificación</option>
            <option value="production">Producción</option>
          </select>
        </Field>
        {!props.loaded.enabled && props.loaded.missing.length > 0 ? (
          <p className="form-grid-wide tax-hint">
            {`Para activar los documentos electrónicos falta ${joinPhrases(props.loaded.missing)}.`}
          </p>
        ) : null}
        <div className="form-grid-wide tax-actions">
          <Switch
            label="Activar documentos electrónicos"
            checked={draft.enabled}
            onChange={(checked) => change("enabled", checked)}
          />
          <button type="submit" className="button-compact" disabled={save.busy}>
            <Save size={18} aria-hidden="true" />
            {save.busy ? "Guardando…" : " Guardar facturación electrónica"}
          </button>
        </div>
      </form>
    </Part>
  );
}

function BranchCodes(props: {
  businessId: string;
  branches: readonly TaxBranch[];
  say: (text: string) => void;
}) {
  const { businessId, say } = props;
  const save = useServerWrite(
    { businessId, topics: ["settings"] },
    (change: { branch: TaxBranch; code: string }) =>
      updateTaxBranch(businessId, change.branch.branch_id, change.code),
  );
  const [saving, setSaving] = useState<string | null>(null);

  const submit = async (branch: TaxBranch, code: string) => {
    setSaving(branch.branch_id);
    const { error } = await save.run({ branch, code });
    setSaving(null);
    say(
      error === null
        ? `Código de ${branch.name} guardado.`
        : "No fue posible guardar el código de la sucursal.",
    );
  };

  return (
    <Part title="Códigos de sucursal del SII">
      {props.branches.length === 0 ? (
        <p className="empty-line">Todavía no hay sucursales.</p>
      ) : (
        <table className="data-table data-table-stack tax-branches">
          <thead>
            <tr>
              <th scope="col">Sucursal</th>
              <th scope="col">Dirección</th>
              <th scope="col">Código SII de sucursal</th>
            </tr>
          </thead>
          <tbody>
            {props.branches.map((branch) => (
              <BranchCodeRow
                key={branch.branch_id}
                branch={branch}
                busy={saving === branch.branch_id}
                onSave={(code) => void submit(branch, code)}
              />
            ))}
          </tbody>
        </table>
      )}
      <p className="tax-hint">La dirección de cada sucursal se edita en Sucursales.</p>
    </Part>
  );
}

function BranchCodeRow(props: {
  branch: TaxBranch;
  busy: boolean;
  onSave: (code: string) => void;
}) {
  const { branch } = props;
  const [code, setCode] = useState(branch.tax_branch_code ?? "");
  return (
    <tr>
      <td className="stack-title">
        <strong>{branch.name}</strong>
      </td>
      <td data-label="Dirección">{branch.address ?? "—"}</td>
      <td data-label="Código SII">
        <form
          className="tax-branch-code"
          onSubmit={(event) => {
            event.preventDefault();
            props.onSave(code);
          }}
        >
          <input
            aria-label={`Código SII de ${branch.name}`}
            inputMode="numeric"
            pattern="[0-9]{1,9}"
            placeholder="Sin código"
            value={code}
            onChange={(event) => setCode(event.target.value)}
          />
          <button type="submit" className="button-secondary" disabled={props.busy}>
            {props.busy ? "Guardando…" : "Guardar"}
          </button>
        </form>
      </td>
    </tr>
  );
}

function CertificatePart(props: {
  businessId: string;
  setup: TaxSetup;
  say: (text: string) => void;
}) {
  const { businessId, say } = props;
  const { certificate } = props.setup;
  const fileRef = useRef<HTMLInputElement>(null);
  const [password, setPassword] = useState("");
  const [signerRut, setSignerRut] = useState("");
  const upload = useServerWrite(
    { businessId, topics: ["settings"] },
    (request: { file: File; password: string; signerRut: string }) =>
      uploadTaxCertificate(businessId, request),
  );
  const warning = certificate ? certificateWarning(certificate.expires_at) : null;

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const file = fileRef.current?.files?.[0];
    if (!file) return;
    const { data, error } = await upload.run({ file, password, signerRut });
    // The password is not kept a moment longer than the upload.
    setPassword("");
    if (error !== null) {
      say(certificateRefusal(error));
      return;
    }
    if (fileRef.current) fileRef.current.value = "";
    setSignerRut("");
    say(
      `Certificado de ${data.holder_name} cargado. Vence el ${formatDate(data.expires_at.slice(0, 10))}.`,
    );
  };

  return (
    <Part title="Certificado digital">
      {certificate ? (
        <dl className="tax-certificate">
          <div>
            <dt>Titular</dt>
            <dd>{certificate.holder_name}</dd>
          </div>
          <div>
            <dt>RUT del firmante</dt>
            <dd>{shownSignerRut(certificate.signer_rut)}</dd>
          </div>
          <div>
            <dt>Vence</dt>
            <dd>{formatDate(certificate.expires_at.slice(0, 10))}</dd>
          </div>
        </dl>
      ) : (
        <p className="empty-line">Todavía no hay un certificado cargado.</p>
      )}
      {warning ? <p className="tax-warning">{warning}</p> : null}
      <form
        className="form-grid"
        aria-label="Cargar certificado"
        onSubmit={(event) => void submit(event)}
      >
        <Field label="Archivo del certificado (.p12 o .pfx)">
          <input ref={fileRef} name="certificate" type="file" accept=".p12,.pfx" required />
        </Field>
        <Field label="Contraseña del certificado">
          <input
            name="certificate_password"
            type="password"
            autoComplete="off"
            required
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </Field>
        <Field label="RUT del firmante (opcional)">
          <input
            name="signer_rut"
            placeholder="12.345.678-5"
            autoComplete="off"
            value={signerRut}
            onChange={(event) => setSignerRut(event.target.value)}
          />
        </Field>
        <div className="tax-actions">
          <button type="submit" className="button-secondary" disabled={upload.busy}>
            <KeyRound size={18} aria-hidden="true" />
            {upload.busy ? " Cargando…" : " Cargar certificado"}
          </button>
        </div>
      </form>
    </Part>
  );
}

function FoliosPart(props: { businessId: string; setup: TaxSetup; say: (text: string) => void }) {
  const { businessId, say } = props;
  const fileRef = useRef<HTMLInputElement>(null);
  const upload = useServerWrite({ businessId, topics: ["settings"] }, (file: File) =>
    uploadFolioAuthorization(businessId, file),
  );
  // Every type is counted; only those with folios ever loaded are listed.
  const folios = props.setup.folios.filter((type) => type.folios_loaded > 0);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const file = fileRef.current?.files?.[0];
    if (!file) return;
    const { data, error } = await upload.run(file);
    if (error !== null) {
      say(folioRefusal(error));
      return;
    }
    if (fileRef.current) fileRef.current.value = "";
    say(
      `Folios ${data.first_folio} a ${data.last_folio} de ${documentName(data.document_type).toLocaleLowerCase("es-CL")} cargados.`,
    );
  };

  return (
    <Part title="Folios autorizados (CAF)">
      {folios.length === 0 ? (
        <p className="empty-line">Todavía no hay folios cargados.</p>
      ) : (
        <table className="data-table data-table-stack tax-folios">
          <thead>
            <tr>
              <th scope="col">Documento</th>
              <th scope="col">Rangos</th>
              <th scope="col" className="figure-cell">
                Folios disponibles
              </th>
            </tr>
          </thead>
          <tbody>
            {folios.map((type) => (
              <tr key={type.document_type}>
                <td className="stack-title">
                  <strong>{documentName(type.document_type)}</strong>
                </td>
                <td data-label="Rangos">
                  {props.setup.folio_ranges
                    .filter((range) => range.document_type === type.document_type)
                    .map((range) => `${range.first_folio}–${range.last_folio}`)
                    .join(", ")}
                </td>
                <td data-label="Disponibles" className="figure-cell">
                  {type.folios_left}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {folios.map((type) => {
        const warning = folioWarning(type);
        return warning ? (
          <p key={type.document_type} className="tax-warning">
            {warning}
          </p>
        ) : null;
      })}
      <form
        className="form-grid"
        aria-label="Cargar folios"
        onSubmit={(event) => void submit(event)}
      >
        <Field label="Archivo CAF (.xml)">
          <input ref={fileRef} name="caf" type="file" accept=".xml,text/xml" required />
        </Field>
        <div className="tax-actions">
          <button type="submit" className="button-secondary" disabled={upload.busy}>
            <FileUp size={18} aria-hidden="true" />
            {upload.busy ? " Cargando…" : " Cargar CAF"}
          </button>
        </div>
      </form>
    </Part>
  );
}

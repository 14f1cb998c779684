import { Download, ScrollText, Search, ShieldAlert } from "lucide-react";
import { Fragment, useState, type FormEvent } from "react";
import { Link } from "react-router";
import { useBusiness } from "../session/index.ts";
import { Card } from "../shared/blocks/Card.tsx";
import { DateRangeFields } from "../shared/blocks/DateRangeFields.tsx";
import { LoadMore } from "../shared/blocks/LoadMore.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatDateTime } from "../shared/dates.ts";
import { usePagedRead } from "../shared/pagedRead.ts";
import { useServerRead } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import { recordReportExport, saveReportFile } from "../reports/index.ts";
import type { AuditEvent } from "./answers.ts";
import { auditEventsOf, auditPeopleOf, type AuditFilter } from "./auditApi.ts";
import {
  actionLabel,
  auditActions,
  auditCsv,
  fieldChanges,
  monthToDate,
  roleLabel,
  subjectRoute,
} from "./rules.ts";

/** Who did what, when, and what it was before: the owner's reading of the business's audit log. */
export function AuditScreen() {
  const { current, hasPermission } = useBusiness();
  if (!hasPermission("audit.read") || !current) {
    return (
      <div className="restricted-panel">
        <ShieldAlert size={36} aria-hidden="true" />
        <h1>Acceso restringido</h1>
        <p>Tu rol no permite revisar la auditoría.</p>
      </div>
    );
  }
  return <AuditLog businessId={current.business_id} />;
}

function AuditLog({ businessId }: { businessId: string }) {
  const [filter, setFilter] = useState<AuditFilter>(() => ({
    ...monthToDate(new Date()),
    accountId: null,
    action: null,
    search: "",
  }));
  const [typed, setTyped] = useState("");
  const [open, setOpen] = useState<number | null>(null);
  const [exporting, setExporting] = useState(false);
  const paged = usePagedRead(auditEventsOf(businessId, filter));
  const people = useServerRead(auditPeopleOf(businessId)).data ?? [];
  const message = useScreenMessage([
    { read: paged.read, text: "No fue posible cargar la auditoría." },
  ]);

  const search = (event: FormEvent) => {
    event.preventDefault();
    setFilter({ ...filter, search: typed });
  };
  const exportCsv = async () => {
    const events = paged.read.data;
    if (events === undefined || exporting) return;
    setExporting(true);
    // Exporting the log is itself recorded, before the file is written.
    const { error } = await recordReportExport(businessId, {
      report: "audit",
      format: "csv",
      from: filter.from,
      to: filter.to,
    });
    setExporting(false);
    if (error !== null) {
      message.say("No fue posible exportar la auditoría.");
      return;
    }
    await saveReportFile(
      `auditoria_${filter.from}_${filter.to}.csv`,
      new TextEncoder().encode(auditCsv(events)),
      "text/csv;charset=utf-8",
    );
  };

  return (
    <>
      <ScreenHeading
        label="CONFIGURACIÓN"
        title="Auditoría"
        description="Quién hizo qué y cuándo, con lo que había antes."
        actions={
          <button
            type="button"
            className="button-secondary"
            disabled={paged.read.data === undefined || paged.read.data.length === 0 || exporting}
            onClick={() => void exportCsv()}
          >
            <Download size={18} aria-hidden="true" /> {exporting ? "Exportando…" : "CSV"}
          </button>
        }
      />
      <div className="dashboard-filters">
        <DateRangeFields range={filter} onChange={(range) => setFilter({ ...filter, ...range })} />
        <label className="date-field">
          <span>Persona</span>
          <select
            value={filter.accountId ?? ""}
            onChange={(event) =>
              setFilter({
                ...filter,
                accountId: event.target.value === "" ? null : event.target.value,
              })
            }
          >
            <option value="">Todas</option>
            {people.map((person) => (
              <option key={person.account_id} value={person.account_id}>
                {person.full_name || person.email}
              </option>
            ))}
          </select>
        </label>
        <label className="date-field">
          <span>Acción</span>
          <select
            value={filter.action ?? ""}
            onChange={(event) =>
              setFilter({
                ...filter,
                action: event.target.value === "" ? null : event.target.value,
              })
            }
          >
            <option value="">Todas</option>
            {auditActions.map((action) => (
              <option key={action.code} value={action.code}>
                {action.label}
              </option>
            ))}
          </select>
        </label>
        <form className="date-field" role="search" onSubmit={search}>
          <span>Buscar</span>
          <span className="search-line">
            <input
              type="search"
              aria-label="Buscar en la auditoría"
              placeholder="Asunto, persona o motivo"
              value={typed}
              onChange={(event) => setTyped(event.target.value)}
            />
            <button type="submit" className="button-secondary" aria-label="Buscar">
              <Search size={16} aria-hidden="true" />
            </button>
          </span>
        </form>
      </div>
      <MessageArea text={message.text} />
      <Card icon={<ScrollText size={20} aria-hidden="true" />} title=" Registro de acciones">
        <ReadState
          read={paged.read}
          empty="No hay acciones registradas con estos filtros."
          isEmpty={(list) => list.length === 0}
        >
          {(list) => (
            <>
              <table className="data-table data-table-dense data-table-stack">
                <thead>
                  <tr>
                    <th scope="col">Fecha y hora</th>
                    <th scope="col">Persona</th>
                    <th scope="col">Acción</th>
                    <th scope="col">Asunto</th>
                    <th scope="col">Detalle</th>
                  </tr>
                </thead>
                <tbody>
                  {list.map((event) => (
                    <Fragment key={event.seq}>
                      <tr>
                        <td data-label="Fecha y hora">{formatDateTime(event.occurred_at)}</td>
                        <td data-label="Persona">
                          {event.actor_name}
                          <br />
                          <small>{roleLabel(event.actor_role)}</small>
                        </td>
                        <td data-label="Acción" className="stack-title">
                          <strong>{actionLabel(event.action)}</strong>
                        </td>
                        <td data-label="Asunto">
                          <Subject event={event} />
                        </td>
                        <td data-label="Detalle">
                          <button
                            type="button"
                            className="button-link"
                            aria-expanded={open === event.seq}
                            onClick={() => setOpen(open === event.seq ? null : event.seq)}
                          >
                            {open === event.seq ? "Ocultar" : "Ver detalle"}
                          </button>
                        </td>
                      </tr>
                      {open === event.seq ? (
                        <tr className="audit-detail-row">
                          <td colSpan={5}>
                            <EventDetail event={event} />
                          </td>
                        </tr>
                      ) : null}
                    </Fragment>
                  ))}
                </tbody>
              </table>
              <LoadMore paged={paged} />
            </>
          )}
        </ReadState>
      </Card>
    </>
  );
}

function Subject({ event }: { event: AuditEvent }) {
  const route = subjectRoute(event.subject_kind, event.subject_id);
  if (route === null) return <>{event.subject_label}</>;
  return <Link to={route}>{event.subject_label}</Link>;
}

function EventDetail({ event }: { event: AuditEvent }) {
  const changes = fieldChanges(event.before, event.after);
  return (
    <div className="audit-detail" aria-label={`Detalle de ${actionLabel(event.action)}`}>
      {changes.length === 0 ? <p>Sin valores registrados.</p> : null}
      {changes.length > 0 ? (
        <dl>
          {changes.map((change) => (
            <div key={change.key}>
              <dt>{change.label}</dt>
              <dd>
                {change.before} → {change.after}
              </dd>
            </div>
          ))}
        </dl>
      ) : null}
      {event.reason !== null ? <p>Motivo: {event.reason}</p> : null}
      <p className="audit-hash">
        N° {event.seq} · <code>{event.hash.slice(0, 16)}</code>
      </p>
    </div>
  );
}

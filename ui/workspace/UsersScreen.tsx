import { Plus, Send, ShieldAlert, Users } from "lucide-react";
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useBusiness } from "../session/index.ts";
import { Badge } from "../shared/blocks/Badge.tsx";
import { Card } from "../shared/blocks/Card.tsx";
import { DialogForm } from "../shared/blocks/DialogForm.tsx";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { refreshAfter, useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import {
  createBusinessUser,
  invitationSentText,
  memberStatusLabel,
  resendFailureText,
  resendInvitation,
  roles,
  usersOf,
  type RoleCode,
} from "./usersApi.ts";

export function UsersScreen() {
  const { current, hasPermission } = useBusiness();
  if (!hasPermission("users.manage") || !current) {
    return (
      <div className="restricted-panel">
        <ShieldAlert size={36} aria-hidden="true" />
        <h1>Acceso restringido</h1>
        <p>Tu rol no permite administrar usuarios.</p>
      </div>
    );
  }
  return <UsersManagement businessId={current.business_id} />;
}

function UsersManagement({ businessId }: { businessId: string }) {
  const client = useQueryClient();
  const users = useServerRead(usersOf(businessId));
  const message = useScreenMessage([{ read: users, text: "No fue posible cargar los usuarios." }]);
  const [dialogOpen, setDialogOpen] = useState(false);

  const resend = useServerWrite({ businessId, topics: ["users"] }, (membershipId: string) =>
    resendInvitation(businessId, membershipId),
  );

  const created = (confirmation: string) => {
    setDialogOpen(false);
    message.say(confirmation);
    void refreshAfter(client, { businessId, topics: ["users"] });
  };

  const sendAgain = async (membershipId: string) => {
    message.say(null);
    const { error } = await resend.run(membershipId);
    message.say(error === null ? invitationSentText : resendFailureText(error));
  };

  return (
    <>
      <ScreenHeading
        label="CONFIGURACIÓN"
        title="Usuarios y accesos"
        description="Administra quién puede entrar y qué funciones puede utilizar."
        actions={
          <button type="button" className="button-compact" onClick={() => setDialogOpen(true)}>
            <Plus size={18} aria-hidden="true" /> Nuevo usuario
          </button>
        }
      />
      <MessageArea text={message.text} />
      <Card
        icon={<Users size={20} aria-hidden="true" />}
        title={`${users.data?.length ?? 0} usuarios`}
      >
        <ReadState
          read={users}
          empty="Todavía no hay usuarios visibles en este negocio."
          isEmpty={(rows) => rows.length === 0}
        >
          {(rows) => (
            <table className="data-table">
              <thead>
                <tr>
                  <th scope="col">Nombre</th>
                  <th scope="col">Correo</th>
                  <th scope="col">Rol</th>
                  <th scope="col">Estado</th>
                  <th scope="col">
                    <span className="visually-hidden">Acciones</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <tr key={row.membership_id}>
                    <td>{row.full_name}</td>
                    <td>{row.email}</td>
                    <td>{row.role_name ?? "Sin rol"}</td>
                    <td>
                      {row.status === "active" ? (
                        <Badge tone="active">Activo</Badge>
                      ) : (
                        <Badge tone="inactive">{memberStatusLabel(row.status)}</Badge>
                      )}
                    </td>
                    <td>
                      {row.status === "invited" ? (
                        <button
                          type="button"
                          className="table-action"
                          disabled={resend.busy}
                          onClick={() => void sendAgain(row.membership_id)}
                        >
                          <Send size={14} aria-hidden="true" /> Reenviar invitación
                        </button>
                      ) : null}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </ReadState>
      </Card>
      {dialogOpen ? (
        <NewUserDialog
          businessId={businessId}
          onCancel={() => setDialogOpen(false)}
          onCreated={created}
          onClearMessage={() => message.say(null)}
        />
      ) : null}
    </>
  );
}

function NewUserDialog(props: {
  businessId: string;
  onCancel: () => void;
  onCreated: (confirmation: string) => void;
  onClearMessage: () => void;
}) {
  const [fullName, setFullName] = useState("");
  const [email, setEmail] = useState("");
  const [roleCode, setRoleCode] = useState<RoleCode>("admin");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const submit = async () => {
    setBusy(true);
    setFailure(null);
    props.onClearMessage();
    const outcome = await createBusinessUser({
      businessId: props.businessId,
      fullName,
      email,
      roleCode,
    });
    setBusy(false);
    if (outcome.problem !== null) {
      // Shown inside the dialog, which stays open with what was typed, where the person is looking.
      setFailure(outcome.problem);
      return;
    }
    props.onCreated(outcome.confirmation);
  };

  return (
    <DialogForm
      label="NUEVO ACCESO"
      title="Crear usuario"
      submitLabel="Crear usuario"
      busyLabel="Creando…"
      busy={busy}
      onCancel={props.onCancel}
      onSubmit={() => void submit()}
    >
      <MessageArea text={failure} />
      <Field label="Nombre completo">
        <input
          name="fullName"
          required
          minLength={2}
          autoComplete="off"
          value={fullName}
          onChange={(event) => setFullName(event.target.value)}
        />
      </Field>
      <Field label="Correo electrónico">
        <input
          name="email"
          type="email"
          required
          autoComplete="off"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
      </Field>
      <Field label="Rol">
        <select
          name="roleCode"
          value={roleCode}
          onChange={(event) => {
            const chosen = roles.find((role) => role.code === event.target.value);
            if (chosen) setRoleCode(chosen.code);
          }}
        >
          {roles.map((role) => (
            <option key={role.code} value={role.code}>
              {role.label}
            </option>
          ))}
        </select>
      </Field>
    </DialogForm>
  );
}

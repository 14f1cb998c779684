import { ShieldCheck } from "lucide-react";
import { useState } from "react";
import type { FormEvent } from "react";
import { Navigate, useNavigate } from "react-router";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { useAuth } from "./AuthProvider.tsx";
import { newPasswordProblem } from "./signInRules.ts";

// Reached from a recovery or invitation link, which brings its own session; also usable signed in.
// The screen states its own length and match rules, so the engine's generic hints are turned off.
export function NewPasswordScreen() {
  const { user, loading, updatePassword } = useAuth();
  const navigate = useNavigate();
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  if (loading) return <CenteredState text="Validando enlace seguro…" />;
  if (!user) return <Navigate to="/iniciar-sesion" replace />;

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const problem = newPasswordProblem(password, confirmation);
    if (problem) {
      setMessage(problem);
      return;
    }
    setBusy(true);
    const failure = await updatePassword(password);
    setBusy(false);
    if (failure) {
      setMessage("No fue posible guardar la contraseña. Solicita un enlace nuevo.");
      return;
    }
    navigate("/", { replace: true });
  };

  return (
    <main className="single-card-page">
      <div className="form-card">
        <div className="brand-mark">TD</div>
        <p className="eyebrow">ACCESO SEGURO</p>
        <h1 className="form-card-title">Crea tu contraseña</h1>
        <p className="form-card-text">
          Utiliza al menos 10 caracteres y evita contraseñas usadas en otros servicios.
        </p>
        <form className="form-stack" noValidate onSubmit={submit}>
          <label className="field">
            <span className="field-label">Nueva contraseña</span>
            <input
              type="password"
              name="password"
              autoComplete="new-password"
              required
              minLength={10}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </label>
          <label className="field">
            <span className="field-label">Confirmar contraseña</span>
            <input
              type="password"
              name="confirmation"
              autoComplete="new-password"
              required
              minLength={10}
              value={confirmation}
              onChange={(event) => setConfirmation(event.target.value)}
            />
          </label>
          {message ? (
            <p className="message-area" role="status">
              {message}
            </p>
          ) : null}
          <button type="submit" className="button-primary" disabled={busy}>
            {busy ? "Guardando…" : "Guardar contraseña"}
          </button>
        </form>
        <p className="secure-note secure-note-inline">
          <ShieldCheck size={16} aria-hidden="true" /> La contraseña se almacena cifrada por
          Supabase Auth.
        </p>
      </div>
    </main>
  );
}

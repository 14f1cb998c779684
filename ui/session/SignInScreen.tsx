import { Boxes, ChartColumn, ShieldCheck } from "lucide-react";
import { useEffect, useState } from "react";
import type { FormEvent } from "react";
import { useLocation } from "react-router";
import { fragmentHasParameter, startFragmentHasParameter } from "../shared/startAddress.ts";
import { isValidEmail } from "../shared/validation.ts";
import { useAuth } from "./AuthProvider.tsx";
import { signInProblem } from "./signInRules.ts";

const expiredLinkText =
  "El enlace de acceso venció o ya fue utilizado. Escribe tu correo y solicita uno nuevo.";

// An expired link may have opened another route first (the new-password screen sends people here),
// so the fragment the page started with counts too, but only for the first sign-in screen shown.
let startLinkErrorShown = false;

export function SignInScreen() {
  const { signIn, resetPassword } = useAuth();
  const location = useLocation();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(() =>
    fragmentHasParameter(location.hash, "error_description") ||
    (!startLinkErrorShown && startFragmentHasParameter("error_description"))
      ? expiredLinkText
      : null,
  );

  useEffect(() => {
    startLinkErrorShown = true;
  }, []);

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const address = email.trim();
    const problem = signInProblem(address, password);
    if (problem) {
      setMessage(problem);
      return;
    }
    setBusy(true);
    const failure = await signIn(address, password);
    setMessage(failure);
    setBusy(false);
  };

  const requestReset = async () => {
    const address = email.trim();
    if (!isValidEmail(address)) {
      setMessage("Escribe primero tu correo electrónico.");
      return;
    }
    setBusy(true);
    const failure = await resetPassword(address);
    setMessage(failure ?? "Enviamos las instrucciones para restablecer tu contraseña.");
    setBusy(false);
  };

  return (
    <main className="sign-in">
      <section className="brand-panel" aria-label="Tendalia">
        <div className="brand-mark">TD</div>
        <div className="brand-panel-copy">
          <p className="eyebrow eyebrow-accent">GESTIÓN SIMPLE Y SEGURA</p>
          <h2 className="brand-heading">
            Tu negocio, claro
            <br />
            de principio a fin.
          </h2>
          <p className="brand-text">
            Ventas, inventario y resultados en un solo lugar, diseñado para negocios chilenos.
          </p>
        </div>
        <ul className="brand-features">
          <li>
            <Boxes size={20} aria-hidden="true" />
            Stock controlado
          </li>
          <li>
            <ChartColumn size={20} aria-hidden="true" />
            Datos accionables
          </li>
          <li>
            <ShieldCheck size={20} aria-hidden="true" />
            Acceso protegido
          </li>
        </ul>
      </section>
      <section className="sign-in-side">
        <div className="form-card">
          <p className="product-name">Tendalia</p>
          <p className="eyebrow">BIENVENIDO</p>
          <h1 className="form-card-title">Inicia sesión</h1>
          <p className="form-card-text">
            Ingresa con la cuenta creada por el administrador de tu negocio.
          </p>
          <form className="form-stack" noValidate onSubmit={submit}>
            <label className="field">
              <span className="field-label">Correo electrónico</span>
              <input
                type="email"
                name="email"
                autoComplete="email"
                placeholder="nombre@tunegocio.cl"
                value={email}
                onChange={(event) => setEmail(event.target.value)}
              />
            </label>
            <label className="field">
              <span className="field-label">Contraseña</span>
              <input
                type="password"
                name="password"
                autoComplete="current-password"
                placeholder="••••••••"
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
            </label>
            {message ? (
              <p className="message-area" role="status">
                {message}
              </p>
            ) : null}
            <button type="submit" className="button-primary" disabled={busy}>
              {busy ? "Verificando…" : "Ingresar"}
            </button>
            <button
              type="button"
              className="button-link"
              disabled={busy}
              onClick={() => void requestReset()}
            >
              ¿Olvidaste tu contraseña?
            </button>
          </form>
        </div>
        <p className="secure-note">
          <ShieldCheck size={16} aria-hidden="true" /> Conexión protegida. Nunca compartiremos tus
          credenciales.
        </p>
      </section>
    </main>
  );
}

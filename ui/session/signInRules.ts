import { isValidEmail } from "../shared/validation.ts";

export const signInPasswordMinimum = 8;
export const newPasswordMinimum = 10;

/** Only the first failure is shown, the e-mail before the password. */
export function signInProblem(email: string, password: string): string | null {
  if (!isValidEmail(email)) return "Ingresa un correo válido.";
  if (password.length < signInPasswordMinimum) {
    return "La contraseña debe tener al menos 8 caracteres.";
  }
  return null;
}

export function newPasswordProblem(password: string, confirmation: string): string | null {
  if (password.length < newPasswordMinimum) return "Usa al menos 10 caracteres.";
  if (password !== confirmation) return "Las contraseñas no coinciden.";
  return null;
}

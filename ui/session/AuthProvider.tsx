import type { User } from "@supabase/supabase-js";
import { createContext, useCallback, useContext, useEffect, useMemo, useState } from "react";
import type { ReactNode } from "react";
import { anyAnswer, backend, callProcedure, notConfiguredText } from "../shared/backend.ts";

export interface AuthState {
  user: User | null;
  loading: boolean;
  /** Each answers the text to show, or null on success. */
  signIn(email: string, password: string): Promise<string | null>;
  signOut(): Promise<void>;
  resetPassword(email: string): Promise<string | null>;
  updatePassword(password: string): Promise<string | null>;
}

const AuthContext = createContext<AuthState | null>(null);

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Where e-mailed links return: this interface's own origin (also the desktop window's scheme). */
export function passwordResetAddress(): string {
  return `${window.location.protocol}//${window.location.host}/restablecer-contrasena`;
}

async function recordSessionEvent(action: "login" | "logout"): Promise<void> {
  // A lost audit record must never keep anyone from signing in or out.
  await callProcedure("record_session_event", { target_action: action }, anyAnswer);
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<User | null>(null);
  const [loading, setLoading] = useState(backend !== null);

  useEffect(() => {
    if (!backend) return;
    let active = true;
    backend.auth
      .getSession()
      .then(({ data }) => {
        if (active) setUser(data.session?.user ?? null);
      })
      .catch(() => {
        if (active) setUser(null);
      })
      .finally(() => {
        if (active) setLoading(false);
      });
    // Every notification replaces the session: sign-in, sign-out, token refresh, password change
    // and a session taken up from a returning link.
    const { data } = backend.auth.onAuthStateChange((_event, session) => {
      if (active) setUser(session?.user ?? null);
    });
    return () => {
      active = false;
      data.subscription.unsubscribe();
    };
  }, []);

  const signIn = useCallback(async (email: string, password: string) => {
    if (!backend) return notConfiguredText;
    try {
      const { error } = await backend.auth.signInWithPassword({ email, password });
      if (error) return error.message;
    } catch (error) {
      return failureText(error);
    }
    await recordSessionEvent("login");
    return null;
  }, []);

  const signOut = useCallback(async () => {
    if (!backend) return;
    // Recorded first, while the caller is still signed in.
    await recordSessionEvent("logout");
    try {
      await backend.auth.signOut();
    } catch {
      // The client keeps the session when the backend could not be told; nothing more to do here.
    }
  }, []);

  const resetPassword = useCallback(async (email: string) => {
    if (!backend) return notConfiguredText;
    try {
      const { error } = await backend.auth.resetPasswordForEmail(email, {
        redirectTo: passwordResetAddress(),
      });
      return error ? error.message : null;
    } catch (error) {
      return failureText(error);
    }
  }, []);

  const updatePassword = useCallback(async (password: string) => {
    if (!backend) return notConfiguredText;
    try {
      const { error } = await backend.auth.updateUser({ password });
      return error ? error.message : null;
    } catch (error) {
      return failureText(error);
    }
  }, []);

  const value = useMemo<AuthState>(
    () => ({ user, loading, signIn, signOut, resetPassword, updatePassword }),
    [user, loading, signIn, signOut, resetPassword, updatePassword],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthState {
  const state = useContext(AuthContext);
  if (!state) throw new Error("useAuth debe utilizarse dentro de AuthProvider");
  return state;
}

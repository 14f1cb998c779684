import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import type { ReactNode } from "react";
import { useAuth } from "./AuthProvider.tsx";
import { backend } from "./backend.ts";
import {
  chooseCurrentBusiness,
  hasPermission,
  loadBusinessAccess,
  type BusinessAccess,
} from "./businessAccess.ts";

export interface BusinessState {
  businesses: BusinessAccess[];
  current: BusinessAccess | null;
  loading: boolean;
  error: string | null;
  selectBusiness(businessId: string): void;
  hasPermission(code: string): boolean;
  refresh(): Promise<void>;
}

const BusinessContext = createContext<BusinessState | null>(null);

const loadFailedText = "No fue posible cargar tus negocios.";

export function BusinessProvider({ children }: { children: ReactNode }) {
  const { user } = useAuth();
  const [businesses, setBusinesses] = useState<BusinessAccess[]>([]);
  // Held in memory only: after a restart the first business of the list is current again.
  const [currentId, setCurrentId] = useState<string | null>(null);
  const [loadsRunning, setLoadsRunning] = useState(0);
  const [loadedFor, setLoadedFor] = useState<typeof user>(null);
  const [error, setError] = useState<string | null>(null);
  // Only the newest load may write its answer: an older one finishing late belongs to a past session.
  const newestLoad = useRef(0);

  const load = useCallback(async () => {
    const ticket = ++newestLoad.current;
    if (!backend || !user) {
      setBusinesses([]);
      setCurrentId(null);
      setError(null);
      setLoadedFor(user);
      return;
    }
    setLoadsRunning((count) => count + 1);
    try {
      const { rows, failed } = await loadBusinessAccess();
      if (ticket !== newestLoad.current) return;
      setBusinesses(rows);
      setCurrentId((previous) => chooseCurrentBusiness(previous, rows));
      setError(failed ? loadFailedText : null);
      setLoadedFor(user);
    } finally {
      setLoadsRunning((count) => count - 1);
    }
  }, [user]);

  // Runs on every change of the session: sign-in, sign-out and each token refresh.
  useEffect(() => {
    void load();
  }, [load]);

  const current = useMemo(
    () => businesses.find((business) => business.business_id === currentId) ?? null,
    [businesses, currentId],
  );
  // Until the first answer for this session arrives the list is as good as loading, so the home
  // screen never flashes the setup form at someone who has a business.
  const loading = loadsRunning > 0 || (user !== null && backend !== null && loadedFor !== user);

  const selectBusiness = useCallback((businessId: string) => setCurrentId(businessId), []);
  const hasCode = useCallback((code: string) => hasPermission(current, code), [current]);

  const value = useMemo<BusinessState>(
    () => ({
      businesses,
      current,
      loading,
      error,
      selectBusiness,
      hasPermission: hasCode,
      refresh: load,
    }),
    [businesses, current, loading, error, selectBusiness, hasCode, load],
  );
  return <BusinessContext.Provider value={value}>{children}</BusinessContext.Provider>;
}

export function useBusiness(): BusinessState {
  const state = useContext(BusinessContext);
  if (!state) throw new Error("useBusiness debe utilizarse dentro de BusinessProvider");
  return state;
}

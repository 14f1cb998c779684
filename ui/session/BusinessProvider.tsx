import { useQuery, useQueryClient } from "@tanstack/react-query";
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
import { backend } from "../shared/backend.ts";
import { orThrow } from "../shared/query.ts";
import { useAuth } from "./AuthProvider.tsx";
import {
  chooseCurrentBusiness,
  hasPermission,
  listBusinessAccess,
  readBusinessAccess,
  saveBusinessAccess,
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
  const client = useQueryClient();
  const userId = user?.id ?? null;
  // Held in memory only: after a restart the first business of the list is current again.
  const [currentId, setCurrentId] = useState<string | null>(null);
  const access = useQuery({
    queryKey: ["access", userId],
    queryFn: async () => {
      const list = await orThrow(listBusinessAccess());
      if (userId !== null) saveBusinessAccess(userId, list);
      return list;
    },
    enabled: backend !== null && userId !== null,
    // Shown until the answer arrives: offline, all there is after a reload.
    initialData: () => (userId === null ? undefined : (readBusinessAccess(userId) ?? undefined)),
    initialDataUpdatedAt: 0,
  });

  // Every notification of a changed session (token refresh, password change) reads the list again;
  // another person signing in starts from nothing the previous one had on screen.
  const previousUser = useRef(user);
  useEffect(() => {
    const before = previousUser.current;
    previousUser.current = user;
    if (before === user) return;
    if (before?.id !== user?.id) {
      // Not when someone signs in on a clean slate: the screens may already be reading through the
      // saved list of businesses, and removing their reads would load everything twice.
      if (before) client.removeQueries({ queryKey: ["business"] });
      return;
    }
    void client.invalidateQueries({ queryKey: ["access", user?.id ?? null] });
  }, [user, client]);

  const signedIn = backend !== null && userId !== null;
  const businesses = useMemo(() => (signedIn ? (access.data ?? []) : []), [signedIn, access.data]);
  const currentBusinessId = chooseCurrentBusiness(currentId, businesses);
  const current = useMemo(
    () => businesses.find((business) => business.business_id === currentBusinessId) ?? null,
    [businesses, currentBusinessId],
  );
  // Until the first answer for this session arrives the list is as good as loading, so the home
  // screen never flashes the setup form at someone who has a business.
  const loading = signedIn && (access.isPending || access.isFetching);
  const error = signedIn && access.isError ? loadFailedText : null;

  const selectBusiness = useCallback((businessId: string) => setCurrentId(businessId), []);
  const hasCode = useCallback((code: string) => hasPermission(current, code), [current]);
  const { refetch } = access;
  const refresh = useCallback(async () => {
    await refetch();
  }, [refetch]);

  const value = useMemo<BusinessState>(
    () => ({
      businesses,
      current,
      loading,
      error,
      selectBusiness,
      hasPermission: hasCode,
      refresh,
    }),
    [businesses, current, loading, error, selectBusiness, hasCode, refresh],
  );
  return <BusinessContext.Provider value={value}>{children}</BusinessContext.Provider>;
}

export function useBusiness(): BusinessState {
  const state = useContext(BusinessContext);
  if (!state) throw new Error("useBusiness debe utilizarse dentro de BusinessProvider");
  return state;
}

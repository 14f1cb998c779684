import { DashboardScreen } from "../pos/index.ts";
import { useBusiness } from "../session/index.ts";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { SetupPanel } from "./SetupPanel.tsx";

/** Home: the setup form for someone without a business, the dashboard for everyone else. */
export function HomeScreen() {
  const { current, loading } = useBusiness();
  // A reload of the list (token refresh, settings saved) keeps the dashboard on screen.
  if (loading && !current) return <CenteredState text="Cargando tu negocio…" />;
  if (!current) return <SetupPanel />;
  return <DashboardScreen tradeName={current.trade_name} />;
}

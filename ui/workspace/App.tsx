import { QueryClientProvider } from "@tanstack/react-query";
import { BrowserRouter, Navigate, Outlet, Route, Routes } from "react-router";
import { AuditScreen } from "../audit/index.ts";
import { CategoriesScreen, InventoryScreen, ProductsScreen } from "../catalog/index.ts";
import { CustomersScreen } from "../customers/index.ts";
import { ExpensesScreen } from "../expenses/index.ts";
import { OnlineOrdersScreen, StorefrontScreen } from "../online/index.ts";
import {
  CashScreen,
  PosScreen,
  ReceiptScreen,
  ReturnScreen,
  SalesHistoryScreen,
} from "../pos/index.ts";
import { PaymentsScreen } from "../payments/index.ts";
import { PayrollScreen } from "../payroll/index.ts";
import { PurchasesScreen } from "../purchasing/index.ts";
import { ReportsScreen } from "../reports/index.ts";
import {
  AuthProvider,
  BusinessProvider,
  NewPasswordScreen,
  SignInScreen,
  useAuth,
} from "../session/index.ts";
import { CenteredState } from "../shared/blocks/CenteredState.tsx";
import { newQueryClient } from "../shared/query.ts";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { SuppliersScreen } from "../suppliers/index.ts";
import { HomeScreen } from "./HomeScreen.tsx";
import { laterScreens } from "./laterScreens.ts";
import { SettingsScreen } from "./SettingsScreen.tsx";
import { Shell } from "./Shell.tsx";
import { UpdateNotice } from "./UpdateNotice.tsx";
import { UsersScreen } from "./UsersScreen.tsx";

const queryClient = newQueryClient();

/**
 * The query layer, then router, session and business access; the update notice sits above every
 * route.
 */
export function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <BrowserRouter>
        <AuthProvider>
          <BusinessProvider>
            <UpdateNotice />
            <AppRoutes />
          </BusinessProvider>
        </AuthProvider>
      </BrowserRouter>
    </QueryClientProvider>
  );
}

function AppRoutes() {
  const { loading, user } = useAuth();
  if (loading) return <CenteredState text="Preparando tu espacio de trabajo…" />;
  return (
    <Routes>
      <Route path="/tienda/:slug" element={<StorefrontScreen />} />
      <Route
        path="/iniciar-sesion"
        element={user ? <Navigate to="/" replace /> : <SignInScreen />}
      />
      <Route path="/restablecer-contrasena" element={<NewPasswordScreen />} />
      <Route element={<SignedInFrame />}>
        <Route index element={<HomeScreen />} />
        {laterScreens.map((screen) => (
          <Route
            key={screen.path}
            path={screen.path}
            element={
              <ScreenHeading
                label={screen.label}
                title={screen.title}
                description={screen.description}
              />
            }
          />
        ))}
        <Route path="/ventas" element={<PosScreen />} />
        <Route path="/ventas/historial" element={<SalesHistoryScreen />} />
        <Route path="/ventas/:id/comprobante" element={<ReceiptScreen />} />
        <Route path="/ventas/:id/devolucion" element={<ReturnScreen />} />
        <Route path="/caja" element={<CashScreen />} />
        <Route path="/configuracion" element={<SettingsScreen />} />
        <Route path="/usuarios" element={<UsersScreen />} />
        <Route path="/productos" element={<ProductsScreen />} />
        <Route path="/categorias" element={<CategoriesScreen />} />
        <Route path="/inventario" element={<InventoryScreen />} />
        <Route path="/compras" element={<PurchasesScreen />} />
        <Route path="/gastos" element={<ExpensesScreen />} />
        <Route path="/clientes" element={<CustomersScreen />} />
        <Route path="/proveedores" element={<SuppliersScreen />} />
        <Route path="/remuneraciones" element={<PayrollScreen />} />
        <Route path="/cobros-digitales" element={<PaymentsScreen />} />
        <Route path="/reportes" element={<ReportsScreen />} />
        <Route path="/pedidos-online" element={<OnlineOrdersScreen />} />
        <Route path="/auditoria" element={<AuditScreen />} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

/** Signed-in routes: the shell with the screen inside, or the sign-in screen for nobody. */
function SignedInFrame() {
  const { user } = useAuth();
  if (!user) return <Navigate to="/iniciar-sesion" replace />;
  return (
    <Shell>
      <Outlet />
    </Shell>
  );
}

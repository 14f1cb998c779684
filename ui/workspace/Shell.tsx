import { Building2, LogOut, Menu, X } from "lucide-react";
import { useEffect, useState } from "react";
import type { MouseEvent, ReactNode } from "react";
import { useLocation } from "react-router";
import { OrderNotice, OrderSoundToggle, PendingBadge, useOrderWatcher } from "../online/index.ts";
import { ScanLauncher, SyncIndicator } from "../pos/index.ts";
import { useAuth, useBusiness } from "../session/index.ts";
import { SidebarMenu } from "./SidebarMenu.tsx";

/**
 * The frame of every signed-in screen: sidebar (a drawer on narrow windows), top bar with the
 * business switcher and the status area, and the content area the screen draws into.
 */
export function Shell({ children }: { children: ReactNode }) {
  const { signOut } = useAuth();
  const { businesses, current, selectBusiness, hasPermission } = useBusiness();
  const watchesOrders = current !== null && hasPermission("sales.read");
  const orders = useOrderWatcher(watchesOrders ? current.business_id : null);
  const { pathname } = useLocation();
  const [drawerOpen, setDrawerOpen] = useState(false);

  useEffect(() => {
    if (!drawerOpen) return;
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") setDrawerOpen(false);
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => window.removeEventListener("keydown", closeOnEscape);
  }, [drawerOpen]);

  // A click that lands on a menu link closes the drawer; the link still navigates.
  const closeOnLink = (event: MouseEvent<HTMLElement>) => {
    if (event.target instanceof Element && event.target.closest("a")) setDrawerOpen(false);
  };

  return (
    <div className={drawerOpen ? "shell drawer-open" : "shell"}>
      <aside className="sidebar" onClick={closeOnLink}>
        <div className="logo-row">
          <span className="brand-mark brand-mark-small">TD</span>
          <strong className="logo-name">Tendalia</strong>
          <button
            type="button"
            className="drawer-close"
            aria-label="Cerrar menú"
            onClick={() => setDrawerOpen(false)}
          >
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <SidebarMenu
          current={current}
          pathname={pathname}
          badges={{ "/pedidos-online": <PendingBadge count={orders.pendingCount} /> }}
        />
        <button type="button" className="sign-out" onClick={() => void signOut()}>
          <LogOut size={18} aria-hidden="true" /> Cerrar sesión
        </button>
      </aside>
      {drawerOpen ? (
        <button
          type="button"
          className="drawer-backdrop"
          aria-label="Cerrar menú"
          onClick={() => setDrawerOpen(false)}
        />
      ) : null}
      <div className="shell-main">
        <header className="top-bar">
          <button
            type="button"
            className="menu-button"
            aria-label="Abrir menú"
            aria-expanded={drawerOpen}
            onClick={() => setDrawerOpen(true)}
          >
            <Menu size={22} aria-hidden="true" />
          </button>
          <div className="business-switcher">
            <Building2 className="business-switcher-icon" size={18} aria-hidden="true" />
            <select
              aria-label="Negocio activo"
              value={current?.business_id ?? ""}
              onChange={(event) => selectBusiness(event.target.value)}
            >
              {current ? null : <option value="" hidden />}
              {businesses.map((business) => (
                <option key={business.business_id} value={business.business_id}>
                  {business.trade_name}
                </option>
              ))}
            </select>
          </div>
          {watchesOrders ? (
            <OrderSoundToggle
              soundOn={orders.soundOn}
              pendingCount={orders.pendingCount}
              onToggle={orders.toggleSound}
            />
          ) : null}
          <div className="status-area">
            <SyncIndicator />
          </div>
        </header>
        {/* Keyed by business: a switch starts the screen afresh, so nothing the previous business
            showed or had chosen (a customer, an open dialog) can stay on screen. */}
        <main className="content" key={current?.business_id ?? ""}>
          {children}
        </main>
        {pathname === "/ventas" ? <ScanLauncher /> : null}
        {watchesOrders ? (
          <OrderNotice count={orders.noticeCount} onDismiss={orders.dismissNotice} />
        ) : null}
      </div>
    </div>
  );
}

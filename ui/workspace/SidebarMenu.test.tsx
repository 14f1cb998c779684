import { cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import type { BusinessAccess } from "../session/index.ts";
import { menuEntries } from "./menu.ts";
import { SidebarMenu } from "./SidebarMenu.tsx";

function shownMenu(current: BusinessAccess | null, pathname = "/") {
  render(
    <MemoryRouter>
      <SidebarMenu current={current} pathname={pathname} />
    </MemoryRouter>,
  );
  const links = within(screen.getByRole("navigation")).getAllByRole("link");
  return {
    labels: links.map((link) => link.textContent),
    active: links
      .filter((link) => link.getAttribute("aria-current") === "page")
      .map((link) => link.textContent),
  };
}

const access = (codes: string[]): BusinessAccess => ({
  business_id: "b1",
  trade_name: "Almacén",
  permission_codes: codes,
});

describe("sidebar menu", () => {
  afterEach(cleanup);

  it("shows exactly the entries of the codes held, in menu order", () => {
    expect(shownMenu(access(["sales.read"])).labels).toEqual([
      "Inicio",
      "Historial de ventas",
      "Pedidos online",
    ]);
    cleanup();
    // A code in another letter case is not held.
    expect(shownMenu(access(["Sales.Read", "users.manage"])).labels).toEqual([
      "Inicio",
      "Usuarios",
    ]);
    cleanup();
    expect(shownMenu(null).labels).toEqual(["Inicio"]);
    cleanup();
    const everyCode = menuEntries.flatMap((entry) => (entry.code ? [entry.code] : []));
    expect(shownMenu(access(everyCode)).labels).toEqual(menuEntries.map((entry) => entry.label));
  });

  it("marks the entries whose route contains the current path", () => {
    const cashier = access(["sales.create", "sales.read"]);
    expect(shownMenu(cashier, "/ventas/historial").active).toEqual([
      "Punto de venta",
      "Historial de ventas",
    ]);
    cleanup();
    expect(shownMenu(cashier, "/ventas/42/comprobante").active).toEqual(["Punto de venta"]);
    cleanup();
    expect(shownMenu(cashier, "/").active).toEqual(["Inicio"]);
  });
});

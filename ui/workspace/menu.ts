import {
  Boxes,
  ChartColumn,
  ClipboardList,
  Contact,
  History,
  Landmark,
  LayoutDashboard,
  Package,
  QrCode,
  Receipt,
  Settings,
  ShieldCheck,
  ShoppingBasket,
  ShoppingCart,
  Tags,
  Truck,
  Users,
  WalletCards,
  type LucideIcon,
} from "lucide-react";

export interface MenuEntry {
  label: string;
  route: string;
  icon: LucideIcon;
  /** The permission code that shows the entry; null for entries everyone sees. */
  code: string | null;
}

export const menuEntries: readonly MenuEntry[] = [
  { label: "Inicio", route: "/", icon: LayoutDashboard, code: null },
  { label: "Punto de venta", route: "/ventas", icon: ShoppingCart, code: "sales.create" },
  { label: "Cobros QR", route: "/cobros-digitales", icon: QrCode, code: "sales.create" },
  { label: "Caja", route: "/caja", icon: Landmark, code: "sales.create" },
  { label: "Historial de ventas", route: "/ventas/historial", icon: History, code: "sales.read" },
  { label: "Pedidos online", route: "/pedidos-online", icon: ClipboardList, code: "sales.read" },
  { label: "Clientes", route: "/clientes", icon: Contact, code: "customers.read" },
  { label: "Compras", route: "/compras", icon: ShoppingBasket, code: "purchases.read" },
  { label: "Gastos", route: "/gastos", icon: Receipt, code: "expenses.read" },
  { label: "Remuneraciones", route: "/remuneraciones", icon: WalletCards, code: "payroll.read" },
  { label: "Reportes", route: "/reportes", icon: ChartColumn, code: "reports.read" },
  { label: "Productos", route: "/productos", icon: Package, code: "products.read" },
  { label: "Categorías", route: "/categorias", icon: Tags, code: "products.read" },
  { label: "Proveedores", route: "/proveedores", icon: Truck, code: "products.read" },
  { label: "Inventario", route: "/inventario", icon: Boxes, code: "inventory.read" },
  { label: "Usuarios", route: "/usuarios", icon: Users, code: "users.manage" },
  { label: "Configuración", route: "/configuracion", icon: Settings, code: "settings.manage" },
  { label: "Auditoría", route: "/auditoria", icon: ShieldCheck, code: "audit.read" },
];

export function visibleMenuEntries(hasPermission: (code: string) => boolean): MenuEntry[] {
  return menuEntries.filter((entry) => entry.code === null || hasPermission(entry.code));
}

/**
 * An entry is active on its own route and on every route below it, letter case aside, so a receipt
 * ("/ventas/…/comprobante") lights up "Punto de venta". The home entry is active on "/" alone.
 */
export function isMenuEntryActive(pathname: string, route: string): boolean {
  const path = pathname.toLowerCase();
  const base = route.toLowerCase();
  if (base === "/") return path === "/";
  return path === base || path.startsWith(`${base}/`);
}

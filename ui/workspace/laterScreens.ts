// Routes whose screens arrive with their own areas. Until then each shows its heading, so every menu
// entry and every address already lands where it will live.
export interface LaterScreen {
  path: string;
  label: string;
  title: string;
  description: string;
}

export const laterScreens: readonly LaterScreen[] = [
  {
    path: "/pedidos-online",
    label: "VENTAS EN LÍNEA",
    title: "Pedidos online",
    description: "Pedidos recibidos desde la tienda en línea.",
  },
  {
    path: "/cobros-digitales",
    label: "COBROS DIGITALES",
    title: "Cobros QR",
    description: "Enlaces de pago y códigos QR para tus clientes.",
  },
  {
    path: "/remuneraciones",
    label: "PERSONAS",
    title: "Remuneraciones",
    description: "Trabajadores y liquidaciones de sueldo.",
  },
  {
    path: "/reportes",
    label: "ANÁLISIS",
    title: "Reportes",
    description: "Resultados del negocio por sucursal y período.",
  },
];

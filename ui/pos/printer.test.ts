import { afterEach, describe, expect, it } from "vitest";
import { readEscPos } from "./escposReader.ts";
import {
  defaultPrinterSettings,
  hasReceiptPrinter,
  printFailureText,
  printTicket,
  readPrinterSettings,
  savePrinterSettings,
} from "./printer.ts";
import type { TicketData } from "./ticket.ts";

const ticket: TicketData = {
  business: { trade_name: "Almacén", legal_name: "", rut: "", address: "" },
  title: "COMPROBANTE",
  number: "N° 3",
  saleNumber: null,
  soldAt: "2026-03-14T15:04:00Z",
  cashier: "",
  branch: "",
  customer: null,
  items: [{ name: "Pan", quantity: 1, unitPrice: 990, amount: 990 }],
  subtotal: 990,
  discount: 0,
  vatRate: "19",
  vat: 158.07,
  total: 990,
  rounding: 0,
  payments: [{ method: "cash", amount: 990, tendered: 1000, change: 10 }],
  footer: "",
  stamp: null,
  address: null,
  closing: null,
};

// What the desktop program is asked to do, standing in for its bridge.
function hostAnswering(answer: (args: Record<string, unknown>) => Promise<unknown>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  window.__TENDALIA_HOST__ = {
    invoke: (command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      return answer(args);
    },
  };
  return calls;
}

afterEach(() => {
  delete window.__TENDALIA_HOST__;
  localStorage.clear();
});

describe("the till's printer", () => {
  it("keeps its settings on this machine and reads anything else as none chosen", () => {
    expect(readPrinterSettings()).toEqual(defaultPrinterSettings);
    const chosen = { ...defaultPrinterSettings, address: "usb:/dev/usb/lp0", paper: 58 as const };
    expect(savePrinterSettings(chosen)).toBe(true);
    expect(readPrinterSettings()).toEqual(chosen);
    localStorage.setItem("tendalia.receiptPrinter", JSON.stringify({ ...chosen, copies: 40 }));
    expect(readPrinterSettings()).toEqual(defaultPrinterSettings);
    // Outside the desktop program nothing prints, whatever is stored.
    expect(hasReceiptPrinter(chosen)).toBe(false);
    hostAnswering(() => Promise.resolve(null));
    expect(hasReceiptPrinter(chosen)).toBe(true);
    expect(hasReceiptPrinter(defaultPrinterSettings)).toBe(false);
  });

  it.each([
    { cashSale: true, drawerOnCash: true, pulses: 1 },
    { cashSale: true, drawerOnCash: false, pulses: 0 },
    { cashSale: false, drawerOnCash: true, pulses: 0 },
  ])(
    "sends the ticket to its address (cash $cashSale, drawer on cash $drawerOnCash)",
    async ({ cashSale, drawerOnCash, pulses }) => {
      const calls = hostAnswering(() => Promise.resolve(null));
      const settings = { ...defaultPrinterSettings, address: "tcp://10.0.0.9:9100", drawerOnCash };
      await printTicket(ticket, cashSale, settings);
      expect(calls.map((call) => [call.command, call.args.address])).toEqual([
        ["print_raw", "tcp://10.0.0.9:9100"],
      ]);
      const events = readEscPos(Uint8Array.from(calls[0]?.args.bytes as number[]));
      expect(events.filter((event) => event.kind === "pulse")).toHaveLength(pulses);
    },
  );

  it("passes on the printer's refusal in the words the screen shows", async () => {
    hostAnswering(() =>
      Promise.reject(new Error("la impresora 10.0.0.9:9100 rechazó la conexión")),
    );
    const settings = { ...defaultPrinterSettings, address: "tcp://10.0.0.9:9100" };
    const failure = await printTicket(ticket, true, settings).then(
      () => null,
      (error: unknown) => printFailureText(error),
    );
    expect(failure).toBe("No fue posible imprimir: la impresora 10.0.0.9:9100 rechazó la conexión");
  });
});

// The receipt printer of this till: its settings live on this machine (another till has its own
// printer), and the bytes reach it through the desktop program. A printer that fails never undoes
// or holds up a sale: each caller shows the reason and offers to try again.
import * as v from "valibot";
import { invokeHost, isInsideHost } from "../shared/hostBridge.ts";
import { readStored, writeStored } from "../shared/localStore.ts";
import {
  encodeParts,
  encodeTicket,
  testPageParts,
  type PaperWidth,
  type TicketData,
} from "./ticket.ts";

const settingsKey = "tendalia.receiptPrinter";

const settingsShape = v.object({
  address: v.string(),
  paper: v.picklist([80, 58]),
  automatic: v.boolean(),
  drawerOnCash: v.boolean(),
  drawerPin: v.picklist([2, 5]),
  copies: v.pipe(v.number(), v.integer(), v.minValue(1), v.maxValue(5)),
});

export type PrinterSettings = v.InferOutput<typeof settingsShape>;

export const defaultPrinterSettings: PrinterSettings = {
  address: "",
  paper: 80,
  automatic: true,
  drawerOnCash: true,
  drawerPin: 2,
  copies: 1,
};

export function readPrinterSettings(): PrinterSettings {
  const parsed = v.safeParse(settingsShape, readStored(settingsKey));
  return parsed.success ? parsed.output : defaultPrinterSettings;
}

export function savePrinterSettings(settings: PrinterSettings): boolean {
  return writeStored(settingsKey, settings);
}

/** Whether this till prints tickets: inside the desktop program, with a printer chosen. */
export function hasReceiptPrinter(settings: PrinterSettings = readPrinterSettings()): boolean {
  return isInsideHost() && settings.address.trim() !== "";
}

export const printFailurePrefix = "No fue posible imprimir: ";

export function printFailureText(error: unknown): string {
  const reason = error instanceof Error ? error.message : String(error);
  return printFailurePrefix + reason;
}

export interface PrinterChoice {
  address: string;
  name: string;
}

const choicesShape = v.array(v.object({ address: v.string(), name: v.string() }));

/** The USB printers and print queues this machine reaches; none outside the desktop program. */
export async function listPrinters(): Promise<PrinterChoice[]> {
  if (!isInsideHost()) return [];
  const parsed = v.safeParse(choicesShape, await invokeHost("list_printers"));
  return parsed.success ? parsed.output : [];
}

async function send(address: string, bytes: Uint8Array): Promise<void> {
  await invokeHost("print_raw", { address, bytes: Array.from(bytes) });
}

/** Prints a sale's ticket; the drawer opens with it when the sale took cash and the till says so. */
export async function printTicket(
  data: TicketData,
  cashSale: boolean,
  settings: PrinterSettings = readPrinterSettings(),
): Promise<void> {
  const bytes = await encodeTicket(data, {
    paper: settings.paper,
    drawerPin: cashSale && settings.drawerOnCash ? settings.drawerPin : null,
    copies: settings.copies,
  });
  await send(settings.address, bytes);
}

export async function printTestPage(settings: PrinterSettings): Promise<void> {
  const bytes = await encodeParts(testPageParts(settings.address, settings.paper), {
    paper: settings.paper,
    drawerPin: null,
    copies: 1,
  });
  await send(settings.address, bytes);
}

/** Only the drawer's pulse, for opening it without a sale. */
export async function pulseDrawer(
  settings: PrinterSettings = readPrinterSettings(),
): Promise<void> {
  const { default: ReceiptPrinterEncoder } = await import("@point-of-sale/receipt-printer-encoder");
  const bytes = new ReceiptPrinterEncoder()
    .initialize()
    .pulse(settings.drawerPin === 5 ? 1 : 0)
    .encode();
  await send(settings.address, bytes);
}

export const paperChoices: { value: PaperWidth; label: string }[] = [
  { value: 80, label: "80 mm (48 columnas)" },
  { value: 58, label: "58 mm (32 columnas)" },
];

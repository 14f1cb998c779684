import { Printer, RotateCcw } from "lucide-react";
import { useCallback, useState } from "react";
import { getSaleReceipt } from "./posApi.ts";
import { printFailureText, printTicket } from "./printer.ts";
import { ticketFromReceipt, type TicketData } from "./ticket.ts";

const stampWait = { attempts: 15, pauseMs: 1000 };

/**
 * The sale's ticket as recorded. A tax document is signed moments after its sale, so the stamp is
 * waited for a little; a ticket is never printed without the stamp its document must carry.
 */
export async function recordedTicket(businessId: string, saleId: string): Promise<TicketData> {
  for (let attempt = 0; ; attempt++) {
    const { data, error } = await getSaleReceipt(businessId, saleId);
    if (error !== null) throw new Error("no fue posible leer la venta del servidor");
    if (!data.document || data.document.ted) return ticketFromReceipt(data);
    if (attempt + 1 >= stampWait.attempts) {
      throw new Error("el documento tributario aún no está firmado");
    }
    await new Promise((resolve) => setTimeout(resolve, stampWait.pauseMs));
  }
}

type PrintState =
  | { status: "idle" }
  | { status: "ask"; job: () => Promise<void> }
  | { status: "printing"; job: () => Promise<void> }
  | { status: "failed"; reason: string; job: () => Promise<void> };

/** One ticket at a time: printing, asking first, or the failure and the way to try again. */
export function useTicketPrinter() {
  const [state, setState] = useState<PrintState>({ status: "idle" });
  const run = useCallback(async (job: () => Promise<void>) => {
    setState({ status: "printing", job });
    try {
      await job();
      setState({ status: "idle" });
    } catch (error) {
      setState({ status: "failed", reason: printFailureText(error), job });
    }
  }, []);
  const ask = useCallback((job: () => Promise<void>) => setState({ status: "ask", job }), []);
  const dismiss = useCallback(() => setState({ status: "idle" }), []);
  return { state, run, ask, dismiss };
}

export type TicketPrinter = ReturnType<typeof useTicketPrinter>;

export function printSaleJob(businessId: string, saleId: string, cashSale: boolean) {
  return async () => printTicket(await recordedTicket(businessId, saleId), cashSale);
}

/** What the printer is doing, when there is something to say. */
export function TicketPrintNotice({ printer }: { printer: TicketPrinter }) {
  const { state, run, dismiss } = printer;
  if (state.status === "idle") return null;
  if (state.status === "printing") {
    return (
      <p className="print-notice" role="status">
        Imprimiendo…
      </p>
    );
  }
  if (state.status === "ask") {
    return (
      <div className="print-notice" role="status">
        <span>¿Imprimir la boleta?</span>
        <button type="button" className="button-compact" onClick={() => void run(state.job)}>
          <Printer size={16} aria-hidden="true" /> Imprimir boleta
        </button>
        <button type="button" className="button-secondary" onClick={dismiss}>
          No imprimir
        </button>
      </div>
    );
  }
  return (
    <div className="print-notice print-notice-failed" role="alert">
      <span>{state.reason}</span>
      <button type="button" className="button-compact" onClick={() => void run(state.job)}>
        <RotateCcw size={16} aria-hidden="true" /> Reintentar
      </button>
      <button type="button" className="button-secondary" onClick={dismiss}>
        Cerrar
      </button>
    </div>
  );
}

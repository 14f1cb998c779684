import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  enqueueSale,
  pendingSalesKey,
  returnToQueue,
  setAside,
  type PendingSale,
} from "./offlineQueue.ts";
import { ScannerDialog } from "./ScannerDialog.tsx";
import { SyncIndicator } from "./SyncIndicator.tsx";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete (window as { BarcodeDetector?: unknown }).BarcodeDetector;
});

/** A camera whose tracks remember being stopped, and a reader that sees the given codes. */
function installCamera(codes: string[][]) {
  const track = { stop: vi.fn() };
  const stream = { getTracks: () => [track] };
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { getUserMedia: vi.fn(async () => stream) },
  });
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
  let frame = 0;
  (window as { BarcodeDetector?: unknown }).BarcodeDetector = class {
    async detect() {
      const seen = codes[Math.min(frame, codes.length - 1)] ?? [];
      frame += 1;
      return seen.map((rawValue) => ({ rawValue }));
    }
  };
  vi.stubGlobal("requestAnimationFrame", (run: () => void) => setTimeout(run, 1));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
  return track;
}

describe("scanner dialog", () => {
  it("delivers a typed code trimmed and nothing for blanks, without a camera reader", async () => {
    const onCode = vi.fn();
    render(<ScannerDialog onCode={onCode} onClose={() => undefined} />);
    await screen.findByText(
      "Este equipo no permite escanear con cámara. Puedes escribir el código abajo.",
    );
    const field = screen.getByLabelText("Escribir código");
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Buscar producto" }));
    fireEvent.change(field, { target: { value: "  780123  " } });
    fireEvent.submit(field);
    expect(onCode.mock.calls).toEqual([["780123"]]);
  });

  it("hands over the first code read once and releases the camera", async () => {
    const track = installCamera([[], ["", "x"], ["7801234567890", "999"], ["111"]]);
    const onCode = vi.fn();
    render(<ScannerDialog onCode={onCode} onClose={() => undefined} />);
    await waitFor(() => expect(onCode).toHaveBeenCalled());
    await act(() => new Promise((wake) => setTimeout(wake, 30)));
    expect(onCode.mock.calls).toEqual([["7801234567890"]]);
    expect(track.stop).toHaveBeenCalled();
  });

  it("stops the camera when closed while reading", async () => {
    const track = installCamera([[]]);
    const view = render(<ScannerDialog onCode={() => undefined} onClose={() => undefined} />);
    await waitFor(() => expect(navigator.mediaDevices.getUserMedia).toHaveBeenCalled());
    await act(() => new Promise((wake) => setTimeout(wake, 10)));
    view.unmount();
    expect(track.stop).toHaveBeenCalled();
  });

  it("says so when the camera cannot be opened", async () => {
    installCamera([[]]);
    vi.mocked(navigator.mediaDevices.getUserMedia).mockRejectedValue(new Error("denied"));
    render(<ScannerDialog onCode={() => undefined} onClose={() => undefined} />);
    await screen.findByText(
      "No fue posible acceder a la cámara. Revisa el permiso de Windows o escribe el código.",
    );
  });
});

describe("sync indicator", () => {
  beforeEach(() => window.localStorage.clear());

  function setOnline(online: boolean) {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
    window.dispatchEvent(new Event(online ? "online" : "offline"));
  }

  const sale = (id: string): PendingSale => ({
    id,
    businessId: "b",
    branchId: "s",
    customerId: null,
    items: [],
    discountAmount: 0,
    payments: [],
    notes: "",
    createdAt: "2026-08-01T00:00:00.000Z",
  });

  it("follows the connection and the queue", () => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(true);
    window.localStorage.setItem(pendingSalesKey, "no es json");
    const { container } = render(<SyncIndicator />);
    expect(container.textContent).toBe("");
    act(() => setOnline(false));
    expect(container.textContent).toBe("Sin conexiónTrabajando con datos guardados");
    act(() => enqueueSale(sale("a")));
    expect(container.textContent).toBe("Sin conexión1 venta pendiente");
    act(() => enqueueSale(sale("b")));
    act(() => setOnline(true));
    expect(container.textContent).toBe("Sincronización pendiente2 ventas pendientes");
    // A sale the server refused for good leaves the queue and waits for review, told apart.
    act(() => setAside(sale("a"), "PAYMENT_TOTAL_MISMATCH: los pagos no coinciden"));
    expect(container.textContent).toBe(
      "Sincronización pendiente1 venta pendienteVentas por revisar1 venta requiere revisión",
    );
    act(() => returnToQueue("a"));
    expect(container.textContent).toBe("Sincronización pendiente2 ventas pendientes");
  });
});

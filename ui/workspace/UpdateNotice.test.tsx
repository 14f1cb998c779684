import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostEventListener } from "../shared/hostBridge.ts";
import { UpdateNotice } from "./UpdateNotice.tsx";

type Handler = (args: Record<string, unknown>, onEvent?: HostEventListener) => Promise<unknown>;

// A stand-in for the desktop host's bridge: each test says how the host answers each command.
function installHost(handlers: Record<string, Handler>) {
  const calls: string[] = [];
  window.__TENDALIA_HOST__ = {
    invoke(command: string, args: Record<string, unknown>, onEvent?: HostEventListener) {
      calls.push(command);
      const handler = handlers[command];
      return handler ? handler(args, onEvent) : Promise.reject(new Error("unknown command"));
    },
  };
  return calls;
}

const offer = { version: "0.2.6", currentVersion: "0.2.5", body: "", rid: 7, date: null };

async function passTime(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("update notice", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    delete window.__TENDALIA_HOST__;
  });

  it("asks nothing outside the desktop program", async () => {
    render(<UpdateNotice />);
    await passTime(10_000);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("asks once after 3500 ms and offers the new version until dismissed", async () => {
    const calls = installHost({ "plugin:updater|check": async () => offer });
    render(<UpdateNotice />);
    await passTime(3_499);
    expect(calls).toEqual([]);
    await passTime(1);
    expect(calls).toEqual(["plugin:updater|check"]);
    expect(screen.getByRole("status").textContent).toContain("Nueva versión 0.2.6 disponible");
    expect(screen.getByText("Incluye mejoras y correcciones para Tendalia.")).toBeTruthy();
    expect(screen.queryByText(/gestor de paquetes/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByRole("status")).toBeNull();
    await passTime(10_000);
    expect(calls).toEqual(["plugin:updater|check"]);
  });

  it("tells a shared installation to update through the package manager, offering no install", async () => {
    const calls = installHost({
      "plugin:updater|check": async () => ({ ...offer, installable: false }),
    });
    render(<UpdateNotice />);
    await passTime(3_500);
    const notice = screen.getByRole("status");
    expect(notice.textContent).toContain("Nueva versión 0.2.6 disponible");
    expect(
      screen.getByText("Actualiza Tendalia con el gestor de paquetes de tu sistema."),
    ).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Actualizar ahora" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByRole("status")).toBeNull();
    expect(calls).toEqual(["plugin:updater|check"]);
  });

  it("shows progress, then the failure text, and can be tried again", async () => {
    let finishDownload: (() => void) | null = null;
    const calls = installHost({
      "plugin:updater|check": async () => ({ ...offer, body: "Correcciones de caja" }),
      "plugin:updater|download_and_install": (_args, onEvent) =>
        new Promise<unknown>((resolve) => {
          onEvent?.({ event: "Started", data: { contentLength: 400 } });
          onEvent?.({ event: "Progress", data: { chunkLength: 102 } });
          finishDownload = () => resolve(null);
        }),
      "plugin:process|restart": async () => {
        throw new Error("restart refused");
      },
    });
    render(<UpdateNotice />);
    await passTime(3_500);
    expect(screen.getByText("Correcciones de caja")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Actualizar ahora" }));
    await passTime(0);
    expect(screen.getByText("Descargando e instalando… 26%")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Actualizando…" })).toHaveProperty("disabled", true);

    await act(async () => finishDownload?.());
    await passTime(0);
    expect(calls).toContain("plugin:process|restart");
    expect(
      screen.getByText("No fue posible instalar la actualización. Inténtalo nuevamente."),
    ).toBeTruthy();
    expect(screen.getByRole("button", { name: "Actualizar ahora" })).toHaveProperty(
      "disabled",
      false,
    );
  });
});

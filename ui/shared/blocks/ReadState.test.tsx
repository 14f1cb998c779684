import { cleanup, render, screen } from "@testing-library/react";
import type { UseQueryResult } from "@tanstack/react-query";
import { afterEach, describe, expect, it } from "vitest";
import { ReadState, loadingText, waitingText } from "./ReadState.tsx";

afterEach(cleanup);

/** The parts of a query result ReadState looks at. */
function readOf(state: {
  data?: unknown;
  isError?: boolean;
  fetchStatus?: "idle" | "fetching" | "paused";
}): UseQueryResult<unknown> {
  return {
    data: state.data,
    isError: state.isError ?? false,
    fetchStatus: state.fetchStatus ?? "idle",
    refetch: async () => undefined,
  } as unknown as UseQueryResult<unknown>;
}

const idle = readOf({});
const waitsFor = (branches: UseQueryResult<unknown>) => ({
  read: branches,
  none: "Sin sucursales activas.",
  failed: "No fue posible cargar las sucursales.",
});

describe("a per-branch read with no branch to read for", () => {
  it.each([
    ["branches still loading", readOf({ fetchStatus: "fetching" }), loadingText],
    ["branches waiting for the network", readOf({ fetchStatus: "paused" }), waitingText],
    ["branches failed", readOf({ isError: true }), "No fue posible cargar las sucursales."],
    ["the business has no active branch", readOf({ data: [] }), "Sin sucursales activas."],
  ])("%s: says so, never the empty view", (_, branches, expected) => {
    render(
      <ReadState
        read={idle}
        empty="La caja está cerrada"
        isEmpty={() => true}
        waitsFor={waitsFor(branches)}
      >
        {() => null}
      </ReadState>,
    );
    expect(screen.getByText(expected, { exact: false })).toBeTruthy();
    expect(screen.queryByText("La caja está cerrada")).toBeNull();
  });

  it("shows its own data once there is some", () => {
    render(
      <ReadState
        read={readOf({ data: ["Venta 1"] })}
        empty="Sin ventas"
        isEmpty={(rows) => (rows as string[]).length === 0}
        waitsFor={waitsFor(readOf({ data: [{ id: "b" }] }))}
      >
        {(rows) => <p>{(rows as string[])[0]}</p>}
      </ReadState>,
    );
    expect(screen.getByText("Venta 1")).toBeTruthy();
  });
});

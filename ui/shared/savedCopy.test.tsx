import { QueryClientProvider, onlineManager } from "@tanstack/react-query";
import { cleanup, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CallResult } from "./backend.ts";
import { newQueryClient, serverRead, useServerRead, type SavedCopy } from "./query.ts";

afterEach(() => {
  cleanup();
  onlineManager.setOnline(true);
});

function later<T>(): { promise: Promise<T>; settle: (value: T) => void } {
  let settle: (value: T) => void = () => undefined;
  const promise = new Promise<T>((resolve) => (settle = resolve));
  return { promise, settle };
}

const copy: SavedCopy<string[]> = { data: ["guardado"], savedAt: 1_000 };
const failure: CallResult<string[]> = { data: null, error: { message: "caído", status: 503 } };

/** A read whose saved copy and answer each arrive when the case says so. */
function setUp() {
  const answer = later<CallResult<string[]>>();
  const saved = later<SavedCopy<string[]> | null>();
  let savedReads = 0;
  const client = newQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  const hook = renderHook(
    () =>
      useServerRead(
        serverRead({
          businessId: "b1",
          reads: ["products"],
          key: ["list"],
          call: () => answer.promise,
          saved: () => {
            savedReads += 1;
            return saved.promise;
          },
        }),
      ),
    { wrapper },
  );
  return { hook, answer, saved, client, savedReads: () => savedReads };
}

describe("a saved copy from an asynchronous store", () => {
  it("shows the copy until the answer comes, then the answer, reading the store once", async () => {
    const { hook, answer, saved, savedReads } = setUp();
    expect(hook.result.current.data).toBeUndefined();
    saved.settle(copy);
    await waitFor(() => expect(hook.result.current.data).toEqual(["guardado"]));
    expect(hook.result.current.dataUpdatedAt).toBe(1_000);
    expect(hook.result.current.fetchStatus).toBe("fetching");
    hook.rerender();
    answer.settle({ data: ["del servidor"], error: null });
    await waitFor(() => expect(hook.result.current.data).toEqual(["del servidor"]));
    expect(savedReads()).toBe(1);
  });

  it("never puts the copy over an answer that came first", async () => {
    const { hook, answer, saved } = setUp();
    answer.settle({ data: ["del servidor"], error: null });
    await waitFor(() => expect(hook.result.current.data).toEqual(["del servidor"]));
    saved.settle(copy);
    await new Promise((wake) => setTimeout(wake, 20));
    expect(hook.result.current.data).toEqual(["del servidor"]);
  });

  it("shows the copy after a failed answer, still marked as failed", async () => {
    const { hook, answer, saved } = setUp();
    answer.settle(failure);
    await waitFor(() => expect(hook.result.current.isError).toBe(true));
    saved.settle(copy);
    await waitFor(() => expect(hook.result.current.data).toEqual(["guardado"]));
    expect(hook.result.current.isError).toBe(true);
  });

  it("opens from the copy without a connection, and loads when it returns", async () => {
    // The layer takes the machine's own flag whenever a client starts listening.
    vi.spyOn(Navigator.prototype, "onLine", "get").mockReturnValue(false);
    onlineManager.setOnline(false);
    const { hook, answer, saved } = setUp();
    saved.settle(copy);
    await waitFor(() => expect(hook.result.current.data).toEqual(["guardado"]));
    expect(hook.result.current.fetchStatus).toBe("paused");
    onlineManager.setOnline(true);
    answer.settle({ data: ["del servidor"], error: null });
    await waitFor(() => expect(hook.result.current.data).toEqual(["del servidor"]));
  });

  it("reaches a screen still watching a read the cache let go of (a new session)", async () => {
    const { hook, saved, client } = setUp();
    client.removeQueries({ queryKey: ["business"] });
    saved.settle(copy);
    await waitFor(() => expect(hook.result.current.data).toEqual(["guardado"]));
  });

  it("leaves the read waiting when there is no copy", async () => {
    const { hook, saved } = setUp();
    saved.settle(null);
    await new Promise((wake) => setTimeout(wake, 20));
    expect(hook.result.current.data).toBeUndefined();
    expect(hook.result.current.isPending).toBe(true);
  });
});

import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useSettled } from "./useSettled.ts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("settles 200 ms after the last of quick changes, skipping the ones in between", () => {
  const seen: string[] = [];
  const { rerender } = renderHook(
    ({ value }) => {
      const settled = useSettled(value, 200);
      if (seen.at(-1) !== settled) seen.push(settled);
      return settled;
    },
    { initialProps: { value: "" } },
  );
  for (const typed of ["B", "Br", "Bru", "Brun", "Bruno"]) {
    rerender({ value: typed });
    act(() => vi.advanceTimersByTime(150));
  }
  expect(seen).toEqual([""]);
  act(() => vi.advanceTimersByTime(49));
  expect(seen).toEqual([""]);
  act(() => vi.advanceTimersByTime(1));
  expect(seen).toEqual(["", "Bruno"]);
});

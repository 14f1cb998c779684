import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CallResult } from "../shared/backend.ts";
import { freshWatcher, watcherPeriodMs, type WatcherCounts } from "./rules.ts";
import { startWatcherLoop } from "./watcher.ts";

let hidden = false;

beforeEach(() => {
  vi.useFakeTimers();
  hidden = false;
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
});
afterEach(() => {
  vi.useRealTimers();
});

/** A watcher over a backend whose pending counts are given one per poll (an Error for a failure). */
function watch(answers: (number | Error)[], playChime: () => Promise<boolean>) {
  let counts: WatcherCounts = freshWatcher;
  let polls = 0;
  const countPending = (): Promise<CallResult<{ pending_count: number }>> => {
    const answer = answers[Math.min(polls, answers.length - 1)]!;
    polls += 1;
    return Promise.resolve(
      answer instanceof Error
        ? { data: null, error: { message: answer.message, status: 0 } }
        : { data: { pending_count: answer }, error: null },
    );
  };
  const loop = startWatcherLoop({
    countPending,
    soundOn: true,
    playChime,
    counts: () => counts,
    onCounts: (next) => (counts = next),
  });
  return { loop, polls: () => polls, counts: () => counts };
}

describe("the pending-order watcher's loop", () => {
  it("polls every period while the window is hidden, and stretches the period after failures", async () => {
    hidden = true;
    const w = watch([1, 1, new Error("caído"), 1, 1], () => Promise.resolve(true));
    await vi.advanceTimersByTimeAsync(0);
    expect(w.polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(watcherPeriodMs);
    expect(w.polls()).toBe(2);
    await vi.advanceTimersByTimeAsync(watcherPeriodMs);
    expect(w.polls()).toBe(3); // this one fails
    await vi.advanceTimersByTimeAsync(watcherPeriodMs);
    expect(w.polls()).toBe(3); // the next waits twice as long
    await vi.advanceTimersByTimeAsync(watcherPeriodMs);
    expect(w.polls()).toBe(4);
    await vi.advanceTimersByTimeAsync(watcherPeriodMs);
    expect(w.polls()).toBe(5);
    w.loop.stop();
    await vi.advanceTimersByTimeAsync(watcherPeriodMs * 5);
    expect(w.polls()).toBe(5);
  });

  it("owes a chime the system refused while hidden and plays it once sound is allowed", async () => {
    hidden = true;
    const played: boolean[] = [];
    let allowed = false;
    const w = watch([1, 3, 3], () => {
      played.push(allowed);
      return Promise.resolve(allowed);
    });
    await vi.advanceTimersByTimeAsync(watcherPeriodMs);
    expect(w.counts()).toMatchObject({ pending: 3, notice: 2 });
    expect(played).toEqual([false]); // tried at once, refused
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(played).toEqual([false]); // still hidden: not tried again
    hidden = false;
    allowed = true;
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(played).toEqual([false, true]);
    window.dispatchEvent(new Event("pointerdown"));
    await vi.advanceTimersByTimeAsync(0);
    expect(played).toEqual([false, true]); // paid once, not again
    w.loop.stop();
  });

  it("plays at once when the hidden window is allowed sound", async () => {
    hidden = true;
    const played = vi.fn(() => Promise.resolve(true));
    const w = watch([0, 1], played);
    await vi.advanceTimersByTimeAsync(watcherPeriodMs);
    expect(played).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event("keydown"));
    await vi.advanceTimersByTimeAsync(0);
    expect(played).toHaveBeenCalledTimes(1);
    w.loop.stop();
  });
});

// The one pending-order watcher of the interface, owned by the navigation shell: it counts the
// current business's pending orders, announces rises, and tells an open orders screen to reload.
import { useCallback, useEffect, useRef, useState } from "react";
import { backend, type CallResult } from "../shared/backend.ts";
import { readStored, writeStored } from "../shared/localStore.ts";
import { playOrderChime } from "./chime.ts";
import { countOpenOrders } from "./onlineApi.ts";
import {
  afterPoll,
  freshWatcher,
  nextPollDelay,
  orderSoundKey,
  ordersUpdatedEvent,
  soundOnFrom,
  watcherPeriodMs,
  type WatcherCounts,
} from "./rules.ts";

export interface OrderWatcher {
  pendingCount: number;
  noticeCount: number;
  soundOn: boolean;
  toggleSound: () => void;
  dismissNotice: () => void;
  pollNow: () => void;
}

export interface WatcherLoopOptions {
  countPending: () => Promise<CallResult<{ pending_count: number }>>;
  soundOn: boolean;
  /** Resolves false when the system refused to play. */
  playChime: () => Promise<boolean>;
  onCounts: (counts: WatcherCounts) => void;
  counts: () => WatcherCounts;
}

// Moments at which a page is allowed sound it was refused: the window shown or focused again, or
// the user's hand on it.
const soundMoments = ["pointerdown", "keydown", "focus"] as const;

/**
 * Polls at once, then every period whatever the window's visibility (a shop with the window in the
 * background must still hear its orders), stretching the period while polls fail; also on focus,
 * coming back online and visibility changes. A chime the system refused (a hidden or untouched
 * window) is owed, and played at the first moment sound is allowed. Answers the stop and the
 * "poll now" trigger.
 */
export function startWatcherLoop(options: WatcherLoopOptions): {
  stop: () => void;
  pollNow: () => void;
} {
  let stopped = false;
  let inFlight = false;
  let failures = 0;
  let owedChime = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const chime = async () => {
    if (stopped || !options.soundOn) return;
    owedChime = !(await options.playChime());
  };
  const payOwedChime = () => {
    if (owedChime && !document.hidden) void chime();
  };
  const poll = async () => {
    if (stopped || inFlight || !navigator.onLine) return;
    inFlight = true;
    const result = await options.countPending();
    inFlight = false;
    if (stopped) return;
    if (result.error) {
      failures += 1;
      return;
    }
    failures = 0;
    const next = afterPoll(options.counts(), result.data.pending_count);
    options.onCounts(next.counts);
    if (next.chime) void chime();
    window.dispatchEvent(new Event(ordersUpdatedEvent));
  };
  const tick = async () => {
    await poll();
    if (!stopped) timer = setTimeout(() => void tick(), nextPollDelay(failures));
  };
  const trigger = () => void poll();
  const onVisibility = () => {
    payOwedChime();
    trigger();
  };
  void poll().then(() => {
    if (!stopped) timer = setTimeout(() => void tick(), watcherPeriodMs);
  });
  window.addEventListener("focus", trigger);
  window.addEventListener("online", trigger);
  document.addEventListener("visibilitychange", onVisibility);
  for (const moment of soundMoments) window.addEventListener(moment, payOwedChime, true);
  return {
    stop: () => {
      stopped = true;
      clearTimeout(timer);
      window.removeEventListener("focus", trigger);
      window.removeEventListener("online", trigger);
      document.removeEventListener("visibilitychange", onVisibility);
      for (const moment of soundMoments) window.removeEventListener(moment, payOwedChime, true);
    },
    pollNow: trigger,
  };
}

/** `businessId` only when the user may read sales there; null never polls. */
export function useOrderWatcher(businessId: string | null): OrderWatcher {
  const [soundOn, setSoundOn] = useState(() => soundOnFrom(readStored(orderSoundKey)));
  const [counts, setCounts] = useState<WatcherCounts>(freshWatcher);
  const countsRef = useRef<WatcherCounts>(freshWatcher);
  const pollRef = useRef<() => void>(() => undefined);

  useEffect(() => {
    countsRef.current = freshWatcher;
    setCounts(freshWatcher);
    if (businessId === null || !backend) {
      pollRef.current = () => undefined;
      return;
    }
    const loop = startWatcherLoop({
      countPending: () => countOpenOrders(businessId),
      soundOn,
      playChime: playOrderChime,
      counts: () => countsRef.current,
      onCounts: (next) => {
        countsRef.current = next;
        setCounts(next);
      },
    });
    pollRef.current = loop.pollNow;
    return loop.stop;
  }, [businessId, soundOn]);

  const toggleSound = useCallback(() => {
    setSoundOn((on) => {
      writeStored(orderSoundKey, on ? "off" : "on");
      return !on;
    });
  }, []);
  const dismissNotice = useCallback(() => {
    countsRef.current = { ...countsRef.current, notice: 0 };
    setCounts(countsRef.current);
  }, []);
  const pollNow = useCallback(() => pollRef.current(), []);

  return {
    pendingCount: counts.pending,
    noticeCount: counts.notice,
    soundOn,
    toggleSound,
    dismissNotice,
    pollNow,
  };
}

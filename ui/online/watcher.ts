// The one pending-order watcher of the interface, owned by the navigation shell: it counts the
// current business's pending orders, announces rises, and tells an open orders screen to reload.
import { useCallback, useEffect, useRef, useState } from "react";
import { backend } from "../shared/backend.ts";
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
    let stopped = false;
    let inFlight = false;
    let failures = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const poll = async () => {
      if (stopped || inFlight || !navigator.onLine) return;
      inFlight = true;
      const result = await countOpenOrders(businessId);
      inFlight = false;
      if (stopped) return;
      if (result.error) {
        failures += 1;
        return;
      }
      failures = 0;
      const next = afterPoll(countsRef.current, result.data.pending_count);
      countsRef.current = next.counts;
      setCounts(next.counts);
      if (next.chime && soundOn) playOrderChime();
      window.dispatchEvent(new Event(ordersUpdatedEvent));
    };
    // The timer waits out a hidden window (the visibility listener polls when it shows again) and
    // stretches its period while polls fail.
    const tick = async () => {
      if (!document.hidden) await poll();
      if (!stopped) timer = setTimeout(() => void tick(), nextPollDelay(failures));
    };
    const trigger = () => void poll();
    pollRef.current = trigger;
    void poll().then(() => {
      if (!stopped) timer = setTimeout(() => void tick(), watcherPeriodMs);
    });
    window.addEventListener("focus", trigger);
    window.addEventListener("online", trigger);
    document.addEventListener("visibilitychange", trigger);
    return () => {
      stopped = true;
      clearTimeout(timer);
      window.removeEventListener("focus", trigger);
      window.removeEventListener("online", trigger);
      document.removeEventListener("visibilitychange", trigger);
    };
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

import { useEffect, useState } from "react";

/** The value as it was `delay` ms after its last change: typing a search makes one call. */
export function useSettled<T extends string | number | boolean>(value: T, delay: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delay);
    return () => clearTimeout(timer);
  }, [value, delay]);
  return settled;
}

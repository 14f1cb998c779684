import { useEffect, useState } from "react";

/** The web engine's own connectivity flag: false only while the machine has no network at all. */
export function isOnline(): boolean {
  return typeof navigator === "undefined" || navigator.onLine;
}

export function useOnline(): boolean {
  const [online, setOnline] = useState(isOnline);
  useEffect(() => {
    const update = () => setOnline(isOnline());
    window.addEventListener("online", update);
    window.addEventListener("offline", update);
    return () => {
      window.removeEventListener("online", update);
      window.removeEventListener("offline", update);
    };
  }, []);
  return online;
}

// The order chime: a short two-tone sound shipped with the interface (assets/order-chime.wav, made
// by assets/make-order-chime.mjs). Played through an audio element, so it needs no audio context
// of its own; a failure (no audio device, sound refused) is never shown.
import chimeAddress from "../assets/order-chime.wav";

/** Whether the chime started: false when the system refused sound (or there is no audio at all). */
export async function playOrderChime(): Promise<boolean> {
  try {
    if (typeof Audio === "undefined") return false;
    await new Audio(chimeAddress).play();
    return true;
  } catch {
    return false;
  }
}

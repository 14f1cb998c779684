// The order chime: a short two-tone sound shipped with the interface (assets/order-chime.wav, made
// by assets/make-order-chime.mjs). Played through an audio element, so it needs no audio context
// of its own; any failure (no audio device, autoplay refused) stays silent.
import chimeAddress from "../assets/order-chime.wav";

export function playOrderChime(): void {
  try {
    if (typeof Audio === "undefined") return;
    const audio = new Audio(chimeAddress);
    void audio.play().catch(() => undefined);
  } catch {
    // A chime that cannot play is not worth a message.
  }
}

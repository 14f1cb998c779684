// Writes order-chime.wav, the sound the pending-order watcher plays: a sine at 740 Hz stepping to
// 920 Hz after 0.12 s, swelling to 0.16 in 0.02 s and fading to silence by 0.32 s (exponential
// ramps), 0.34 s long. 16-bit mono at 22,050 Hz. Run: node assets/make-order-chime.mjs
import { writeFileSync } from "node:fs";

const rate = 22050;
const seconds = 0.34;
const frames = Math.round(rate * seconds);
const floor = 0.0001;

function gainAt(t) {
  const ramp = (from, to, start, end) => from * (to / from) ** ((t - start) / (end - start));
  if (t <= 0.02) return ramp(floor, 0.16, 0, 0.02);
  if (t <= 0.32) return ramp(0.16, floor, 0.02, 0.32);
  return floor;
}

const samples = Buffer.alloc(frames * 2);
let phase = 0;
for (let i = 0; i < frames; i++) {
  const t = i / rate;
  const frequency = t < 0.12 ? 740 : 920;
  const value = Math.sin(phase) * gainAt(t);
  phase += (2 * Math.PI * frequency) / rate;
  samples.writeInt16LE(Math.round(Math.max(-1, Math.min(1, value)) * 32767), i * 2);
}

const header = Buffer.alloc(44);
header.write("RIFF", 0, "ascii");
header.writeUInt32LE(36 + samples.length, 4);
header.write("WAVE", 8, "ascii");
header.write("fmt ", 12, "ascii");
header.writeUInt32LE(16, 16); // format chunk size
header.writeUInt16LE(1, 20); // PCM
header.writeUInt16LE(1, 22); // mono
header.writeUInt32LE(rate, 24);
header.writeUInt32LE(rate * 2, 28); // bytes per second
header.writeUInt16LE(2, 32); // bytes per frame
header.writeUInt16LE(16, 34); // bits per sample
header.write("data", 36, "ascii");
header.writeUInt32LE(samples.length, 40);

writeFileSync(new URL("./order-chime.wav", import.meta.url), Buffer.concat([header, samples]));

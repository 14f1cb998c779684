// Sizes of the built interface: what the entry page loads at once (main module, module preloads,
// stylesheet) and what is left to load on first use. Run after `npm run build`.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

const dist = new URL("./dist/", import.meta.url).pathname;
const page = readFileSync(join(dist, "index.html"), "utf8");
const attribute = (pattern) =>
  [...page.matchAll(pattern)].map((match) => match[1].replace(/^\//, ""));

const main = attribute(/<script type="module"[^>]*src="([^"]+)"/g);
const preloads = attribute(/<link rel="modulepreload"[^>]*href="([^"]+)"/g);
const styles = attribute(/<link rel="stylesheet"[^>]*href="([^"]+)"/g);
const atStart = new Set([...main, ...preloads, ...styles]);
const scripts = readdirSync(join(dist, "assets")).map((name) => `assets/${name}`);
const later = scripts.filter((file) => file.endsWith(".js") && !atStart.has(file));
const fonts = scripts.filter((file) => file.endsWith(".woff2"));

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const row = (kind, file) => {
  const bytes = readFileSync(join(dist, file));
  return `| ${kind} | ${file.replace(/-[\w-]{8}(\.\w+)$/, "$1")} | ${kb(bytes.length)} | ${kb(gzipSync(bytes).length)} |`;
};

const lines = [
  "| loaded | file | size | gzip |",
  "|---|---|---|---|",
  ...main.map((file) => row("main module", file)),
  ...preloads.map((file) => row("preloaded", file)),
  ...styles.map((file) => row("stylesheet", file)),
  ...later.map((file) => row("on first use", file)),
];
const startBytes = [...atStart].reduce((sum, file) => sum + statSync(join(dist, file)).size, 0);
const fontBytes = fonts.reduce((sum, file) => sum + statSync(join(dist, file)).size, 0);
lines.push(
  "",
  `At start: ${kb(startBytes)} of scripts and styles, plus ${fonts.length} font files (${kb(fontBytes)}) the stylesheet loads as text needs them.`,
);
lines.push(
  later.length === 0
    ? "Nothing is loaded on first use yet."
    : `${later.length} module(s) load on first use.`,
);
console.log(lines.join("\n"));

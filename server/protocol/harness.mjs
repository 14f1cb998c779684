// Starts a real tendalia-server on a temporary database and hands out clients for it.
// With TENDALIA_TEST_PG_URL (a PostgreSQL cluster, see scripts/pg-cluster) each server gets a new
// database there instead of a SQLite file; TENDALIA_TEST_SERVERS=2 starts two server processes on
// that one database and spreads the clients over both.
import { spawn, spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createClient } from "@supabase/supabase-js";
// Node 20 has no global WebSocket, which the client's realtime part insists on at construction.
import WebSocket from "ws";

export const PUBLISHABLE_KEY = "sb_publishable_protocol_tests_key_000000000001";
const SERVER_BIN = process.env.TENDALIA_SERVER_BIN ?? new URL("../../build/debug/server/tendalia-server", import.meta.url).pathname;
const PG_CLUSTER = process.env.TENDALIA_TEST_PG_URL || "";
const SERVERS = Math.max(1, Number(process.env.TENDALIA_TEST_SERVERS ?? 1));
// TENDALIA_TEST_PICTURES=db keeps pictures in the database; each server then gets a data folder of
// its own, as on separate machines, so nothing may depend on a shared folder.
export const PICTURES = process.env.TENDALIA_TEST_PICTURES || "folder";

function psql(sql) {
  const result = spawnSync("psql", ["-qX", "-v", "ON_ERROR_STOP=1", "-d", PG_CLUSTER, "-c", sql], { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`psql failed: ${result.stderr}`);
}

// A fresh, empty database: a SQLite file in `dir`, or a new database on the PostgreSQL cluster.
function freshDatabase(dir) {
  if (!PG_CLUSTER) return { db: `sqlite:${join(dir, "t.db")}`, drop: () => {} };
  const name = `tendalia_protocol_${randomBytes(6).toString("hex")}`;
  psql(`CREATE DATABASE ${name}`);
  const url = new URL(PG_CLUSTER);
  url.pathname = `/${name}`;
  return { db: url.toString(), drop: () => psql(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`) };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

export async function startServer({ allowedRedirects = "http://localhost:5173", extraArgs = [] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "tendalia-protocol-"));
  const { db, drop } = freshDatabase(dir);
  let stderr = "";
  // The servers share the data folder, the mail outbox and the public address (the first one's, as
  // if it were the balancer in front of them all), and start together, as after an upgrade.
  const ports = [];
  for (let i = 0; i < SERVERS; i++) ports.push(await freePort());
  const publicUrl = `http://127.0.0.1:${ports[0]}`;
  const launch = async (port, i) => {
    const url = `http://127.0.0.1:${port}`;
    const dataDir = PICTURES === "db" ? join(dir, `server-${i}`) : dir;
    mkdirSync(dataDir, { recursive: true });
    const child = spawn(
      SERVER_BIN,
      ["serve", "--db", db, "--data-dir", dataDir, "--listen", `127.0.0.1:${port}`, "--public-url", publicUrl,
        "--mail", `outbox:${join(dir, "mail")}`, "--publishable-key", PUBLISHABLE_KEY,
        "--allowed-redirects", allowedRedirects, "--pictures", PICTURES,
        // Payment links go to the built-in test processor, and folio files come from the sandbox tax
        // authority, as with `make run`, unless a test says.
        ...(extraArgs.includes("--payments") ? [] : ["--payments", "sandbox"]),
        ...(extraArgs.includes("--tax-authority") ? [] : ["--tax-authority", "sandbox"]), ...extraArgs],
      { stdio: ["ignore", "inherit", "pipe"] },
    );
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const exited = new Promise((resolve) => child.once("exit", resolve));
    const deadline = Date.now() + 15000;
    for (;;) {
      try {
        await fetch(`${url}/auth/v1/user`);
        break;
      } catch {
        if (child.exitCode !== null || Date.now() > deadline) throw new Error(`server did not start:\n${stderr}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    return { url, child, exited };
  };
  const servers = await Promise.all(ports.map(launch));
  const url = servers[0].url;
  let handedOut = 0;

  const cli = (args, input = "") => {
    const result = spawnSync(SERVER_BIN, [...args, "--db", db, "--data-dir", dir], { input, encoding: "utf8" });
    if (result.status !== 0) throw new Error(`tendalia-server ${args.join(" ")} failed: ${result.stderr}`);
    return result.stdout.trim();
  };

  return {
    url,
    dir,
    cli,
    urls: servers.map((server) => server.url),
    // Clients take turns between the servers, so a session begun on one is used on the other.
    client: () => createClient(servers[handedOut++ % servers.length].url, PUBLISHABLE_KEY, {
        auth: { persistSession: false, autoRefreshToken: false },
        realtime: { transport: WebSocket },
      }),
    // Makes a confirmed account; answers its id.
    addUser: (email, password = "contraseña-segura-1", name = "Persona de prueba") =>
      cli(["user", "add", "--email", email, "--name", name], `${password}\n`),
    addBusiness: (tradeName, adminEmail) =>
      cli(["business", "add", "--trade-name", tradeName, "--legal-name", `${tradeName} SpA`, "--admin", adminEmail]),
    addMember: (businessId, email, role) => cli(["member", "add", "--business", businessId, "--email", email, "--role", role]),
    // Messages in the outbox, oldest first, as { to, subject, text, raw }. The server sends mail on its
    // own thread after answering, so first wait (a while at most) until nothing queued is pending.
    mail: () => {
      const pending = () => /^\S+  pending  /m.test(cli(["mail", "list"]));
      for (const until = Date.now() + 10000; pending() && Date.now() < until; ) {
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
      }
      let files = [];
      try {
        files = readdirSync(join(dir, "mail")).filter((f) => f.endsWith(".eml")).sort();
      } catch {
        return [];
      }
      return files.map((f) => {
        const raw = readFileSync(join(dir, "mail", f), "utf8");
        const [head, ...body] = raw.split("\r\n\r\n");
        // Headers may be folded onto continuation lines; adjacent encoded words join without a space.
        const unfolded = head.replaceAll(/\r\n[ \t]/g, " ");
        const header = (name) => unfolded.match(new RegExp(`^${name}: (.*)$`, "m"))?.[1] ?? "";
        const subject = header("Subject")
          .replaceAll(/\?=\s+=\?/g, "?==?")
          .replaceAll(/=\?UTF-8\?B\?([^?]*)\?=/g, (_, b64) => Buffer.from(b64, "base64").toString("utf8"));
        return { to: header("To"), subject, text: body.join("\r\n\r\n").replaceAll("\r\n", "\n"), raw };
      });
    },
    stderr: () => stderr,
    // The database's address (sqlite:PATH or postgresql://…), for checks that read it directly.
    db,
    // Kills every server process at once (SIGKILL: no clean shutdown) and starts them again on the
    // same database and ports.
    crash: async () => {
      for (const server of servers) server.child.kill("SIGKILL");
      await Promise.all(servers.map((server) => server.exited));
      servers.splice(0, servers.length, ...(await Promise.all(ports.map(launch))));
    },
    stop: async () => {
      for (const server of servers) server.child.kill("SIGTERM");
      await Promise.all(servers.map((server) => server.exited));
      drop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Signs in with the official client; fails the test when the server refuses.
export async function signedIn(server, email, password = "contraseña-segura-1") {
  const client = server.client();
  const { error } = await client.auth.signInWithPassword({ email, password });
  if (error) throw new Error(`sign-in of ${email} failed: ${error.message}`);
  return client;
}

export const linkIn = (text) => text.match(/https?:\/\/\S+\/auth\/v1\/verify\?\S+/)?.[0];

// Opens an e-mailed link as a browser does and presses the page's "Continuar" button; a link that
// cannot be followed answers the redirect to the interface's error straight away.
export async function followLink(link) {
  const page = await fetch(link, { redirect: "manual" });
  if (page.status !== 200) return page;
  const html = await page.text();
  const text = (value) => value.replaceAll("&quot;", '"').replaceAll("&#39;", "'").replaceAll("&lt;", "<").replaceAll("&gt;", ">").replaceAll("&amp;", "&");
  const fields = new URLSearchParams([...html.matchAll(/<input type="hidden" name="([^"]+)" value="([^"]*)">/g)].map(([, name, value]) => [name, text(value)]));
  const action = html.match(/<form method="post" action="([^"]*)"/)[1];
  return fetch(new URL(action, link), { method: "POST", body: fields, redirect: "manual" });
}

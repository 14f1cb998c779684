// Starts a real tendalia-server on a temporary database and hands out clients for it.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createClient } from "@supabase/supabase-js";
// Node 20 has no global WebSocket, which the client's realtime part insists on at construction.
import WebSocket from "ws";

export const PUBLISHABLE_KEY = "sb_publishable_protocol_tests_key_000000000001";
const SERVER_BIN = process.env.TENDALIA_SERVER_BIN ?? new URL("../../build/debug/server/tendalia-server", import.meta.url).pathname;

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

export async function startServer({ allowedRedirects = "http://localhost:5173" } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "tendalia-protocol-"));
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const db = `sqlite:${join(dir, "t.db")}`;
  const child = spawn(
    SERVER_BIN,
    ["serve", "--db", db, "--data-dir", dir, "--listen", `127.0.0.1:${port}`, "--public-url", url,
      "--mail", `outbox:${join(dir, "mail")}`, "--publishable-key", PUBLISHABLE_KEY,
      "--allowed-redirects", allowedRedirects],
    { stdio: ["ignore", "inherit", "pipe"] },
  );
  let stderr = "";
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

  const cli = (args, input = "") => {
    const result = spawnSync(SERVER_BIN, [...args, "--db", db, "--data-dir", dir], { input, encoding: "utf8" });
    if (result.status !== 0) throw new Error(`tendalia-server ${args.join(" ")} failed: ${result.stderr}`);
    return result.stdout.trim();
  };

  return {
    url,
    dir,
    cli,
    client: () => createClient(url, PUBLISHABLE_KEY, {
        auth: { persistSession: false, autoRefreshToken: false },
        realtime: { transport: WebSocket },
      }),
    // Makes a confirmed account; answers its id.
    addUser: (email, password = "contraseña-segura-1", name = "Persona de prueba") =>
      cli(["user", "add", "--email", email, "--name", name], `${password}\n`),
    addBusiness: (tradeName, adminEmail) =>
      cli(["business", "add", "--trade-name", tradeName, "--legal-name", `${tradeName} SpA`, "--admin", adminEmail]),
    addMember: (businessId, email, role) => cli(["member", "add", "--business", businessId, "--email", email, "--role", role]),
    // Messages in the outbox, oldest first, as { to, subject, text }.
    mail: () => {
      let files = [];
      try {
        files = readdirSync(join(dir, "mail")).filter((f) => f.endsWith(".eml")).sort();
      } catch {
        return [];
      }
      return files.map((f) => {
        const raw = readFileSync(join(dir, "mail", f), "utf8");
        const [head, ...body] = raw.split("\r\n\r\n");
        const header = (name) => head.match(new RegExp(`^${name}: (.*)$`, "m"))?.[1] ?? "";
        const subject = header("Subject").replace(/=\?UTF-8\?B\?(.*)\?=/, (_, b64) => Buffer.from(b64, "base64").toString("utf8"));
        return { to: header("To"), subject, text: body.join("\r\n\r\n").replaceAll("\r\n", "\n") };
      });
    },
    stderr: () => stderr,
    stop: async () => {
      child.kill("SIGTERM");
      await exited;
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

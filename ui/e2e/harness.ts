// Starts a real tendalia-server on a free loopback port with a throwaway database, mail outbox and
// the run's interface, seeds it through the server's own commands, and drives
// Debian's Chromium against it. Everything lives in one temporary folder removed at the end.
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { inject } from "vitest";
import { readBuildSettings } from "../build-settings.ts";

const uiDir = fileURLToPath(new URL("..", import.meta.url));
const repoDir = resolve(uiDir, "..");

export const screenshotDir = join(repoDir, "test-results", "ui-screenshots");

const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function serverBinary(): string {
  return (
    process.env.TENDALIA_SERVER_BIN ?? join(repoDir, "build", "debug", "server", "tendalia-server")
  );
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const address = probe.address();
      const port = typeof address === "object" && address ? address.port : 0;
      probe.close(() => resolvePort(port));
    });
  });
}

function run(
  file: string,
  args: string[],
  options: { input?: string; env?: NodeJS.ProcessEnv; timeoutMs?: number } = {},
): Promise<string> {
  return new Promise((resolveRun, reject) => {
    const child = execFile(
      file,
      args,
      { env: options.env ?? process.env, timeout: options.timeoutMs ?? 60_000, cwd: uiDir },
      (error, stdout, stderr) => {
        if (error)
          reject(new Error(`${file} ${args.join(" ")} failed: ${error.message}\n${stderr}`));
        else resolveRun(stdout);
      },
    );
    child.stdin?.end(options.input ?? "");
  });
}

/** Requests made as a signed-in person, to set a journey's stage over the protocol the interface speaks. */
export interface Seeding {
  call(method: string, path: string, body?: unknown): Promise<unknown>;
  insert(table: string, row: unknown): Promise<unknown>;
  select(table: string, query: string): Promise<{ id: string }[]>;
  rpc(name: string, args: Record<string, unknown>): Promise<unknown>;
}

export interface TestServer {
  url: string;
  dir: string;
  /** Runs a server subcommand on the same database. */
  cli(args: string[], input?: string): Promise<string>;
  /** The same, keeping what it prints as bytes (ISO-8859-1 files, say). */
  cliBytes(args: string[]): Promise<Buffer>;
  addUser(email: string, name: string, password: string): Promise<void>;
  addBusiness(tradeName: string, legalName: string, adminEmail: string): Promise<string>;
  addMember(businessId: string, email: string, role: string): Promise<void>;
  /** The link of the newest message to `to`, waiting for it to land in the outbox. */
  mailedLink(to: string): Promise<string>;
  newProfile(): Promise<string>;
  seedAs(user: { email: string; password: string }): Promise<Seeding>;
  stop(): Promise<void>;
}

async function waitUntilServing(url: string, server: ChildProcess, log: () => string) {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (server.exitCode !== null) {
      throw new Error(`tendalia-server exited with ${server.exitCode}:\n${log()}`);
    }
    try {
      const answer = await fetch(`${url}/iniciar-sesion`);
      if (answer.ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((wake) => setTimeout(wake, 100));
  }
  throw new Error(`tendalia-server did not answer within 30 s:\n${log()}`);
}

export async function startServer(
  options: { taxAuthority?: string; extraArgs?: string[] } = {},
): Promise<TestServer> {
  const binary = serverBinary();
  const dir = await mkdtemp(join(tmpdir(), "tendalia-e2e-"));
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const key = readBuildSettings(
    join(repoDir, "build-settings.env"),
    process.env,
  ).TENDALIA_PUBLISHABLE_KEY;
  const db = `sqlite:${join(dir, "t.db")}`;

  // Built once for the run (buildInterface.ts); it talks to whichever server serves it.
  const uiOut = inject("interfaceDir");

  let output = "";
  const server = spawn(
    binary,
    [
      "serve",
      "--db",
      db,
      "--data-dir",
      dir,
      "--listen",
      `127.0.0.1:${port}`,
      "--public-url",
      url,
      "--mail",
      `outbox:${join(dir, "mail")}`,
      "--ui-dir",
      uiOut,
      "--publishable-key",
      key,
      "--allowed-redirects",
      url,
      // Payment links go to the built-in test processor, and folio files come from the sandbox tax
      // authority, as with `make run`.
      "--payments",
      "sandbox",
      "--tax-authority",
      options.taxAuthority ?? "sandbox",
      ...(options.extraArgs ?? []),
    ],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  server.stdout?.on("data", (chunk: Buffer) => (output += chunk.toString()));
  server.stderr?.on("data", (chunk: Buffer) => (output += chunk.toString()));
  try {
    await waitUntilServing(url, server, () => output);
  } catch (error) {
    server.kill("SIGKILL");
    await rm(dir, { recursive: true, force: true });
    throw error;
  }

  const cli = (args: string[], input?: string) =>
    run(binary, [...args, "--db", db], input === undefined ? {} : { input });
  let profiles = 0;

  return {
    url,
    dir,
    cli,
    cliBytes: (args) =>
      new Promise((resolveRun, reject) => {
        execFile(
          binary,
          [...args, "--db", db],
          { encoding: "buffer", timeout: 60_000, cwd: uiDir },
          (error, stdout, stderr) => {
            if (error)
              reject(new Error(`${args.join(" ")} failed: ${error.message}\n${stderr.toString()}`));
            else resolveRun(stdout);
          },
        );
      }),
    async addUser(email, name, password) {
      await cli(["user", "add", "--email", email, "--name", name], `${password}\n`);
    },
    async addBusiness(tradeName, legalName, adminEmail) {
      const printed = await cli([
        "business",
        "add",
        "--trade-name",
        tradeName,
        "--legal-name",
        legalName,
        "--admin",
        adminEmail,
      ]);
      const id = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i.exec(printed)?.[0];
      if (!id) throw new Error(`business add printed no id: ${printed}`);
      return id;
    },
    async addMember(businessId, email, role) {
      await cli(["member", "add", "--business", businessId, "--email", email, "--role", role]);
    },
    async mailedLink(to) {
      const outbox = join(dir, "mail");
      const deadline = Date.now() + 15_000;
      while (Date.now() < deadline) {
        const names = (await readdir(outbox).catch(() => [] as string[]))
          .filter((name) => name.endsWith(".eml"))
          .sort()
          .reverse();
        for (const name of names) {
          const message = await readFile(join(outbox, name), "utf8");
          if (!new RegExp(`^To:.*${to.replace(/[.+]/g, "\\$&")}`, "mi").test(message)) continue;
          const link = /https?:\/\/[^\s"<>]+\/auth\/v1\/verify\?[^\s"<>]+/.exec(message)?.[0];
          if (link) return link.replace(/&amp;/g, "&");
        }
        await new Promise((wake) => setTimeout(wake, 100));
      }
      throw new Error(`no mail with a link reached ${to}`);
    },
    async seedAs(user) {
      const headers = { apikey: key, "Content-Type": "application/json" };
      const signIn = await fetch(`${url}/auth/v1/token?grant_type=password`, {
        method: "POST",
        headers,
        body: JSON.stringify({ email: user.email, password: user.password }),
      });
      const { access_token: token } = (await signIn.json()) as { access_token?: string };
      if (!token) throw new Error(`seed sign-in failed with ${signIn.status}`);
      const call = async (method: string, path: string, body?: unknown): Promise<unknown> => {
        const answer = await fetch(`${url}/rest/v1/${path}`, {
          method,
          headers: { ...headers, Authorization: `Bearer ${token}` },
          ...(body === undefined ? {} : { body: JSON.stringify(body) }),
        });
        const text = await answer.text();
        if (!answer.ok)
          throw new Error(`seeding ${method} ${path} failed: ${answer.status} ${text}`);
        return text === "" ? null : (JSON.parse(text) as unknown);
      };
      return {
        call,
        insert: (table, row) => call("POST", table, row),
        select: (table, query) => call("GET", `${table}?${query}`) as Promise<{ id: string }[]>,
        rpc: (name, args) => call("POST", `rpc/${name}`, args),
      };
    },
    async newProfile() {
      profiles += 1;
      const profile = join(dir, `profile-${profiles}`);
      await mkdir(profile);
      return profile;
    },
    async stop() {
      if (server.exitCode === null) {
        const exited = new Promise((done) => server.once("exit", done));
        server.kill("SIGTERM");
        const timer = setTimeout(() => server.kill("SIGKILL"), 5_000);
        await exited;
        clearTimeout(timer);
      }
      await rm(dir, { recursive: true, force: true });
    },
  };
}

/** A browser on its own profile: closing it and opening the same profile is a program restart. */
export async function openBrowser(
  profileDir: string,
  viewport = { width: 1280, height: 800 },
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumArgs,
    viewport,
    locale: "es-CL",
    timezoneId: "America/Santiago",
  });
  context.setDefaultTimeout(10_000);
  context.setDefaultNavigationTimeout(15_000);
  const page = context.pages()[0] ?? (await context.newPage());
  return { context, page };
}

// Every answer the server sends carries the browser protections: the interface and its files, the
// storefront's and recovery's deep links, link and checkout pages, API answers and errors alike.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { PUBLISHABLE_KEY, startServer } from "./harness.mjs";

function directives(policy) {
  return new Map(
    policy.split(";").map((part) => {
      const [name, ...sources] = part.trim().split(/\s+/);
      return [name, sources];
    }),
  );
}

describe("served pages", () => {
  let server;
  let ui;
  before(async () => {
    ui = mkdtempSync(join(tmpdir(), "tendalia-ui-"));
    mkdirSync(join(ui, "assets"));
    writeFileSync(
      join(ui, "index.html"),
      '<!doctype html><script type="module" src="/assets/app.js"></script>',
    );
    writeFileSync(join(ui, "assets", "app.js"), "export {};");
    server = await startServer({ extraArgs: ["--ui-dir", ui] });
  });
  after(async () => {
    await server.stop();
    rmSync(ui, { recursive: true, force: true });
  });

  it("puts a strict policy, nosniff, a referrer policy and no framing on every kind of answer", async () => {
    const pages = [
      ["interface", "/", 200, "text/html"],
      ["interface file", "/assets/app.js", 200, "text/javascript"],
      ["storefront", "/tienda/almacen-prueba", 200, "text/html"],
      ["recovery link", "/restablecer-contrasena", 200, "text/html"],
      [
        "e-mailed link",
        "/auth/v1/verify?token=no-existe&type=recovery",
        null,
        null,
      ],
      ["checkout", "/pagos/sandbox/ABCDEFGHIJKLMNOPQRSTUV", null, "text/html"],
      ["api", "/auth/v1/user", 401, "application/json"],
      ["missing update", "/updates/no-existe.tar.zst", 404, "application/json"],
    ];
    for (const [kind, path, status, type] of pages) {
      const answer = await fetch(`${server.url}${path}`, {
        headers: { apikey: PUBLISHABLE_KEY },
        redirect: "manual",
      });
      if (status) assert.equal(answer.status, status, kind);
      if (type)
        assert.match(
          answer.headers.get("content-type") ?? "",
          new RegExp(`^${type}`),
          kind,
        );
      const policy = directives(
        answer.headers.get("content-security-policy") ?? "",
      );
      // Scripts only from the server itself: no inline code, no eval, no other site.
      const scripts =
        policy.get("script-src") ?? policy.get("default-src") ?? [];
      assert.ok(scripts.length > 0, `${kind}: no script policy`);
      assert.ok(
        scripts.every((s) => s === "'self'" || s === "'none'"),
        `${kind}: scripts from ${scripts}`,
      );
      assert.deepEqual(policy.get("frame-ancestors"), ["'none'"], kind);
      const plugins = policy.get("object-src") ?? policy.get("default-src");
      assert.ok(
        plugins.every((s) => s === "'none'" || s === "'self'"),
        `${kind}: plugins from ${plugins}`,
      );
      assert.ok(
        ["'none'", "'self'"].includes(policy.get("base-uri")?.[0]),
        `${kind}: base-uri`,
      );
      assert.equal(
        answer.headers.get("x-content-type-options"),
        "nosniff",
        kind,
      );
      assert.ok(
        ["no-referrer", "strict-origin-when-cross-origin"].includes(
          answer.headers.get("referrer-policy"),
        ),
        `${kind}: referrer policy ${answer.headers.get("referrer-policy")}`,
      );
      assert.equal(answer.headers.get("x-frame-options"), "DENY", kind);
      // One value each: a second, looser copy would be ignored by some browsers and obeyed by others.
      for (const name of [
        "content-security-policy",
        "x-content-type-options",
        "referrer-policy",
      ]) {
        assert.ok(
          !answer.headers.get(name).includes(","),
          `${kind}: ${name} twice`,
        );
      }
      await answer.arrayBuffer();
    }
  });

  it("names the public address beside the server itself, and only as an origin", async () => {
    const answer = await fetch(`${server.url}/`);
    const policy = directives(answer.headers.get("content-security-policy"));
    assert.deepEqual(policy.get("connect-src"), ["'self'", server.url]);
    assert.ok(policy.get("img-src").includes(server.url));
    assert.ok(!policy.get("img-src").includes("*"));
  });
});

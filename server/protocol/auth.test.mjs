// Sign-in, token refresh, sign-out and recovery, driven with the official client.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { PUBLISHABLE_KEY, followLink, linkIn, signedIn, startServer } from "./harness.mjs";

// The server believes the forwarded sender of requests from 127.0.0.1, so each test can speak from
// clients of its own; requests without the header count as 127.0.0.1 itself.
let server;
before(async () => {
  server = await startServer({ extraArgs: ["--trusted-proxy", "127.0.0.1"] });
  server.addUser("ana@tienda.cl");
});
after(() => server.stop());

const post = (path, body, headers = {}, on = server) =>
  fetch(`${on.url}${path}`, {
    method: "POST",
    headers: { apikey: PUBLISHABLE_KEY, "Content-Type": "application/json", ...headers },
    body: JSON.stringify(body),
  });
const signIn = (email, password, from) =>
  post("/auth/v1/token?grant_type=password", { email, password }, { "X-Forwarded-For": from });
const refresh = (token, on = server) => post("/auth/v1/token?grant_type=refresh_token", { refresh_token: token }, {}, on);
const userWith = (session, on = server) =>
  fetch(`${on.url}/auth/v1/user`, { headers: { apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${session.access_token}` } });
const tooMany15 = "Demasiados intentos fallidos. Espera 15 minutos antes de volver a intentarlo.";

describe("password sign-in", () => {
  test("a good password opens a session the server accepts", async () => {
    const client = server.client();
    const { data, error } = await client.auth.signInWithPassword({ email: "ANA@tienda.cl", password: "contraseña-segura-1" });
    assert.equal(error, null);
    assert.equal(data.user.email, "ana@tienda.cl");
    assert.ok(data.session.expires_in > 0);
    const { data: user } = await client.auth.getUser();
    assert.equal(user.user.id, data.user.id);
    const { error: rpcError } = await client.rpc("my_business_access");
    assert.equal(rpcError, null);
  });

  test("a wrong password or an unknown address gets the same readable refusal", async () => {
    for (const email of ["ana@tienda.cl", "nadie@tienda.cl"]) {
      const { data, error } = await server.client().auth.signInWithPassword({ email, password: "otra-clave-123" });
      assert.equal(data.session, null);
      assert.equal(error.status, 400);
      assert.equal(error.code, "invalid_credentials");
      assert.equal(error.message, "Correo o contraseña incorrectos.");
    }
  });

  test("an unconfirmed account cannot sign in", async () => {
    server.cli(["user", "add", "--email", "sin-confirmar@tienda.cl", "--unconfirmed"], "contraseña-segura-1\n");
    const { error } = await server.client().auth.signInWithPassword({ email: "sin-confirmar@tienda.cl", password: "contraseña-segura-1" });
    assert.equal(error.code, "email_not_confirmed");
  });

  test("repeated failures for one address are refused for a while, with a clear message", async () => {
    server.addUser("lento@tienda.cl");
    let last;
    for (let i = 0; i < 11; i++) {
      last = await server.client().auth.signInWithPassword({ email: "lento@tienda.cl", password: "equivocada-000" });
    }
    assert.equal(last.error.status, 429);
    assert.match(last.error.message, /Demasiados intentos/);
    // Even the right password waits until the window passes.
    const { error } = await server.client().auth.signInWithPassword({ email: "lento@tienda.cl", password: "contraseña-segura-1" });
    assert.equal(error.status, 429);
  });
});

describe("failed sign-ins from other clients", () => {
  test("a stranger's flood from one client is cut short and leaves the owner on another untouched", async () => {
    server.addUser("duena@tienda.cl");
    const flood = Array.from({ length: 30 }, () => signIn("duena@tienda.cl", "adivinanza-000", "203.0.113.7"));
    // Answered while the flood is in flight, not after it.
    const owner = await signIn("duena@tienda.cl", "contraseña-segura-1", "198.51.100.2");
    assert.equal(owner.status, 200);
    const answers = await Promise.all(flood);
    // Ten guesses are checked; every other one is refused without looking at the password.
    assert.deepEqual(
      [answers.filter((a) => a.status === 400).length, answers.filter((a) => a.status === 429).length],
      [10, 20],
    );
    const refused = answers.find((a) => a.status === 429);
    const wait = Number(refused.headers.get("retry-after"));
    assert.ok(wait > 0 && wait <= 900, `Retry-After ${wait}`);
    assert.equal((await refused.json()).message, tooMany15);
    // The stranger's client stays refused even with the right password; the owner's never was.
    assert.equal((await signIn("duena@tienda.cl", "contraseña-segura-1", "203.0.113.7")).status, 429);
    assert.equal((await signIn("duena@tienda.cl", "contraseña-segura-1", "198.51.100.2")).status, 200);
  });

  test("a client failing on many addresses is stopped; an address failing everywhere only for a minute", async () => {
    for (let i = 0; i < 30; i++) {
      assert.equal((await signIn(`persona${i}@tienda.cl`, "adivinanza-000", "203.0.113.9")).status, 400);
    }
    const stopped = await signIn("otra-persona@tienda.cl", "adivinanza-000", "203.0.113.9");
    assert.equal(stopped.status, 429);
    assert.equal((await stopped.json()).message, tooMany15);

    server.addUser("comun@tienda.cl");
    await Promise.all(Array.from({ length: 20 }, (_, i) => signIn("comun@tienda.cl", "adivinanza-000", `192.0.2.${100 + i}`)));
    const owner = await signIn("comun@tienda.cl", "contraseña-segura-1", "198.51.100.9");
    assert.equal(owner.status, 429);
    const wait = Number(owner.headers.get("retry-after"));
    assert.ok(wait > 0 && wait <= 60, `Retry-After ${wait}`);
    assert.equal((await owner.json()).message, "Demasiados intentos fallidos. Espera un minuto antes de volver a intentarlo.");
  });
});

describe("refresh tokens", () => {
  test("two windows refreshing one session at the same moment both go on with it", async () => {
    const client = await signedIn(server, "ana@tienda.cl");
    const { data } = await client.auth.getSession();
    const answers = await Promise.all([1, 2].map(() => refresh(data.session.refresh_token)));
    assert.deepEqual(answers.map((a) => a.status), [200, 200]);
    for (const session of await Promise.all(answers.map((a) => a.json()))) {
      assert.equal((await userWith(session)).status, 200);
      const next = await refresh(session.refresh_token);
      assert.equal(next.status, 200);
      assert.equal((await userWith(await next.json())).status, 200);
    }
  });

  test("an unknown refresh token is refused", async () => {
    const res = await refresh("nope");
    assert.equal(res.status, 400);
    assert.equal((await res.json()).error_code, "refresh_token_not_found");
  });
});

describe("a refresh token reused after the reuse interval", () => {
  // One second instead of the usual ten, so the test need not wait long.
  let quick;
  before(async () => {
    quick = await startServer({ extraArgs: ["--refresh-reuse-seconds", "1"] });
    quick.addUser("ana@tienda.cl");
  });
  after(() => quick.stop());

  test("ends the whole session", async () => {
    const client = await signedIn(quick, "ana@tienda.cl");
    const { data: first } = await client.auth.getSession();
    const { data: refreshed, error } = await client.auth.refreshSession();
    assert.equal(error, null);
    assert.notEqual(refreshed.session.refresh_token, first.session.refresh_token);
    await new Promise((wake) => setTimeout(wake, 1500));

    const reuse = await refresh(first.session.refresh_token, quick);
    assert.equal(reuse.status, 400);
    assert.equal((await reuse.json()).error_code, "refresh_token_already_used");

    // The thief's copy and the rightful holder's newer token are both dead now.
    assert.equal((await refresh(refreshed.session.refresh_token, quick)).status, 400);
    const { error: rpcError } = await client.rpc("my_business_access");
    assert.equal(rpcError.code, "PGRST301");
  });
});

test("sign-out revokes the session on the server", async () => {
  const client = await signedIn(server, "ana@tienda.cl");
  const { data } = await client.auth.getSession();
  const token = data.session.access_token;
  assert.equal((await client.auth.signOut()).error, null);
  const res = await fetch(`${server.url}/auth/v1/user`, { headers: { apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${token}` } });
  assert.equal(res.status, 403);
  assert.equal((await res.json()).error_code, "session_not_found");
});

describe("password recovery", () => {
  test("the e-mailed link signs the person in once and lets them set a new password", async () => {
    server.addUser("berta@tienda.cl");
    const { error } = await server
      .client()
      .auth.resetPasswordForEmail("berta@tienda.cl", { redirectTo: "http://localhost:5173/restablecer-contrasena" });
    assert.equal(error, null);
    const message = server.mail().find((m) => m.to === "berta@tienda.cl");
    assert.ok(message, "recovery e-mail in the outbox");
    const link = linkIn(message.text);
    assert.ok(link.startsWith(server.url));

    // Opening the link (a mail scanner, a preview) shows a page and uses nothing up.
    for (let i = 0; i < 2; i++) {
      const page = await fetch(link, { redirect: "manual" });
      assert.equal(page.status, 200);
      assert.match(page.headers.get("content-security-policy"), /default-src 'none'/);
      const html = await page.text();
      assert.match(html, /<button type="submit">Continuar<\/button>/);
      assert.doesNotMatch(html, /<script/);
      // The desktop program's address carries the same one-time token, nothing more.
      const token = new URL(link).searchParams.get("token");
      assert.ok(html.includes(`href="tendalia:verify?token=${token}&amp;type=recovery">Abrir en Tendalia</a>`));
    }
    const follow = await followLink(link);
    assert.equal(follow.status, 303);
    const location = new URL(follow.headers.get("location"));
    assert.equal(location.origin + location.pathname, "http://localhost:5173/restablecer-contrasena");
    const fragment = new URLSearchParams(location.hash.slice(1));
    assert.equal(fragment.get("type"), "recovery");
    assert.equal(fragment.get("token_type"), "bearer");

    const client = server.client();
    const { error: sessionError } = await client.auth.setSession({
      access_token: fragment.get("access_token"),
      refresh_token: fragment.get("refresh_token"),
    });
    assert.equal(sessionError, null);
    assert.equal((await client.auth.updateUser({ password: "nueva-clave-larga-1" })).error, null);
    const same = await client.auth.updateUser({ password: "nueva-clave-larga-1" });
    assert.equal(same.error.code, "same_password");
    const weak = await client.auth.updateUser({ password: "corta" });
    assert.equal(weak.error.code, "weak_password");

    await signedIn(server, "berta@tienda.cl", "nueva-clave-larga-1");
    const old = await server.client().auth.signInWithPassword({ email: "berta@tienda.cl", password: "contraseña-segura-1" });
    assert.equal(old.error.code, "invalid_credentials");

    // A link works once: a later visit, or its button pressed again, returns with the error the
    // sign-in screen explains.
    const fields = new URLSearchParams(new URL(link).search);
    const pressedAgain = await fetch(`${server.url}/auth/v1/verify`, { method: "POST", body: fields, redirect: "manual" });
    for (const again of [await fetch(link, { redirect: "manual" }), pressedAgain]) {
      assert.equal(again.status, 303);
      const hash = new URLSearchParams(new URL(again.headers.get("location")).hash.slice(1));
      assert.equal(hash.get("error_code"), "otp_expired");
      assert.ok(hash.get("error_description"));
      assert.equal(hash.get("access_token"), null);
    }
  });

  test("unknown addresses get the same answer and no e-mail; requests are rate limited", async () => {
    const before = server.mail().length;
    const { error } = await server.client().auth.resetPasswordForEmail("fantasma@tienda.cl");
    assert.equal(error, null);
    assert.equal(server.mail().length, before);
    let last;
    for (let i = 0; i < 4; i++) last = await server.client().auth.resetPasswordForEmail("fantasma@tienda.cl");
    assert.equal(last.error.status, 429);
    // That client used up only its own share of the address.
    const recover = (email, from) => post("/auth/v1/recover", { email }, { "X-Forwarded-For": from });
    assert.equal((await recover("fantasma@tienda.cl", "198.51.100.30")).status, 200);
  });

  test("one client asking for many addresses is limited, and told when to try again", async () => {
    const recover = (email, from) => post("/auth/v1/recover", { email }, { "X-Forwarded-For": from });
    for (let i = 0; i < 10; i++) assert.equal((await recover(`fantasma${i}@tienda.cl`, "203.0.113.40")).status, 200);
    const refused = await recover("fantasma10@tienda.cl", "203.0.113.40");
    assert.equal(refused.status, 429);
    assert.equal((await refused.json()).error_code, "over_email_send_rate_limit");
    const wait = Number(refused.headers.get("retry-after"));
    assert.ok(wait > 0 && wait <= 3600, `Retry-After ${wait}`);
    assert.equal((await recover("fantasma10@tienda.cl", "203.0.113.41")).status, 200);
  });

  test("links return only to allowed origins; the desktop window's origin goes to this server", async () => {
    server.addUser("carla@tienda.cl");
    server.addUser("dora@tienda.cl");
    await server.client().auth.resetPasswordForEmail("carla@tienda.cl", { redirectTo: "https://malo.example/restablecer-contrasena" });
    await server.client().auth.resetPasswordForEmail("dora@tienda.cl", { redirectTo: "tendalia://app/restablecer-contrasena" });
    for (const to of ["carla@tienda.cl", "dora@tienda.cl"]) {
      const link = linkIn(server.mail().find((m) => m.to === to).text);
      const follow = await followLink(link);
      const location = new URL(follow.headers.get("location"));
      assert.equal(location.origin + location.pathname, `${server.url}/restablecer-contrasena`);
    }
  });
});

// Sign-in, token refresh, sign-out and recovery, driven with the official client.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { PUBLISHABLE_KEY, linkIn, signedIn, startServer } from "./harness.mjs";

let server;
before(async () => {
  server = await startServer();
  server.addUser("ana@tienda.cl");
});
after(() => server.stop());

const post = (path, body, headers = {}) =>
  fetch(`${server.url}${path}`, {
    method: "POST",
    headers: { apikey: PUBLISHABLE_KEY, "Content-Type": "application/json", ...headers },
    body: JSON.stringify(body),
  });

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

describe("refresh tokens", () => {
  test("refresh rotates the token; reusing an old one ends the whole session", async () => {
    const client = await signedIn(server, "ana@tienda.cl");
    const { data: first } = await client.auth.getSession();
    const { data: refreshed, error } = await client.auth.refreshSession();
    assert.equal(error, null);
    assert.notEqual(refreshed.session.refresh_token, first.session.refresh_token);

    const reuse = await post("/auth/v1/token?grant_type=refresh_token", { refresh_token: first.session.refresh_token });
    assert.equal(reuse.status, 400);
    assert.equal((await reuse.json()).error_code, "refresh_token_already_used");

    // The thief's copy and the rightful holder's newer token are both dead now.
    const next = await post("/auth/v1/token?grant_type=refresh_token", { refresh_token: refreshed.session.refresh_token });
    assert.equal(next.status, 400);
    const { error: rpcError } = await client.rpc("my_business_access");
    assert.equal(rpcError.code, "PGRST301");
  });

  test("an unknown refresh token is refused", async () => {
    const res = await post("/auth/v1/token?grant_type=refresh_token", { refresh_token: "nope" });
    assert.equal(res.status, 400);
    assert.equal((await res.json()).error_code, "refresh_token_not_found");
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

    const follow = await fetch(link, { redirect: "manual" });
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

    // A link works once; the second visit returns with the error the sign-in screen explains.
    const again = await fetch(link, { redirect: "manual" });
    const hash = new URLSearchParams(new URL(again.headers.get("location")).hash.slice(1));
    assert.equal(hash.get("error_code"), "otp_expired");
    assert.ok(hash.get("error_description"));
    assert.equal(hash.get("access_token"), null);
  });

  test("unknown addresses get the same answer and no e-mail; requests are rate limited", async () => {
    const before = server.mail().length;
    const { error } = await server.client().auth.resetPasswordForEmail("fantasma@tienda.cl");
    assert.equal(error, null);
    assert.equal(server.mail().length, before);
    let last;
    for (let i = 0; i < 4; i++) last = await server.client().auth.resetPasswordForEmail("fantasma@tienda.cl");
    assert.equal(last.error.status, 429);
  });

  test("links return only to allowed origins; the desktop window's origin goes to this server", async () => {
    server.addUser("carla@tienda.cl");
    server.addUser("dora@tienda.cl");
    await server.client().auth.resetPasswordForEmail("carla@tienda.cl", { redirectTo: "https://malo.example/restablecer-contrasena" });
    await server.client().auth.resetPasswordForEmail("dora@tienda.cl", { redirectTo: "tendalia://app/restablecer-contrasena" });
    for (const to of ["carla@tienda.cl", "dora@tienda.cl"]) {
      const link = linkIn(server.mail().find((m) => m.to === to).text);
      const follow = await fetch(link, { redirect: "manual" });
      const location = new URL(follow.headers.get("location"));
      assert.equal(location.origin + location.pathname, `${server.url}/restablecer-contrasena`);
    }
  });
});

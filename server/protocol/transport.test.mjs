// The transport over raw sockets: clients that trickle or idle hold no worker, and the framing
// the official client and common tools use (keep-alive, pipelining, chunked bodies, Expect) works.
import assert from "node:assert/strict";
import { connect } from "node:net";
import { after, before, describe, it } from "node:test";
import { PUBLISHABLE_KEY, startServer } from "./harness.mjs";

const WORKERS = 2;

function open(url) {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = connect(Number(port), hostname, () => resolve(socket));
    socket.once("error", reject);
  });
}

// Everything the server sends on `socket` until it closes it or `until` matches the text so far.
function received(socket, until = () => false, limitMs = 10000) {
  return new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(
      () =>
        reject(new Error(`no complete answer within ${limitMs} ms:\n${text}`)),
      limitMs,
    );
    const done = () => {
      clearTimeout(timer);
      resolve(text);
    };
    socket.on("data", (chunk) => {
      text += chunk.toString("latin1");
      if (until(text)) done();
    });
    socket.once("close", done);
  });
}

// Answers follow one another directly, so a status line need not start a line.
const statusLines = (text) => text.match(/HTTP\/1\.1 \d{3}(?= )/g) ?? [];

describe("transport", () => {
  let server;
  const held = [];
  before(async () => {
    server = await startServer({ extraArgs: ["--threads", String(WORKERS)] });
  });
  after(async () => {
    for (const socket of held) socket.destroy();
    await server.stop();
  });

  it("answers other clients while more trickling and idle connections are open than there are workers", async () => {
    const host = new URL(server.url).host;
    // Idle kept-alive connections: one request answered, then nothing.
    for (let i = 0; i < WORKERS * 3; i++) {
      const socket = await open(server.url);
      held.push(socket);
      const answer = received(socket, (text) =>
        /\r\n\r\n[\s\S]*\}$/.test(text),
      );
      socket.write(
        `GET /auth/v1/user HTTP/1.1\r\nHost: ${host}\r\napikey: ${PUBLISHABLE_KEY}\r\n\r\n`,
      );
      assert.match(await answer, /^HTTP\/1\.1 401/);
    }
    // Trickling connections: a head that keeps arriving a byte at a time and never ends.
    const tricklers = [];
    for (let i = 0; i < WORKERS * 3; i++) {
      const socket = await open(server.url);
      held.push(socket);
      socket.write(`GET /auth/v1/user HTTP/1.1\r\nHost: ${host}\r\n`);
      tricklers.push(setInterval(() => socket.write("X"), 300));
    }
    try {
      await new Promise((wake) => setTimeout(wake, 500));
      // A whole-thread-per-connection server stays stuck on the tricklers for as long as they
      // trickle; the bounds are only generous liveness limits.
      for (let round = 0; round < 3; round++) {
        const started = Date.now();
        const answer = await fetch(`${server.url}/auth/v1/user`, {
          headers: { apikey: PUBLISHABLE_KEY },
          signal: AbortSignal.timeout(4000),
        });
        assert.equal(answer.status, 401);
        assert.ok(Date.now() - started < 4000);
      }
      const client = server.client();
      const { error } = await client.auth.signInWithPassword({
        email: "nadie@tienda.cl",
        password: "no-es-esta-1",
      });
      assert.equal(error?.status, 400);
    } finally {
      for (const timer of tricklers) clearInterval(timer);
    }
  });

  it("answers pipelined, chunked and Expect: 100-continue requests once each", async () => {
    const host = new URL(server.url).host;
    const head = (method, path, extra = "") =>
      `${method} ${path} HTTP/1.1\r\nHost: ${host}\r\napikey: ${PUBLISHABLE_KEY}\r\n${extra}`;

    // Two requests in one write, the second ending the connection.
    let socket = await open(server.url);
    let answer = received(socket);
    socket.write(
      head("GET", "/auth/v1/user", "\r\n") +
        head("GET", "/rest/v1/nada", "Connection: close\r\n\r\n"),
    );
    assert.deepEqual(statusLines(await answer), [
      "HTTP/1.1 401",
      "HTTP/1.1 404",
    ]);

    // A chunked body split across writes is read whole: the sign-in sees the JSON it carried.
    socket = await open(server.url);
    answer = received(socket);
    const body = JSON.stringify({
      email: "nadie@tienda.cl",
      password: "no-es-esta-1",
    });
    socket.write(
      head(
        "POST",
        "/auth/v1/token?grant_type=password",
        "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
      ) + `${(10).toString(16)}\r\n${body.slice(0, 10)}\r\n`,
    );
    await new Promise((wake) => setTimeout(wake, 200));
    socket.write(
      `${(body.length - 10).toString(16)};ext=1\r\n${body.slice(10)}\r\n0\r\n\r\n`,
    );
    const chunked = await answer;
    assert.deepEqual(statusLines(chunked), ["HTTP/1.1 400"]);
    assert.match(chunked, /invalid_credentials/);

    // The interim answer comes before the body is sent, and only once.
    socket = await open(server.url);
    answer = received(socket, (text) => text.includes("100 Continue"));
    socket.write(
      head(
        "POST",
        "/auth/v1/token?grant_type=password",
        `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n`,
      ),
    );
    assert.match(await answer, /^HTTP\/1\.1 100 Continue\r\n\r\n$/);
    answer = received(socket);
    socket.write(body);
    const final = await answer;
    assert.deepEqual(statusLines(final), ["HTTP/1.1 400"]);
    assert.match(final, /invalid_credentials/);
  });

  it("refuses framing it cannot trust and bodies over the limit, with the protocol's error shape", async () => {
    const host = new URL(server.url).host;
    const cases = [
      // Two lengths that disagree (request smuggling).
      [
        `POST /auth/v1/logout HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`,
        "400",
      ],
      [
        `POST /auth/v1/logout HTTP/1.1\r\nHost: ${host}\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd`,
        "400",
      ],
      [
        `GET / HTTP/1.1\r\nHost: ${host}\r\nX-Big: ${"a".repeat(70000)}\r\n\r\n`,
        "431",
      ],
    ];
    for (const [request, status] of cases) {
      const socket = await open(server.url);
      const answer = received(socket);
      socket.write(request);
      assert.deepEqual(
        statusLines(await answer),
        [`HTTP/1.1 ${status}`],
        request.slice(0, 80),
      );
    }

    // Declared too large: answered at once without waiting for (or reading) the body.
    const socket = await open(server.url);
    const answer = received(socket);
    socket.write(
      `POST /rest/v1/rpc/my_business_access HTTP/1.1\r\nHost: ${host}\r\napikey: ${PUBLISHABLE_KEY}\r\n` +
        `Origin: http://tienda.test\r\nContent-Type: application/json\r\nContent-Length: ${64 << 20}\r\n\r\n{`,
    );
    const tooLarge = await answer;
    assert.deepEqual(statusLines(tooLarge), ["HTTP/1.1 413"]);
    assert.match(tooLarge, /PGRST413/);
    assert.match(
      tooLarge,
      /Access-Control-Allow-Origin: http:\/\/tienda\.test/,
    );
  });
});

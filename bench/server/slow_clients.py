#!/usr/bin/env python3
"""Hostile and lazy clients for the slow-client bench: TRICKLE sockets that send a request head one
byte a second and never finish it, and IDLE sockets that make one request and then keep the
connection open doing nothing. When the server ends one (a deadline), it is opened again at once,
so the count stays constant for the whole run, as an attacker would keep it.

Usage: slow_clients.py HOST PORT TRICKLE IDLE SECONDS
Prints, at the end, how many connections of each kind the server ended during the run."""
import asyncio
import sys

host, port, trickle, idle, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
ended = {"trickle": 0, "idle": 0}


async def trickler():
    head = f"GET /auth/v1/user HTTP/1.1\r\nHost: {host}\r\nX-Padding: ".encode()
    while True:
        try:
            reader, writer = await asyncio.open_connection(host, port)
            for i in range(1 << 30):
                writer.write(head[i : i + 1] if i < len(head) else b"a")
                await writer.drain()
                try:
                    # Waiting a second for the server paces the bytes; any answer (408) or close ends it.
                    await asyncio.wait_for(reader.read(1), 1.0)
                    break
                except asyncio.TimeoutError:
                    pass
            writer.close()
        except OSError:
            await asyncio.sleep(0.2)
        ended["trickle"] += 1


async def idler():
    request = f"GET /auth/v1/user HTTP/1.1\r\nHost: {host}\r\n\r\n".encode()
    while True:
        try:
            reader, writer = await asyncio.open_connection(host, port)
            writer.write(request)
            await writer.drain()
            await reader.read(65536)  # the answer
            while await reader.read(65536):  # then nothing until the server closes
                pass
            writer.close()
        except OSError:
            await asyncio.sleep(0.2)
        ended["idle"] += 1


async def main():
    tasks = [asyncio.create_task(trickler()) for _ in range(trickle)]
    tasks += [asyncio.create_task(idler()) for _ in range(idle)]
    await asyncio.sleep(seconds)
    print(f"connections ended by the server: trickling {ended['trickle']}, idle {ended['idle']}", flush=True)
    for task in tasks:
        task.cancel()


asyncio.run(main())

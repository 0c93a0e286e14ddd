#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that delays every read by a fixed time, in both directions.

Usage: delay_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS [KB_PER_S [line]]
       (prints "ready" once it listens)

Each piece read from one side is written to the other DELAY_MS after it was read; pieces keep
their order and later ones are not held up by earlier ones' waits, so the link behaves like a
line of that one-way delay (a round trip costs twice DELAY_MS) with loopback's bandwidth, or,
with KB_PER_S, with that bandwidth each way (a slow line: each side is read no faster). With
"line", KB_PER_S is the bandwidth of one line that all connections share, each way, as an office
link is: parallel connections then split it instead of multiplying it.
"""
import asyncio
import sys


async def pipe(reader, writer, delay, rate, line):
    """line: None, or a one-element list with the time the shared line is free again."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.create_task(send())
    try:
        while True:
            # A slow line reads a tenth of a second's worth at a time; a shared one small pieces,
            # so that the connections on it take turns.
            if line is not None:
                size = 64 * 1024
            else:
                size = max(rate // 10, 1) if rate else 256 * 1024
            data = await reader.read(size)
            if line is not None and data:
                # The piece goes out when the line is free and arrives once wholly sent.
                line[0] = max(loop.time(), line[0]) + len(data) / rate
                queue.put_nowait((line[0] + delay, data))
                await asyncio.sleep(line[0] - loop.time())
                continue
            queue.put_nowait((loop.time() + delay, data))
            if not data:
                break
            if rate:
                await asyncio.sleep(len(data) / rate)
        await sender
    except (ConnectionError, asyncio.CancelledError):
        sender.cancel()
    finally:
        writer.close()


async def main():
    listen_port, target_port, delay = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]) / 1000
    rate = int(sys.argv[4]) * 1024 if len(sys.argv) > 4 else 0
    shared = len(sys.argv) > 5 and sys.argv[5] == "line" and rate > 0
    # When the line is free again, for each way.
    upstream, downstream = ([0.0], [0.0]) if shared else (None, None)

    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, delay, rate, upstream),
                             pipe(server_reader, client_writer, delay, rate, downstream),
                             return_exceptions=True)

    server = await asyncio.start_server(relay, "127.0.0.1", listen_port)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass

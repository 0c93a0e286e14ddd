#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that counts the bytes the server sends and can break connections.

Usage: cut_relay.py LISTEN_PORT TARGET_PORT STATS_FILE [--cut BYTES]... [--hold BYTES]
       (prints "ready PORT" once it listens; LISTEN_PORT 0 takes a free one)

Every byte relayed from the server to a client, over all connections, counts. When the count
reaches a --cut mark, the connection that carries it is closed at once (both sides, after
exactly the bytes up to the mark): a network that broke. When it reaches the --hold mark, the
relay stops passing the server's bytes on (the connection stays open) and writes "held" into
STATS_FILE + ".held". STATS_FILE always holds the count so far.
"""
import asyncio
import sys


class Counter:
    def __init__(self, stats, cuts, hold):
        self.total = 0
        self.stats = stats
        self.cuts = sorted(cuts)
        self.hold = hold
        self.held = False

    def save(self):
        with open(self.stats, "w") as f:
            f.write("%d\n" % self.total)

    def room(self):
        """Bytes that may pass before the next mark (None: no mark ahead)."""
        marks = [m for m in self.cuts if m > self.total]
        if self.hold is not None and self.hold > self.total:
            marks.append(self.hold)
        return min(marks) - self.total if marks else None


async def to_client(reader, writer, counter, peer):
    try:
        while True:
            data = await reader.read(256 * 1024)
            if not data:
                break
            room = counter.room()
            cut = room is not None and len(data) >= room
            if cut:
                data = data[:room]
            writer.write(data)
            await writer.drain()
            counter.total += len(data)
            counter.save()
            if cut and counter.total in counter.cuts:
                counter.cuts.remove(counter.total)
                break
            if cut and counter.total == counter.hold and not counter.held:
                counter.held = True
                with open(counter.stats + ".held", "w") as f:
                    f.write("held\n")
                await asyncio.Event().wait()  # until the relay ends
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        writer.transport.abort()
        peer.transport.abort()


async def to_server(reader, writer):
    try:
        while True:
            data = await reader.read(64 * 1024)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass


async def main():
    listen_port, target_port, stats = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    cuts, hold = [], None
    args = sys.argv[4:]
    while args:
        option, value = args[0], int(args[1])
        args = args[2:]
        if option == "--cut":
            cuts.append(value)
        elif option == "--hold":
            hold = value
    counter = Counter(stats, cuts, hold)
    counter.save()

    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        upstream = asyncio.create_task(to_server(client_reader, server_writer))
        await to_client(server_reader, client_writer, counter, server_writer)
        upstream.cancel()

    server = await asyncio.start_server(relay, "127.0.0.1", listen_port)
    print("ready %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass

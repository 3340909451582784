# A WebSocket server that nobody here wrote (python3-websockets), for the client's tests:
#   /flood?count=N&size=S  sends N text messages of S bytes as fast as the connection takes them,
#                          then closes normally (1000)
#   /drop                  drops the connection without a close frame
#   /reserved              sends a frame with a reserved bit set
#   /echo                  echoes; offers the subprotocols "chat.v2" and "chat.v1"
#   /timed                 echoes and notes when each message arrives; "reset" forgets the
#                          times so far, "stats" answers the quantiles of the gaps between
#                          arrivals (one round trip each when the client sends one at a time)
# Prints its port on the first line, then serves until its standard input closes.
import asyncio
import json
import logging
import sys
import time
import urllib.parse

import websockets


async def handler(ws, path):
    url = urllib.parse.urlparse(path)
    query = urllib.parse.parse_qs(url.query)
    if url.path == "/flood":
        count = int(query["count"][0])
        size = int(query["size"][0])
        for i in range(count):
            await ws.send(chr(ord("a") + i % 26) * size)
        await ws.close(1000, "flooded")
    elif url.path == "/drop":
        await ws.send("going")
        ws.transport.abort()
    elif url.path == "/reserved":
        ws.transport.write(bytes([0xC1, 0x02]) + b"hi")
        await ws.wait_closed()
    elif url.path == "/timed":
        arrivals = []
        async for message in ws:
            if message == "reset":
                arrivals.clear()
                await ws.send(message)
            elif message == "stats":
                gaps = sorted(b - a for a, b in zip(arrivals, arrivals[1:]))
                at = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))] / 1e6
                await ws.send(json.dumps({"p50_ms": at(0.5), "p99_ms": at(0.99),
                                          "gaps": len(gaps)}))
            else:
                arrivals.append(time.perf_counter_ns())
                await ws.send(message)
    else:
        async for message in ws:
            await ws.send(message)


async def main():
    # The client's abrupt closes are what the tests make; their tracebacks are noise.
    logging.getLogger("websockets").setLevel(logging.CRITICAL)
    server = await websockets.serve(handler, "127.0.0.1", 0, subprotocols=["chat.v2", "chat.v1"],
                                    max_size=None, compression=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())

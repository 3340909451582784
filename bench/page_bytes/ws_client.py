# The peer of the WebSocket send benchmark: the same bytes, the same warm-up and timed sends to
# the same server, each timed until the server's answer; prints one JSON line as the program's
# side does.
import asyncio
import json
import sys
import time

import websockets

FRAME_BYTES = 16 << 20
WARM, TIMED = 2, 8


async def main(url):
    data = bytes(((i * 131 + (i >> 9)) & 255) for i in range(FRAME_BYTES))
    ms = []
    async with websockets.connect(url, max_size=None, compression=None) as connection:
        for i in range(WARM + TIMED):
            t0 = time.perf_counter()
            await connection.send(data)
            if int(await connection.recv()) != len(data):
                raise SystemExit("the server got another length")
            if i >= WARM:
                ms.append((time.perf_counter() - t0) * 1000)
    print(json.dumps({"bench": "ws", "side": "peer", "ms": ms}), flush=True)


asyncio.run(main(sys.argv[1]))

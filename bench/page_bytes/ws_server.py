# The server of the WebSocket send benchmark: on 127.0.0.1, a port of its own choosing (printed
# as the first line), answering each message with its length as text. No compression, so that
# every side sends the bytes as they are.
import asyncio
import sys

import websockets


async def answer(connection):
    async for message in connection:
        await connection.send(str(len(message)))


async def main():
    async with websockets.serve(answer, "127.0.0.1", 0, max_size=None, compression=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(port, flush=True)
        await asyncio.Future()


asyncio.run(main())

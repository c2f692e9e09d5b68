#!/usr/bin/env python3
"""Asks the plugin's command server whether the player is there, as the web
app does, and prints the answer:  tools/ws-probe.py ADDRESS [PORT]

A plain WebSocket handshake and one text message over loopback, with the
standard library only, so a Linux program can probe the server inside the
Windows DLL. Exits 1 when there is no answer within the deadline."""
import base64
import os
import socket
import struct
import sys

DEADLINE_SECONDS = 10


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("connection closed")
        data += chunk
    return data


def send_frame(sock, opcode, payload):
    # Client frames are masked; payloads here stay below 126 bytes.
    mask = os.urandom(4)
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    sock.sendall(bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + masked)


def read_frame(sock):
    first, second = read_exactly(sock, 2)
    length = second & 0x7F
    if length == 126:
        (length,) = struct.unpack("!H", read_exactly(sock, 2))
    elif length == 127:
        (length,) = struct.unpack("!Q", read_exactly(sock, 8))
    return first & 0x0F, read_exactly(sock, length)


def probe(address, port):
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as sock:
        sock.settimeout(DEADLINE_SECONDS)
        sock.connect((address, port))
        key = base64.b64encode(os.urandom(16)).decode()
        host = f"[{address}]" if family == socket.AF_INET6 else address
        sock.sendall(
            (
                f"GET / HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n"
            ).encode()
        )
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = sock.recv(1024)
            if not chunk:
                raise ConnectionError("connection closed during the handshake")
            answer += chunk
        status = answer.split(b"\r\n", 1)[0].decode(errors="replace")
        if not status.startswith("HTTP/1.1 101"):
            raise ConnectionError(f"handshake refused: {status}")
        send_frame(sock, 0x1, b"zevra_player available")
        opcode, payload = read_frame(sock)
        send_frame(sock, 0x8, struct.pack("!H", 1000))
        if opcode != 0x1:
            raise ConnectionError(f"expected a text message, got opcode {opcode}")
        return payload.decode(errors="replace")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 20425
    try:
        print(probe(sys.argv[1], port))
    except (OSError, ValueError) as error:
        print(f"ws-probe: {sys.argv[1]} port {port}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: MIT
"""A small VNC (RFB 3.8) client for tests: VNC password authentication, raw framebuffer updates,
key and pointer events, and the screen saved as PNG."""

import socket
import struct
import zlib

# DES as in FIPS 46-3; VNC authentication encrypts its challenge with it.
_IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14, 6,
       64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
       61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]
_FP = [40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31, 38, 6, 46, 14, 54, 22, 62, 30,
       37, 5, 45, 13, 53, 21, 61, 29, 36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
       34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9, 49, 17, 57, 25]
_E = [32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
      16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1]
_P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
      2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]
_PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27,
        19, 11, 3, 60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
        14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4]
_PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
        41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]
_SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]
_S = [
    [14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13],
    [15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9],
    [10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12],
    [7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14],
    [2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3],
    [12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13],
    [4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12],
    [13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11],
]


def _permute(value, table, width):
    result = 0
    for position in table:
        result = (result << 1) | ((value >> (width - position)) & 1)
    return result


def des_encrypt(key, block):
    """One 8-byte block encrypted with an 8-byte DES key."""
    cd = _permute(int.from_bytes(key, "big"), _PC1, 64)
    c, d = cd >> 28, cd & 0xFFFFFFF
    subkeys = []
    for shift in _SHIFTS:
        c = ((c << shift) | (c >> (28 - shift))) & 0xFFFFFFF
        d = ((d << shift) | (d >> (28 - shift))) & 0xFFFFFFF
        subkeys.append(_permute((c << 28) | d, _PC2, 56))
    lr = _permute(int.from_bytes(block, "big"), _IP, 64)
    left, right = lr >> 32, lr & 0xFFFFFFFF
    for subkey in subkeys:
        mixed = _permute(right, _E, 32) ^ subkey
        substituted = 0
        for box in range(8):
            six = (mixed >> (42 - 6 * box)) & 0x3F
            row, column = ((six >> 4) & 2) | (six & 1), (six >> 1) & 0xF
            substituted = (substituted << 4) | _S[box][row * 16 + column]
        left, right = right, left ^ _permute(substituted, _P, 32)
    return _permute((right << 32) | left, _FP, 64).to_bytes(8, "big")


def vnc_response(password, challenge):
    """VNC authentication: the challenge encrypted with the password, each key byte bit-reversed."""
    key = bytes(int(f"{byte:08b}"[::-1], 2) for byte in password.encode("latin-1")[:8].ljust(8, b"\0"))
    return des_encrypt(key, challenge[:8]) + des_encrypt(key, challenge[8:])


class AuthenticationFailed(Exception):
    pass


class RfbClient:
    """A connection to a VNC server whose screen is kept as 32-bit pixels (B, G, R, unused)."""

    def __init__(self, host, port, password, timeout=30):
        self.socket = socket.create_connection((host, port), timeout=timeout)
        try:
            self._handshake(password)
        except BaseException:
            self.socket.close()
            raise

    def close(self):
        self.socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.socket.recv(count - len(data))
            if not chunk:
                raise ConnectionError("the VNC server closed the connection")
            data += chunk
        return data

    def _handshake(self, password):
        version = self._read(12)
        if not version.startswith(b"RFB 003."):
            raise ConnectionError(f"not a VNC server: {version!r}")
        self.socket.sendall(b"RFB 003.008\n")
        count = self._read(1)[0]
        if count == 0:
            raise ConnectionError(self._read(struct.unpack(">I", self._read(4))[0]).decode(errors="replace"))
        types = self._read(count)
        if 2 not in types:
            raise ConnectionError(f"the server offers no VNC authentication: {list(types)}")
        self.socket.sendall(b"\x02")
        self.socket.sendall(vnc_response(password, self._read(16)))
        if struct.unpack(">I", self._read(4))[0] != 0:
            length = struct.unpack(">I", self._read(4))[0]
            raise AuthenticationFailed(self._read(length).decode(errors="replace"))

        self.socket.sendall(b"\x01")  # Share the desktop.
        self.width, self.height = struct.unpack(">HH", self._read(4))
        self._read(16)
        self.name = self._read(struct.unpack(">I", self._read(4))[0]).decode(errors="replace")
        # 32 bits per pixel, depth 24, little-endian, true colour, red at bit 16.
        pixel_format = struct.pack(">BBBBHHHBBB3x", 32, 24, 0, 1, 255, 255, 255, 16, 8, 0)
        self.socket.sendall(b"\x00\0\0\0" + pixel_format)
        self.socket.sendall(struct.pack(">BxHi", 2, 1, 0))  # Raw encoding only.
        self.pixels = bytearray(self.width * self.height * 4)

    def update(self, incremental=False):
        """Asks for the screen (or what changed on it) and waits for the server's answer."""
        self.socket.sendall(struct.pack(">BBHHHH", 3, int(incremental), 0, 0, self.width, self.height))
        while True:
            kind = self._read(1)[0]
            if kind == 0:
                self._read(1)
                for _ in range(struct.unpack(">H", self._read(2))[0]):
                    x, y, width, height, encoding = struct.unpack(">HHHHi", self._read(12))
                    if encoding != 0:
                        raise ConnectionError(f"unexpected encoding {encoding}")
                    data = self._read(width * height * 4)
                    for row in range(height):
                        start = ((y + row) * self.width + x) * 4
                        self.pixels[start:start + width * 4] = data[row * width * 4:(row + 1) * width * 4]
                return
            if kind == 1:  # Colour map entries: not used with true colour.
                self._read(3)
                self._read(struct.unpack(">H", self._read(2))[0] * 6)
            elif kind == 2:  # Bell.
                pass
            elif kind == 3:  # Cut text.
                self._read(3)
                self._read(struct.unpack(">I", self._read(4))[0])
            else:
                raise ConnectionError(f"unexpected server message {kind}")

    def pixel(self, x, y):
        start = (y * self.width + x) * 4
        blue, green, red = self.pixels[start:start + 3]
        return red, green, blue

    def key(self, keysym, down=None):
        for press in [True, False] if down is None else [down]:
            self.socket.sendall(struct.pack(">BBxxI", 4, int(press), keysym))

    def type(self, text):
        for character in text:
            self.key(ord(character))  # Latin-1 characters are their own keysyms.

    def move(self, x, y, buttons=0):
        self.socket.sendall(struct.pack(">BBHH", 5, buttons, x, y))

    def click(self, x, y):
        for buttons in (0, 1, 0):
            self.move(x, y, buttons)

    def save_png(self, path):
        rows = b"".join(b"\0" + bytes(self.pixels[(y * self.width + x) * 4 + channel]
                                      for x in range(self.width) for channel in (2, 1, 0))
                        for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        with open(path, "wb") as png:
            png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                      + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


KEY_TAB = 0xFF09
# What X gives for Tab with Shift held, and so what a viewer sends.
KEY_LEFT_TAB = 0xFE20
KEY_RETURN = 0xFF0D
KEY_SHIFT = 0xFFE1
KEY_CONTROL = 0xFFE3
KEY_SPACE = 0x0020

#!/usr/bin/env python3
"""Hand-made starting inputs for the fuzz targets, written as files named by
their SHA-1 (as libFuzzer names its own) into OUTDIR/<target>/. They are folded
into the committed corpus with -merge=1, which keeps those that reach something
new. Each input is three steering bytes (tests/fuzz/FuzzInput.h) and a stream.

    tests/fuzz/seeds/make_seeds.py OUTDIR
"""
import hashlib
import os
import sys

ONE_READ, BYTE_READS, SPLIT = 15, 0, 3


def hdr(length, version=3, reserved=0):
    return bytes([version, reserved, (length >> 8) & 0xFF, length & 0xFF])


def packet(ptype, body=b"", length=None):
    data = bytes([ptype]) + body
    return hdr(4 + len(data) if length is None else length) + data


def grant(b0, b1=0, b2=0, b3=0):
    return packet(2, bytes([b0, b1, b2, b3]))


def result(channel, status):
    return packet(4, bytes([channel, status]))


def seed(reads, flags, *parts, seed_byte=0):
    return bytes([reads, seed_byte, flags]) + b"".join(parts)


def framing_and_client():
    out = []
    # Every length from 0 to 8 and around the 8192-byte buffer, with the bytes
    # behind it, so each side of every bound is seen.
    for length in list(range(0, 9)) + list(range(8190, 8195)):
        body = bytes((i * 7) & 0xFF for i in range(max(0, length - 4)))
        for reads in (ONE_READ, SPLIT):
            out.append(seed(reads, 0, hdr(length) + body, result(255, 2)))
    # Every message type, whole and one byte short, and the 255 edges.
    for ptype in range(0, 8):
        for body in (b"", bytes([5]), bytes([5, 0]), bytes([5, 0, 0, 0]), bytes([255, 0, 0, 0]),
                     bytes([255, 1, 0, 0]), bytes([0] * 128), bytes([5]) + bytes(range(200))):
            out.append(seed(ONE_READ, 0, packet(ptype, body)))
    # Bad version and reserved bytes, alone and before good packets.
    for version, reserved in ((0, 0), (2, 0), (4, 0), (3, 1), (3, 255), (255, 255)):
        out.append(seed(ONE_READ, 0, hdr(9, version, reserved) + bytes(5), grant(5), result(5, 0)))
    # The dialogue's own shapes, in one read, byte by byte and split.
    for reads in (ONE_READ, BYTE_READS, SPLIT, 7):
        for flags in (0, 1):
            out.append(seed(reads, flags, grant(5), result(5, 0)))
            out.append(seed(reads, flags, grant(255), grant(255, 1), result(255, 0)))
            out.append(seed(reads, flags, grant(5), grant(7), result(7, 1), result(5, 2)))
            out.append(seed(reads, flags, result(255, 2), grant(5)))
            out.append(seed(reads, flags, grant(5), result(9, 0), result(5, 255)))
    # The requests a client sends, for the peer and the readers.
    name = b"rescue.hvp"
    start = packet(1, name + bytes(128 - len(name)))
    long_name = packet(1, bytes([0x41] * 128))
    data = [packet(5, bytes([5]) + bytes((i + k) & 0xFF for i in range(n)))
            for k, n in enumerate((1024, 1024, 1017, 0, 1))]
    end, reboot = packet(3, bytes([5])), packet(6)
    out.append(seed(ONE_READ, 0, start, *data, end, reboot))
    out.append(seed(SPLIT, 2, start, *data, end, reboot))
    out.append(seed(ONE_READ, 2, long_name, data[0], end))
    out.append(seed(ONE_READ, 1, bytes([0x41]) * 60 + b"\\dir/x" + bytes(100)))
    # A path in a double-byte code page: a lead byte, then a trailing byte equal
    # to the backslash; and a lead byte with nothing after it.
    out.append(seed(ONE_READ, 1, b"C:\\\x83\\dir\\\x95\\name\x81"))
    return out


def framing(seeds):
    # The framing target picks its check from the high half of the first byte
    # (0: the framer); every seed goes to the builders (10), the write cursor
    # (12) and the slice source (14) as well.
    return seeds + [bytes([s[0] | check << 4]) + s[1:] for check in (10, 12, 14) for s in seeds]


def main():
    outdir = sys.argv[1]
    seeds = framing_and_client()
    for target in ("client_receive", "framing", "peer_session"):
        os.makedirs(os.path.join(outdir, target), exist_ok=True)
        for s in framing(seeds) if target == "framing" else seeds:
            path = os.path.join(outdir, target, hashlib.sha1(s).hexdigest())
            with open(path, "wb") as f:
                f.write(s)
    print(f"{len(seeds)} seeds per target, four times as many for framing, in {outdir}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes COUNT netmail messages (1.msg .. COUNT.msg) from 2:5020/1 to
DESTS nodes of net 5020 (2:5020/100 upwards, every tenth one to a point),
Pvt, Local and KillSent,
into DIR: the 190-byte stored header, INTL, TOPT, MSGID and a short body.
"""
import os
import struct
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_netmail.py DIR COUNT DESTS")
    out, count, dests = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    body = b"".join(b"Line %d of a benchmark netmail message.\r" % i for i in range(8))
    for n in range(1, count + 1):
        d = n % dests
        node = 100 + d
        point = 7 if d % 10 == 0 else 0
        kl = b"\x01INTL 2:5020/%d 2:5020/1\r" % node
        if point:
            kl += b"\x01TOPT %d\r" % point
        kl += b"\x01MSGID: 2:5020/1 %08x\r" % n
        header = struct.pack(
            "<36s36s72s20sHHHHHH8sHHH",
            b"Sysop", b"Node %d" % node, b"Benchmark %d" % n,
            b"16 Dec 26  08:00:00", 0, node, 1, 0, 5020, 5020,
            struct.pack("<HHHH", 2, 2, point, 0), 0, 0x0181, 0)
        with open(os.path.join(out, "%d.msg" % n), "wb") as f:
            f.write(header + kl + body + b"\0")


if __name__ == "__main__":
    main()

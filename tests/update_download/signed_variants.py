#!/usr/bin/env python3
"""Makes the installers the Windows download tests fetch, from the unsigned stand-in:

  signed-<size>.exe     padded to <size> bytes, then signed by the test publisher
  other-authority.exe   signed by a publisher of an unrelated authority
  unsigned.exe          no signature at all
  code-byte.exe         signed, then one byte of its code changed
  signature-bit.exe     signed, then one bit of the RSA signature value flipped
  truncated.exe         signed, then cut off in the middle of its signature
  digest-rewritten.exe  signed, then a code byte changed and the program digest inside the
                        signature rewritten to match (the signed attributes then no longer do)
  spliced.exe           the certificate table moved in front of the sections with other code
                        after the signature inside it: the same program hash and signed data,
                        while the loader maps the table's bytes as code
  trailing.exe          signed, then eight bytes after the certificate table
  two-entries.exe       signed, then a second copy of the signature in the same table
  misaligned.exe        signed, then four bytes before the table, which moves with them

Usage: signed_variants.py <unsigned exe> <out folder> <sign-program> <publisher folder>
       <other publisher folder> <size>...
"""
import hashlib
import os
import struct
import subprocess
import sys


def pe_layout(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    entry = directories + 8 * 4
    table, size = struct.unpack_from("<II", data, entry)
    return optional + 64, entry, table, size


def authenticode_hash(data):
    checksum, entry, table, size = pe_layout(data)
    end = table if size else len(data)
    hashed = data[:checksum] + data[checksum + 4:entry] + data[entry + 8:end]
    if size:
        hashed += data[table + size:]
    return hashlib.sha256(hashed).digest()


def code_offset(data):
    """The file offset of the first byte of the first section's raw data."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0]
    return struct.unpack_from("<I", data, sections + 20)[0]


def der_length(data, at):
    first = data[at]
    if first < 0x80:
        return first, at + 1
    count = first & 0x7F
    return int.from_bytes(data[at + 1:at + 1 + count], "big"), at + 1 + count


def sign(program, unsigned, signed, publisher):
    subprocess.run([program, unsigned, signed, os.path.join(publisher, "signer.pem"),
                    os.path.join(publisher, "signer.key")], check=True)


def main():
    source, out, program, publisher, other, *sizes = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    with open(source, "rb") as f:
        plain = f.read()

    def path(name):
        return os.path.join(out, name)

    def write(name, data):
        with open(path(name), "wb") as f:
            f.write(data)

    for size in sizes:
        # The loader ignores bytes after the image; the signature covers them.
        write(f"unsigned-{size}.exe", plain + b"x" * max(0, int(size) - len(plain)))
        sign(program, path(f"unsigned-{size}.exe"), path(f"signed-{size}.exe"), publisher)
        os.remove(path(f"unsigned-{size}.exe"))
    write("unsigned.exe", plain)
    sign(program, path("unsigned.exe"), path("other-authority.exe"), other)
    sign(program, path("unsigned.exe"), path("signed.exe"), publisher)
    with open(path("signed.exe"), "rb") as f:
        signed = bytearray(f.read())

    code = code_offset(signed)
    changed = bytearray(signed)
    changed[code] ^= 0xFF
    write("code-byte.exe", changed)

    _, _, table, size = pe_layout(signed)
    write("truncated.exe", signed[:table + size // 2])

    # The program digest is the only 32-byte run equal to the signed program's hash.
    digest = authenticode_hash(bytes(signed))
    at = signed.find(digest, table)
    assert at > 0 and signed.find(digest, at + 1) < 0
    rewritten = bytearray(changed)
    rewritten[at:at + 32] = authenticode_hash(bytes(changed))
    write("digest-rewritten.exe", rewritten)

    # The RSA signature value is the last OCTET STRING of 256 bytes in the signature.
    marker = b"\x04\x82\x01\x00"
    value = signed.rfind(marker, table) + len(marker)
    assert value > len(marker)
    flipped = bytearray(signed)
    flipped[value + 100] ^= 0x01
    write("signature-bit.exe", flipped)

    def with_table(data, at, size):
        data = bytearray(data)
        struct.pack_into("<II", data, entry, at, size)
        return data

    _, entry, _, _ = pe_layout(signed)
    certificate = bytes(signed[table:table + size])
    headers_end = struct.unpack_from("<I", signed, entry - 8 * 4 - 112 + 60)[0]
    attack = b"\xcc" * 0x200
    spliced = with_table(signed[:headers_end] + certificate + attack + signed[headers_end:table],
                         headers_end, size + len(attack))
    assert authenticode_hash(bytes(spliced)) == authenticode_hash(bytes(signed))
    write("spliced.exe", spliced)
    write("trailing.exe", signed + b"\0" * 8)
    two = with_table(signed + certificate, table, 2 * size)
    assert authenticode_hash(bytes(two)) == authenticode_hash(bytes(signed))
    write("two-entries.exe", two)
    write("misaligned.exe", with_table(signed[:table] + b"\0" * 4 + certificate, table + 4, size))

    os.remove(path("signed.exe"))
    sign(program, path("unsigned.exe"), path("signed.exe"), publisher)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Sets the library identifier in a type library made by widl to the one its IDL file gives.

widl 8.0 writes the last byte of the library's GUID wrong (always 0x0D) into the type library,
so the type library would register under an identifier that nothing else knows. The library
GUID is stored once, in the type library's GUID table; the other GUIDs come out right.

    fix_typelib_libid.py FILE.idl FILE.tlb
"""
import re
import sys
import uuid


def library_guid(idl_text):
    m = re.search(r"uuid\(([0-9A-Fa-f-]{36})\)[^\[\]]*\]\s*library\s", idl_text)
    if not m:
        sys.exit("fix_typelib_libid: no library uuid in the IDL file")
    return uuid.UUID(m.group(1))


def main():
    idl, tlb = sys.argv[1], sys.argv[2]
    want = library_guid(open(idl, encoding="utf-8").read()).bytes_le
    data = bytearray(open(tlb, "rb").read())
    at = data.find(want[:15])
    if at < 0:
        sys.exit("fix_typelib_libid: the library GUID is not in " + tlb)
    if data.find(want[:15], at + 1) >= 0:
        sys.exit("fix_typelib_libid: the library GUID is in " + tlb + " more than once")
    data[at + 15] = want[15]
    open(tlb, "wb").write(bytes(data))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs widl and passes on everything it says but one known, harmless notice.

The type library imports the OLE automation library (importlib("stdole2.tlb")) while the IDL
imports oaidl.idl for the interface header, so widl meets IDispatch and the automation
library's own identifier twice and warns "duplicate uuid" for each; both definitions are the
same interface. Any other line, and widl's exit status, are kept.
"""
import subprocess
import sys

KNOWN = {
    "warning: duplicate uuid {00020400-0000-0000-c000-000000000046}",  # IDispatch
    "warning: duplicate uuid {00020430-0000-0000-c000-000000000046}",  # the stdole2 library
}

result = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
for line in result.stdout.splitlines():
    if line.strip() not in KNOWN:
        print(line, file=sys.stderr)
sys.exit(result.returncode)

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes an XMP look preset for the camera-profile tests, compressing its big tables with
# Python's zlib and encoding them with an independent base-85 encoder (little-endian groups).
# Usage: look_preset.py OUT < preset.json, where the description holds
#   "attrs": {name: value}      crs:name="value" attributes
#   "lists": {name: [items]}    <crs:name><rdf:Seq><rdf:li>item</rdf:li>…</rdf:Seq></crs:name>
#   "tables": {id: hex}         a raw table blob, written as crs:Table_<id>
#   "wrap": n                   a line break after every n digits (0: none)
#   "trailingDigit": true       one extra digit after the last group
#   "prefix": "p"               the prefix bound to the develop-settings namespace ("crs")
import json
import sys
import zlib

ALPHABET = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?`'|()[]{}@%$#"


def base85(data):
    out = []
    for i in range(0, len(data), 4):
        chunk = data[i:i + 4]
        value = int.from_bytes(chunk.ljust(4, b"\0"), "little")
        digits = []
        for _ in range(5):
            digits.append(ALPHABET[value % 85])
            value //= 85
        # A short last chunk of k bytes needs only k + 1 digits.
        out.extend(digits[:len(chunk) + 1] if len(chunk) < 4 else digits)
    return "".join(out)


def table_text(blob, wrap, trailing):
    payload = len(blob).to_bytes(4, "little") + zlib.compress(blob)
    if trailing:
        # Whole groups, so that the extra digit is a single leftover one (zlib ignores what
        # follows its stream).
        payload += b"\0" * (-len(payload) % 4)
    text = base85(payload)
    if trailing:
        text += "7"
    if wrap:
        text = "\n".join(text[i:i + wrap] for i in range(0, len(text), wrap))
    return text


def main():
    described = json.load(sys.stdin)
    prefix = described.get("prefix", "crs")
    attrs = dict(described.get("attrs", {}))
    for table_id, blob in described.get("tables", {}).items():
        attrs["Table_" + table_id] = table_text(bytes.fromhex(blob), described.get("wrap", 0),
                                                described.get("trailingDigit", False))
    lines = ['<x:xmpmeta xmlns:x="adobe:ns:meta/">',
             ' <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">',
             '  <rdf:Description rdf:about=""',
             '   xmlns:%s="http://ns.adobe.com/camera-raw-settings/1.0/"' % prefix]
    for name, value in attrs.items():
        lines.append('   %s:%s="%s"' % (prefix, name, value))
    lines[-1] += ">"
    for name, items in described.get("lists", {}).items():
        lines.append("   <%s:%s><rdf:Seq>" % (prefix, name))
        lines.extend("    <rdf:li>%s</rdf:li>" % item for item in items)
        lines.append("   </rdf:Seq></%s:%s>" % (prefix, name))
    lines += ["  </rdf:Description>", " </rdf:RDF>", "</x:xmpmeta>", ""]
    with open(sys.argv[1], "w", newline="") as f:
        f.write("\n".join(lines))


main()

#!/usr/bin/env python3
"""Prints what a Windows program's file says about itself, one fact a line, read with the standard
library only: its version resource (fixed and string versions), its application manifest, the
sizes of its icons, its sections, its debug link and the build id of its CodeView record.

    tests/release/pe_facts.py PROGRAM.exe

Lines: "machine <x86|x86-64>", "section <name>", "version <key> <value>" (with "fixed-file" and
"fixed-product" for the numeric versions), "icon <width>", "debuglink <file name> <crc32 hex>",
"buildid <guid hex> <age>", then "manifest" followed by the manifest's text to the end."""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        machine, sections, _, symbols, count, optional_size = struct.unpack_from("<HHIIIH", data, pe + 4)
        self.machine = {0x14C: "x86", 0x8664: "x86-64"}.get(machine, hex(machine))
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(16)]
        strings = symbols + 18 * count  # long section names live in the COFF string table
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            name = name.rstrip(b"\0").decode("ascii")
            if name.startswith("/") and symbols:
                at = strings + int(name[1:])
                name = data[at:data.index(b"\0", at)].decode("ascii")
            self.sections.append((name, rva, max(vsize, raw_size), raw, raw_size))

    def at(self, rva):
        for _, start, size, raw, _ in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address outside the sections")

    def section(self, wanted):
        for name, _, _, raw, raw_size in self.sections:
            if name == wanted:
                return self.data[raw:raw + raw_size]
        return None

    def resources(self):
        """{type: {name: bytes}} with the first language of each."""
        rva, size = self.directories[2]
        if not size:
            return {}
        base = self.at(rva)

        def entries(offset):
            named, ids = struct.unpack_from("<HH", self.data, base + offset + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
                yield name, target

        result = {}
        for kind, kind_dir in entries(0):
            for name, name_dir in entries(kind_dir & 0x7FFFFFFF):
                for _, leaf in entries(name_dir & 0x7FFFFFFF):
                    data_rva, data_size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.at(data_rva)
                    result.setdefault(kind, {})[name] = self.data[start:start + data_size]
                    break
        return result

    def build_id(self):
        rva, size = self.directories[6]
        for i in range(size // 28 if size else 0):
            kind, data_size, data_rva = struct.unpack_from("<12xIIIxxxx", self.data, self.at(rva) + 28 * i)
            record = self.data[self.at(data_rva):self.at(data_rva) + data_size]
            if kind == 2 and record[:4] == b"RSDS":
                return record[4:20].hex(), struct.unpack_from("<I", record, 20)[0]
        return None


def version_block(data, offset):
    """One node of a version resource: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    at = offset + 6
    key_end = at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at:key_end].decode("utf-16-le")
    at = (key_end + 2 + 3) & ~3
    if kind == 1:
        value = data[at:at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        at += 2 * value_length
    else:
        value = data[at:at + value_length]
        at += value_length
    at = (at + 3) & ~3
    children = []
    while at < end:
        child = version_block(data, at)
        children.append(child)
        at = (child[3] + 3) & ~3
    return key, value, children, end


def version_facts(data):
    key, fixed, children, _ = version_block(data, 0)
    facts = []
    if len(fixed) >= 52:
        fm, fl, pm, pl = struct.unpack_from("<IIII", fixed, 8)
        facts.append(("fixed-file", f"{fm >> 16}.{fm & 0xFFFF}.{fl >> 16}.{fl & 0xFFFF}"))
        facts.append(("fixed-product", f"{pm >> 16}.{pm & 0xFFFF}.{pl >> 16}.{pl & 0xFFFF}"))
    for child_key, _, tables, _ in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, strings, _ in tables:
            for name, value, _, _ in strings:
                facts.append((name, value))
    return facts


def main(path):
    with open(path, "rb") as f:
        pe = Pe(f.read())
    print("machine", pe.machine)
    for section in pe.sections:
        print("section", section[0])
    try:
        resources = pe.resources()
    except (ValueError, struct.error):  # a symbols file keeps the section headers, not their contents
        resources = {}
    for _, data in resources.get(RT_VERSION, {}).items():
        for name, value in version_facts(data):
            print("version", name, value)
    for _, group in resources.get(RT_GROUP_ICON, {}).items():
        count = struct.unpack_from("<H", group, 4)[0]
        for i in range(count):
            print("icon", group[6 + 14 * i] or 256)
    link = pe.section(".gnu_debuglink")
    if link:
        name = link[:link.index(b"\0")].decode("ascii")
        crc_at = (len(name) + 1 + 3) & ~3
        print("debuglink", name, "%08x" % struct.unpack_from("<I", link, crc_at)[0])
    try:
        build_id = pe.build_id()
    except (ValueError, struct.error):
        build_id = None
    if build_id:
        print("buildid", *build_id)
    manifest = resources.get(RT_MANIFEST, {}).get(1)
    if manifest:
        print("manifest")
        print(manifest.decode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1])

#!/usr/bin/env python3
"""The Windows programs' resources, read with the MinGW objdump: each has a
version resource with the project's version; the editor also an icon and a
manifest (DPI awareness, common controls 6 for its message boxes). And no
program holds a path of the machine that built it.

    check_resources.py OBJDUMP VERSION SOURCE_DIR BUILD_DIR PROGRAM.exe...
"""
import os
import re
import struct
import subprocess
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resource_types(objdump, program):
    """The type IDs of the resource directory's first level."""
    text = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
    table = text.split("The .rsrc Resource Directory section:")
    if len(table) < 2:
        return set()
    # The type level is indented by three spaces after the offset column.
    return {int(m, 16) for m in re.findall(r"^[0-9a-f]{3}   Entry: ID: (0x[0-9a-f]+)", table[1], re.MULTILINE)}


def resource_bytes(objdump, program):
    text = subprocess.run([objdump, "-s", "-j", ".rsrc", program], capture_output=True, text=True,
                          check=True).stdout
    data = bytearray()
    for line in text.splitlines():
        match = re.match(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if match:
            data += bytes.fromhex(match.group(1).replace(" ", ""))
    return bytes(data)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    objdump, version, source_dir, build_dir = sys.argv[1:5]
    major, minor, patch = (int(part) for part in version.split("."))
    problems = []
    for program in sys.argv[5:]:
        name = os.path.basename(program)
        types = resource_types(objdump, program)
        data = resource_bytes(objdump, program)
        if RT_VERSION not in types:
            problems.append(f"{name} has no version resource")
        # VS_FIXEDFILEINFO: the signature, the structure's version, then the
        # file version as two 32-bit halves.
        fixed = struct.pack("<IIII", 0xFEEF04BD, 0x00010000, (major << 16) | minor, patch << 16)
        if fixed not in data:
            problems.append(f"{name}'s version resource does not hold {version}")
        for text in ("ProductName", "Quillmoor", version, "the Quillmoor developers"):
            if text.encode("utf-16-le") not in data:
                problems.append(f"{name}'s version resource lacks \"{text}\"")
        if name == "editor.exe":
            if RT_GROUP_ICON not in types or RT_ICON not in types:
                problems.append("editor.exe has no icon")
            if RT_MANIFEST not in types:
                problems.append("editor.exe has no manifest")
            for text in (b'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', b"<dpiAware",
                         b"true/pm", b"PerMonitorV2"):
                if re.sub(rb"\s+", b" ", text) not in re.sub(rb"\s+", b" ", data):
                    problems.append(f"editor.exe's manifest lacks {text.decode()}")
        with open(program, "rb") as file:
            whole = file.read()
        for folder in (source_dir, build_dir):
            if folder.encode() in whole:
                problems.append(f"{name} holds the build machine's path {folder}")
    if problems:
        sys.exit("check_resources: " + "\ncheck_resources: ".join(problems))
    print("check_resources: the programs' resources are in place")


if __name__ == "__main__":
    main()

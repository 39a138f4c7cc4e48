#!/usr/bin/env python3
"""Generates the OPOS numbers of the Python module from vornik/OposConstants.h.

    gen_constants.py HEADER TABLE_INC STUB_IN STUB_OUT

Reads the named enums and the `inline constexpr int` constants of the header
(the dispatch ids, in nested namespaces, are not for applications and are left
out) and writes:

  TABLE_INC  C++ rows {"Group", "NAME", vornik::opos::NAME} the native module
             compiles, so every value comes from the header through the compiler;
  STUB_OUT   the type stub STUB_IN with its @ENUMS@ line replaced by the enum
             classes, so an editor completes the same names.

An enum Python knows by another name is renamed here (StatusCode is the
StatusUpdate enum: the codes of the status-update event).
"""
import re
import sys

RENAMED = {"StatusCode": "StatusUpdate"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def parse(text):
    """(enums, constants): enums as [(name, [member...])], constants as [name...]."""
    text = strip_comments(text)
    enums, constants = [], []
    depth = 0  # namespace depth: 1 is vornik::opos itself
    pos = 0
    token = re.compile(r"namespace\s+[\w:]+\s*\{|enum\s+(\w+)\s*:\s*int\s*\{([^}]*)\}|enum\s*:\s*int\s*\{[^}]*\}|"
                       r"inline\s+constexpr\s+int\s+(\w+)\s*=|\}")
    while True:
        m = token.search(text, pos)
        if not m:
            break
        pos = m.end()
        s = m.group(0)
        if s.startswith("namespace"):
            depth += 1
        elif s == "}":
            depth -= 1
        elif m.group(1) and depth == 1:
            members = [part.split("=")[0].strip() for part in m.group(2).split(",")]
            enums.append((m.group(1), [name for name in members if name]))
        elif m.group(3) and depth == 1:
            constants.append(m.group(3))
    return enums, constants


def main():
    header, table_inc, stub_in, stub_out = sys.argv[1:5]
    with open(header, encoding="utf-8") as f:
        enums, constants = parse(f.read())
    if not enums:
        sys.exit(f"{header}: no enums found")
    rows = []
    for group, members in enums:
        for name in members:
            rows.append(f'{{"{RENAMED.get(group, group)}", "{name}", vornik::opos::{name}}},')
    for name in constants:
        rows.append(f'{{"", "{name}", vornik::opos::{name}}},')
    with open(table_inc, "w", encoding="utf-8") as f:
        f.write("// Generated from vornik/OposConstants.h by gen_constants.py; do not edit.\n")
        f.write("\n".join(rows) + "\n")

    lines = []
    for group, members in enums:
        lines.append(f"class {RENAMED.get(group, group)}(enum.IntEnum):")
        lines += [f"    {name}: int" for name in members]
        lines.append("")
    for group, members in enums:
        lines += [f"{name}: {RENAMED.get(group, group)}" for name in members]
    lines += [f"{name}: int" for name in constants]
    with open(stub_in, encoding="utf-8") as f:
        stub = f.read()
    if "@ENUMS@" not in stub:
        sys.exit(f"{stub_in}: no @ENUMS@ line")
    with open(stub_out, "w", encoding="utf-8") as f:
        f.write(stub.replace("@ENUMS@", "\n".join(lines)))


if __name__ == "__main__":
    main()

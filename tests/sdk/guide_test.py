#!/usr/bin/env python3
"""Runs the commands of docs/writing-a-script.md and compares what they print
with what the page shows under them.

    tests/sdk/guide_test.py GUIDE CHECKOUT SCRATCH [--write PAGE]

Every ```console block of the page is run, in order, in one shell: each line
starting with "$ " is a command (one that ends in <<'EOF' takes the lines up to
EOF with it), and the lines under it up to the next command are what it must
print, standard output and standard error together. The page's folder
/tmp/walk is SCRATCH here, and its checkout /tmp/walk/ulvo is CHECKOUT (so the
SDK is built in CHECKOUT's build folders, again only where its sources changed).

Only what must differ from one run to another may: the folder (SCRATCH and
CHECKOUT are written back as the page's), times ("0.01 sec"), the addresses
nm prints, Wine's line ends, the order in which a build's jobs end (ninja's
"[2/3]" lines of one build are compared in any order), and the line that says
tinyxml2's source is being fetched (on the first run only). A line "..." in the page stands for any number
of lines, and the page says where it uses one. Every other line must be printed
exactly as shown, or the test fails with the difference.

With --write, PAGE is written: the guide with what each command that printed
otherwise printed under it, except where the guide shows "..." (for writing
the page after a change, never in the test).

The page builds the Windows DLL too: without the MinGW-w64 compiler and Wine
the test is skipped (status 77), saying so.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys

WALK = "/tmp/walk"
SKIPPED = 77
# Lines a run may print beyond the page's: only on the first run of a checkout.
FIRST_RUN_ONLY = re.compile(r"^fetching Debian's tinyxml2 source into ")


def commands_of(guide):
    """The page's commands in order, each (line number, command, shown lines)."""
    commands = []
    in_console = False
    lines = open(guide, encoding="utf-8").read().split("\n")
    number = 0
    while number < len(lines):
        line = lines[number]
        number += 1
        if not in_console:
            in_console = line.strip() == "```console"
            continue
        if line.strip() == "```":
            in_console = False
            continue
        if line.startswith("$ "):
            command = [line[2:]]
            start = number
            if re.search(r"<<'EOF'$", line):
                while number < len(lines) and lines[number] != "EOF":
                    command.append(lines[number])
                    number += 1
                command.append("EOF")
                number += 1
            commands.append((start, "\n".join(command), [], number))
        elif commands:
            commands[-1][2].append(line)
        else:
            raise SystemExit("%s:%d: output before any command" % (guide, number))
    return commands


def normalised(text):
    text = text.replace("\r\n", "\n")
    text = re.sub(r"\b\d+\.\d+ sec\b", "N sec", text)
    text = re.sub(r"^[0-9a-f]{8,16} T ", "ADDRESS T ", text, flags=re.M)
    return text


def in_any_order(lines):
    """Ninja's lines of one build, in the order they came: jobs run side by side
    end in any order, so each build's lines are compared as a set, numbers aside."""
    result, run = [], []
    for line in lines + [None]:
        if line is not None and re.match(r"^\[\d+/\d+\] ", line):
            run.append(re.sub(r"^\[\d+/", "[N/", line))
            continue
        result.extend(sorted(run))
        run = []
        if line is not None:
            result.append(line)
    return result


def trimmed(lines):
    while lines and lines[-1] == "":
        lines = lines[:-1]
    return lines


def matches(shown, printed):
    """Whether the printed lines are the shown ones, "..." standing for any lines."""
    pattern = "".join(r"(?:[^\n]*\n)*?" if line == "..." else re.escape(line) + r"\n" for line in shown)
    return re.fullmatch(pattern, "".join(line + "\n" for line in printed)) is not None


def write_page(guide, page, commands, raw):
    lines = open(guide, encoding="utf-8").read().split("\n")
    # From the last command up, so that the line numbers still hold.
    for index in sorted(raw, reverse=True):
        _, _, shown, output_start = commands[index]
        if "..." in shown:
            continue
        new = trimmed(raw[index].split("\n"))
        lines[output_start:output_start + len(shown)] = new
    open(page, "w", encoding="utf-8").write("\n".join(lines))


def main():
    if len(sys.argv) not in (4, 6) or (len(sys.argv) == 6 and sys.argv[4] != "--write"):
        raise SystemExit(__doc__)
    guide, checkout, scratch = sys.argv[1:4]
    page = sys.argv[5] if len(sys.argv) == 6 else None
    checkout = os.path.realpath(checkout)
    missing = [tool for tool in ("i686-w64-mingw32-g++-posix", "wine") if not shutil.which(tool)]
    if missing:
        print("the guide builds the Windows DLL and runs it under Wine: no %s (./run.sh setup installs them)"
              % " or ".join(missing))
        return SKIPPED

    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    scratch = os.path.realpath(scratch)

    commands = commands_of(guide)
    script = ["exec 2>&1", "cd " + scratch]
    for index, (_, command, _, _) in enumerate(commands):
        script.append("printf '\\036%d\\n' " + str(index))
        script.append(command.replace(WALK + "/ulvo", checkout).replace(WALK, scratch))
    # The page's settings are its own: none of the caller's.
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith(("ULVO_", "WINE", "CMAKE_", "CTEST_", "PKG_CONFIG", "MAKEFLAGS"))}
    environment["LC_ALL"] = "C.UTF-8"
    run = subprocess.run(["bash", "--noprofile", "--norc"], input="\n".join(script) + "\n", text=True,
                         stdout=subprocess.PIPE, env=environment, errors="replace", timeout=1800)
    printed, raw = {}, {}
    for chunk in run.stdout.split("\036")[1:]:
        index, _, text = chunk.partition("\n")
        text = text.replace(scratch, WALK).replace(checkout, WALK + "/ulvo")
        raw[int(index)] = text.replace("\r\n", "\n")
        printed[int(index)] = normalised(text)

    differences = []
    for index, (number, command, shown, _) in enumerate(commands):
        actual = trimmed([line for line in printed.get(index, "").split("\n") if not FIRST_RUN_ONLY.match(line)])
        expected = trimmed(normalised("\n".join(shown)).split("\n") if shown else [])
        actual, expected = in_any_order(actual), in_any_order(expected)
        if matches(expected, actual):
            continue
        differences.append(index)
        print("%s:%d: $ %s" % (guide, number, command.split("\n")[0]))
        print("  printed otherwise than shown:")
        for line in difflib.unified_diff(expected, actual, "shown", "printed", lineterm="", n=2):
            print("    " + line)
    if page:
        write_page(guide, page, commands, {index: raw.get(index, "") for index in differences})
    if differences:
        print("%d of %d commands printed otherwise than the guide shows" % (len(differences), len(commands)))
        return 1
    print("all %d commands of the guide printed what it shows" % len(commands))
    return 0


if __name__ == "__main__":
    sys.exit(main())

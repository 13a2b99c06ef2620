#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes pelloran-cli's manual page and its bash completion from the program's own
--help texts, so that the three never disagree:

    make-cli-docs.py PROGRAM VERSION OUT_DIR   # -> OUT_DIR/pelloran-cli.1.gz, OUT_DIR/pelloran-cli

Reads the help of the program and of each of its commands (the layout CLI11 prints:
"Options:", "Positionals:", "Subcommands:" sections of two-space indented rows, a
description that does not fit moved to the next line)."""

import gzip
import os
import re
import subprocess
import sys

NAME = "pelloran-cli"
# An option's value that names a file: completed with file names.
FILE_VALUES = {"FILE", "IMAGE"}


def help_text(program, *command):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    return subprocess.run([program, *command, "--help"], check=True, capture_output=True, text=True,
                          env=env).stdout


def parse(text):
    """The description, the usage line, the rows of each section, and the exit-code table."""
    lines = text.splitlines()
    usage = next(i for i, line in enumerate(lines) if line.startswith("Usage: "))
    result = {"description": " ".join(lines[:usage]).strip(), "usage": lines[usage][len("Usage: "):],
              "sections": {}, "footer": []}
    section = None
    for line in lines[usage + 1:]:
        if re.match(r"^[A-Z][A-Za-z ]*:$", line) and line[:-1] in ("Options", "Positionals", "Subcommands"):
            section = result["sections"].setdefault(line[:-1], [])
        elif line.startswith("  ") and section is not None:
            if line.startswith("      ") and section and not section[-1][1]:
                section[-1] = (section[-1][0], line.strip())  # the description on a line of its own
            else:
                head, _, description = (re.split(r"(\s{2,})", line.strip(), maxsplit=1) + ["", ""])[:3]
                section.append((head, description.strip()))
        elif line.strip():
            section = None
            result["footer"].append(line)
        elif section is None and result["footer"]:
            result["footer"].append("")
    return result


def option(head):
    """("--log FILE Excludes: --quiet") -> names, value name (or None), and whether it is required."""
    head = re.sub(r"\s+(Excludes|Needs):.*$", "", head)
    required = head.endswith(" REQUIRED")
    head = head.removesuffix(" REQUIRED")
    names, _, value = head.partition(" ")
    return names.split(","), value or None, required


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def manual(program, version):
    top = parse(help_text(program))
    commands = [row[0] for row in top["sections"]["Subcommands"]]
    out = [f'.TH {NAME.upper()} 1 "" "Pelloran {version}" "User Commands"', ".SH NAME",
           f"{roff(NAME)} \\- {roff(top['description'])}", ".SH SYNOPSIS", f".B {roff(NAME)}",
           roff(top["usage"].removeprefix(NAME).strip()), ".SH OPTIONS"]

    def rows(section):
        for head, description in section:
            out.extend([".TP", f".B {roff(head)}", roff(description)])

    rows(top["sections"]["Options"])
    out.append(".SH COMMANDS")
    footer = []
    for command in commands:
        sub = parse(help_text(program, command))
        out.extend([f".SS {roff(command)}", roff(sub["description"]), ".PP", f".B {roff(sub['usage'])}"])
        for section in ("Positionals", "Options"):
            if section in sub["sections"]:
                out.extend([".PP", f"{section}:", ".RS"])
                rows(sub["sections"][section])
                out.append(".RE")
        footer = sub["footer"]
    out.append(".SH EXIT STATUS")
    for line in footer:
        match = re.match(r"^\s+(\d+)\s\s(.*)$", line)
        if match:
            out.extend([".TP", f".B {match.group(1)}", roff(match.group(2))])
    out.extend([".SH NOTES"] + [roff(line) for line in footer if line and not re.match(r"^\s+\d+\s", line)
                                and line != "Exit codes:"])
    out.extend([".SH SEE ALSO", "\\fBpelloran\\fR(1), /usr/share/doc/pelloran/README.txt"])
    return "\n".join(out) + "\n"


def completion(program):
    top = parse(help_text(program))
    commands = [row[0] for row in top["sections"]["Subcommands"]]

    def options(section):
        words, valued, files = [], [], []
        for head, _ in section:
            names, value, _ = option(head)
            words += [n for n in names if n.startswith("--")]
            if value:
                valued += names
                if value in FILE_VALUES:
                    files += names
        return words, valued, files

    global_words, global_valued, global_files = options(top["sections"]["Options"])
    # After the command, the program's own options still apply, but not its --help and --version.
    following = [w for w in global_words if w not in ("--help", "--version")]
    cases = []
    for command in commands:
        sub = parse(help_text(program, command))
        words, valued, files = options(sub["sections"].get("Options", []))
        positional = "Positionals" in sub["sections"]
        words = list(dict.fromkeys(words + following))
        cases.append(f'        {command}) words="{" ".join(words)}"; valued="{" ".join(valued)}"; '
                     f'files="{" ".join(files)}"; positional={int(positional)} ;;')

    return f"""# bash completion for {NAME}                           -*- shell-script -*-
# SPDX-License-Identifier: GPL-3.0-or-later
# Written by scripts/make-cli-docs.py from the program's --help texts.

_pelloran_cli()
{{
    local cur="${{COMP_WORDS[COMP_CWORD]}}" prev="${{COMP_WORDS[COMP_CWORD-1]}}"
    local command="" words="{" ".join(global_words)}" valued="{" ".join(global_valued)}" files="{" ".join(global_files)}" positional=0
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case " {" ".join(commands)} " in *" ${{COMP_WORDS[i]}} "*) command="${{COMP_WORDS[i]}}"; break ;; esac
    done
    case "$command" in
{chr(10).join(cases)}
    esac
    valued="$valued {" ".join(global_valued)}"
    files="$files {" ".join(global_files)}"

    # The value of an option: a file name, or nothing to offer.
    if [[ " $valued " == *" $prev "* ]]; then
        [[ " $files " == *" $prev "* ]] && COMPREPLY=($(compgen -f -- "$cur"))
        return 0
    fi
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
    elif [[ -z "$command" ]]; then
        COMPREPLY=($(compgen -W "{" ".join(commands)}" -- "$cur"))
    elif ((positional)); then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}}
complete -o filenames -F _pelloran_cli {NAME}
"""


def main():
    program, version, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    page = manual(program, version).encode()
    # mtime 0 and no file name inside: the same bytes on every build.
    with open(os.path.join(out_dir, f"{NAME}.1.gz"), "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as packed:
            packed.write(page)
    with open(os.path.join(out_dir, NAME), "w") as f:
        f.write(completion(program))


if __name__ == "__main__":
    main()

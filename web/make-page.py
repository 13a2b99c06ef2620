#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Assembles the web page from web/page and the program's own resources.

The palette, the translations, the artwork and the typeface are read from where
the window program keeps them, so the page cannot drift from the window:

    make-page.py --core-dir DIR --site OUT_DIR [--single-file OUT.html] [--latin-only]

--core-dir holds the WebAssembly core: pelloran-core.js with pelloran-core.wasm
beside it for the served site, and pelloran-core-single.js (the wasm inside) for
the single file. --latin-only leaves the Chinese glyphs and translations out; it
exists for the size figure only.
"""
import argparse
import base64
import json
import re
import shutil
import sys
from pathlib import Path

WEB = Path(__file__).resolve().parent
ROOT = WEB.parent
PAGE = WEB / "page"
RESOURCES = ROOT / "resources"
# The works of others inside the page, each with its Debian copyright file: their
# notices travel with every copy of the page, the single file too.
NOTICES = [
    ("libsodium, compiled into the page's WebAssembly (Debian source package libsodium)",
     Path("/usr/share/doc/libsodium23/copyright")),
    ("Noto Sans CJK SC Light, the typeface, embedded as a subset (Debian package fonts-noto-cjk)",
     RESOURCES / "NotoSansCJKsc-Light.copyright"),
]


def palette():
    """presentation/palette.txt, the program's palette: name to 0xRRGGBB."""
    found = {}
    for line in (ROOT / "presentation" / "palette.txt").read_text(encoding="utf-8").splitlines():
        match = re.match(r"([a-z-]+)\s+([0-9A-Fa-f]{6})\b", line)
        if match:
            found[match.group(1)] = int(match.group(2), 16)
    for needed in ("accent", "accent-dim", "accent-hover", "background", "logo-amber"):
        if needed not in found:
            sys.exit(f"make-page.py: no {needed} in presentation/palette.txt")
    return found


def css_hex(rgb):
    return "#%06x" % rgb


def theme_css(colours):
    lines = [f"  --{name}: {css_hex(value)};" for name, value in sorted(colours.items()) if name != "logo-amber"]
    return "/* Written by web/make-page.py from presentation/palette.txt. */\n:root {\n" + "\n".join(lines) + "\n}\n"


def read_lng(path):
    """Entries of a translation table in the framework's format: "key" = "value"."""
    entries = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        match = re.fullmatch(r'\s*"((?:[^"\\]|\\.)*)"\s*=\s*"((?:[^"\\]|\\.)*)"\s*', line)
        if match:
            entries[match.group(1)] = match.group(2)
    return entries


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(Pelloran VERSION ([0-9.]+)", text)
    if not match:
        sys.exit("make-page.py: no version in CMakeLists.txt")
    return match.group(1)


def strings_js(latin_only):
    chinese = {}
    if not latin_only:
        # The window's texts first; the page's own texts may not redefine them.
        chinese = read_lng(RESOURCES / "SimplifiedChinese.lng")
        for key, value in read_lng(PAGE / "SimplifiedChinese.lng").items():
            if key in chinese:
                sys.exit(f"make-page.py: '{key}' is already in resources/SimplifiedChinese.lng")
            chinese[key] = value
    data = {"version": project_version(), "zh": chinese}
    return ("// Written by web/make-page.py from the translation tables and CMakeLists.txt.\n"
            "var PELLORAN_STRINGS = " + json.dumps(data, ensure_ascii=False, sort_keys=True) + ";\n")


def without_padding(svg):
    # The window embeds the SVGs by byte count and pads them; the page needs no padding.
    return re.sub(r"<!-- padding:.*?-->\s*", "", svg, flags=re.S)


def logo_svg(colours):
    svg = without_padding((RESOURCES / "Stelvane_Logo.svg").read_text(encoding="utf-8"))
    amber = css_hex(colours["logo-amber"])
    swapped = re.sub(re.escape(amber), css_hex(colours["accent"]), svg, flags=re.I)
    if swapped == svg:
        sys.exit("make-page.py: the logo has no colour " + amber)
    return swapped


def background_svg():
    # The window stretches the picture over the panel, aspect ratio not kept.
    svg = without_padding((RESOURCES / "background.svg").read_text(encoding="utf-8"))
    return svg.replace("<svg ", '<svg preserveAspectRatio="none" ', 1)


def typeface(latin_only):
    # The window's subset widened by the page's own texts (scripts/resources/make-font-subset.py --page).
    font = PAGE / "NotoSansCJKsc-Light.ttf"
    if not latin_only:
        return font.read_bytes()
    from fontTools import subset  # python3-fonttools, for the size figure only
    import io
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    loaded = subset.load_font(str(font), options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=range(0x20, 0x7F))
    subsetter.subset(loaded)
    out = io.BytesIO()
    subset.save_font(loaded, out, options)
    return out.getvalue()


def notices_comment():
    """The page's licence and the notices of the works it holds, as an HTML comment."""
    parts = ["Pelloran: GPL-3.0-or-later. The page contains the following works of others;\n"
             "each one's notice follows, as Debian distributes it."]
    for title, path in NOTICES:
        if not path.exists():
            sys.exit("make-page.py: the notice of %s is missing (%s): run the install script" % (title, path))
        parts.append("==== %s ====\n%s" % (title, path.read_text(encoding="utf-8").strip()))
    # A comment may hold no "--"; the notices' own lines of dashes keep their look.
    return "<!--\n" + "\n\n".join(parts).replace("--", "- -") + "\n-->\n"


def write_site(site, core_dir, latin_only):
    colours = palette()
    if site.exists():
        shutil.rmtree(site)
    site.mkdir(parents=True)
    for name in ("pelloran.css", "pelloran.js", "demo.js"):
        shutil.copy(PAGE / name, site / name)
    index = (PAGE / "index.html").read_text(encoding="utf-8")
    (site / "index.html").write_text(index.replace("<html", notices_comment() + "<html", 1), encoding="utf-8")
    (site / "theme.css").write_text(theme_css(colours), encoding="utf-8")
    (site / "strings.js").write_text(strings_js(latin_only), encoding="utf-8")
    (site / "logo.svg").write_text(logo_svg(colours), encoding="utf-8")
    (site / "background.svg").write_text(background_svg(), encoding="utf-8")
    (site / "typeface.ttf").write_bytes(typeface(latin_only))
    shutil.copy(RESOURCES / "hicolor" / "icon-32.png", site / "icon.png")
    shutil.copy(core_dir / "pelloran-core.js", site / "pelloran-core.js")
    shutil.copy(core_dir / "pelloran-core.wasm", site / "pelloran-core.wasm")


MIME = {".svg": "image/svg+xml", ".ttf": "font/ttf", ".png": "image/png"}


def data_url(path):
    return "data:%s;base64,%s" % (MIME[path.suffix], base64.b64encode(path.read_bytes()).decode("ascii"))


def single_file(site, core_dir, out):
    """One classic page for file://: styles, scripts, artwork and the wasm inline."""
    def inline_urls(css):
        return re.sub(r'url\("([^"]+)"\)', lambda m: 'url("%s")' % data_url(site / m.group(1)), css)

    def script(text):
        # A script's text may not close its own element early.
        return "<script>\n" + text.replace("</script", "<\\/script") + "\n</script>"

    html = (site / "index.html").read_text(encoding="utf-8")
    html = re.sub(r'<link rel="stylesheet" href="([^"]+)">',
                  lambda m: "<style>\n" + inline_urls((site / m.group(1)).read_text(encoding="utf-8")) + "</style>",
                  html)
    html = re.sub(r'<link rel="icon" href="([^"]+)">',
                  lambda m: '<link rel="icon" href="%s">' % data_url(site / m.group(1)), html)
    html = re.sub(r'<img class="logo" src="([^"]+)"',
                  lambda m: '<img class="logo" src="%s"' % data_url(site / m.group(1)), html)
    sources = {"pelloran-core.js": core_dir / "pelloran-core-single.js"}

    def inline_script(match):
        name = match.group(1)
        return script(sources.get(name, site / name).read_text(encoding="utf-8"))

    html = re.sub(r'<script src="([^"]+)"></script>', inline_script, html)
    if re.search(r'(src|href)="(?!data:)[^"#]+"', html):
        sys.exit("make-page.py: the single file still refers to another file")
    out.write_text(html, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--core-dir", type=Path, required=True)
    parser.add_argument("--site", type=Path, required=True)
    parser.add_argument("--single-file", type=Path)
    parser.add_argument("--latin-only", action="store_true")
    args = parser.parse_args()
    write_site(args.site, args.core_dir, args.latin_only)
    if args.single_file:
        single_file(args.site, args.core_dir, args.single_file)


if __name__ == "__main__":
    main()

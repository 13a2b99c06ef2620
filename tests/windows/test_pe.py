# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows executable read back as a PE file: format, imports, and the
resources it carries (icons, version block, manifest) and nothing else."""

import os
import struct
import xml.etree.ElementTree as ET

import pefile
import pytest

from harness.project import SOURCE_DIR, version_numbers
from harness.wine import SYSTEM_DLLS

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033

ICON_ICO = os.path.join(SOURCE_DIR, "resources", "icon.ico")


@pytest.fixture(scope="module")
def pe(exe):
    image = pefile.PE(exe)
    yield image
    image.close()


def resources(pe):
    """{(type, name or id): [(language, bytes)]} for every resource."""
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for entry in rtype.directory.entries:
            key = (rtype.id, str(entry.name) if entry.name is not None else entry.id)
            for lang in entry.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                found.setdefault(key, []).append((lang.id, data))
    return found


def ico_images(data):
    """The images of an .ico file as [(width, height, bit count, bytes)]."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return images


def group_images(group, icons):
    """The images an icon-group resource refers to, in the same form."""
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        [(_, data)] = icons[(RT_ICON, icon_id)]
        assert len(data) == size
        images.append((w or 256, h or 256, bits, data))
    return images


def test_is_a_64_bit_gui_program(pe):
    assert pe.OPTIONAL_HEADER.Magic == 0x20B, "PE32+"
    assert pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
    assert pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]


def test_imports_only_system_dlls(pe):
    imported = {entry.dll.decode().upper() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    foreign = {dll for dll in imported
               if dll not in SYSTEM_DLLS and not dll.startswith("API-MS-WIN-")}
    assert not foreign, f"needs DLLs that Windows does not have: {sorted(foreign)}"
    assert "KERNEL32.DLL" in imported and "USER32.DLL" in imported


def test_carries_exactly_two_icon_groups_the_version_block_and_the_manifest(pe):
    found = resources(pe)
    non_icons = sorted(key for key in found if key[0] != RT_ICON)
    assert non_icons == [(RT_GROUP_ICON, "IDI_ICON1"), (RT_GROUP_ICON, "IDI_ICON2"),
                         (RT_VERSION, 1), (RT_MANIFEST, 1)]
    # Every resource once, in English (United States).
    for key, variants in found.items():
        assert [lang for lang, _ in variants] == [EN_US], key
    # No image that no group uses.
    assert sum(1 for key in found if key[0] == RT_ICON) == 8


@pytest.mark.parametrize("group", ["IDI_ICON1", "IDI_ICON2"])
def test_icon_group_holds_the_four_images_of_the_icon_file(pe, group):
    found = resources(pe)
    [(_, directory)] = found[(RT_GROUP_ICON, group)]
    images = group_images(directory, found)

    assert [(w, h, bits) for w, h, bits, _ in images] == [
        (16, 16, 32), (32, 32, 32), (48, 48, 32), (256, 256, 32)]
    # 32-bit images with alpha: header, pixels and mask at the sizes Windows expects.
    assert [len(data) for _, _, _, data in images[:3]] == [1128, 4264, 9640]
    for w, h, _, data in images[:3]:
        size, width, height, planes, bits = struct.unpack_from("<IiiHH", data, 0)
        assert (size, width, height, planes, bits) == (40, w, 2 * h, 1, 32)
    big = images[3][3]
    assert big[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", big[16:24]) == (256, 256)

    with open(ICON_ICO, "rb") as f:
        assert images == ico_images(f.read()), "the images are those of resources/icon.ico"


def test_version_block(pe, version):
    major, minor, patch = version_numbers(version)
    [fixed] = pe.VS_FIXEDFILEINFO
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == (major << 16 | minor, patch << 16)  # major.minor.patch.0
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (0, 0)
    assert (fixed.FileFlags, fixed.FileOS, fixed.FileType) == (0, 0, 0)

    tables, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables = {t.LangID: t.entries for t in info.StringTable}
        elif info.Key == b"VarFileInfo":
            translations = [v.entry for v in info.Var]
    assert tables == {b"040904E4": {
        b"FileDescription": b"Pelloran",
        b"FileVersion": version.encode(),
        b"ProductName": b"Pelloran",
        b"ProductVersion": version.encode(),
    }}
    assert translations == [{b"Translation": "0x0409 0x04e4"}]


def test_manifest_asks_for_as_invoker_and_nothing_else(pe):
    [(_, data)] = resources(pe)[(RT_MANIFEST, 1)]
    root = ET.fromstring(data)
    asm_v1, asm_v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"

    # The whole tree, so that a DPI setting, an OS list or a common-controls
    # dependency anywhere would show up as an extra element.
    tags = [element.tag for element in root.iter()]
    assert tags == [asm_v1 + "assembly", asm_v3 + "trustInfo", asm_v3 + "security",
                    asm_v3 + "requestedPrivileges", asm_v3 + "requestedExecutionLevel"]
    level = root.find(f".//{asm_v3}requestedExecutionLevel")
    assert level.attrib == {"level": "asInvoker", "uiAccess": "false"}


def test_carries_no_time_of_its_link(pe):
    # So that the same sources link to the same bytes (scripts/test.sh repro).
    assert pe.FILE_HEADER.TimeDateStamp == 0
    assert pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp == 0

"""The Windows executable as built: PE header, imports and resources, read with pefile.

Usage: python3 -m unittest test_executable (QUARNEL_EXE names quarnel.exe,
QUARNEL_SOURCE_DIR the source tree)."""
import os
import struct
import unittest
import zlib
from pathlib import Path

import pefile

EXE = Path(os.environ["QUARNEL_EXE"])
SOURCE = Path(os.environ["QUARNEL_SOURCE_DIR"])
VERSION = os.environ.get("QUARNEL_VERSION", "0.2.16")

# DLLs that every Windows installation carries. Anything else would have to be shipped
# beside the executable; WebView2Loader.dll is loaded at run time, not imported.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "winhttp.dll", "ws2_32.dll", "shcore.dll", "dwmapi.dll", "version.dll", "uxtheme.dll",
    "windowscodecs.dll", "wintrust.dll",
}

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US = 1033


def png_header(data):
    """(width, height, bit depth, colour type) of a PNG's IHDR."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, depth, colour


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(str(EXE))

    def resources(self, type_id):
        """{(id, language): bytes} of one resource type."""
        found = {}
        for entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if entry.id != type_id:
                continue
            for name in entry.directory.entries:
                for lang in name.directory.entries:
                    rva, size = lang.data.struct.OffsetToData, lang.data.struct.Size
                    found[(name.id, lang.id)] = self.pe.get_data(rva, size)
        return found

    def test_is_a_64_bit_gui_program(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem,
                         pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_the_loader_beside_it_is_the_nuget_packages(self):
        # What the setup program packs: Microsoft's loader, never the tests' WebView2 double.
        sdk = Path(os.environ["QUARNEL_WEBVIEW2_SDK_DIR"])
        beside = EXE.parent / "WebView2Loader.dll"
        self.assertEqual(beside.read_bytes(), (sdk / "x64" / "WebView2Loader.dll").read_bytes())

    def test_imports_only_system_libraries(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        strays = {dll for dll in imported
                  if dll not in SYSTEM_DLLS and not dll.startswith("api-ms-win-")}
        self.assertEqual(strays, set(), "imports besides the system's own DLLs")
        self.assertNotIn("webview2loader.dll", imported)

    def test_icon_group_32512_holds_six_png_images(self):
        groups = self.resources(RT_GROUP_ICON)
        self.assertEqual(list(groups), [(32512, LANG_EN_US)])
        group = groups[(32512, LANG_EN_US)]
        reserved, kind, count = struct.unpack("<HHH", group[:6])
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        icons = self.resources(RT_ICON)
        self.assertEqual(sorted(icons), [(i, LANG_EN_US) for i in range(1, 7)])
        sizes = [16, 24, 32, 48, 64, 256]
        for i, size in enumerate(sizes):
            entry = group[6 + 14 * i: 6 + 14 * (i + 1)]
            width, height, colours, _, planes, bits, length, ident = struct.unpack("<BBBBHHIH", entry)
            with self.subTest(image=i + 1):
                self.assertEqual((width or 256, height or 256), (size, size))
                self.assertEqual((bits, ident), (32, i + 1))
                image = icons[(ident, LANG_EN_US)]
                self.assertEqual(len(image), length)
                # 8-bit RGBA PNG of the size the group names.
                self.assertEqual(png_header(image), (size, size, 8, 6))
                expected = (SOURCE / "resources/icons/win" / f"icon-{i + 1}.png").read_bytes()
                self.assertEqual(zlib.crc32(image), zlib.crc32(expected))

    def test_version_block(self):
        blocks = self.resources(RT_VERSION)
        self.assertEqual(list(blocks), [(1, LANG_EN_US)])
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        major, minor, patch = (int(p) for p in VERSION.split("."))
        for ms, ls in ((fixed.FileVersionMS, fixed.FileVersionLS),
                       (fixed.ProductVersionMS, fixed.ProductVersionLS)):
            self.assertEqual((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), (major, minor, patch, 0))
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x40004)  # VOS_NT_WINDOWS32
        self.assertEqual(fixed.FileType, 1)      # VFT_APP
        tables = [table for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo"
                  for table in info.StringTable]
        self.assertEqual([t.LangID for t in tables], [b"000004b0"])
        strings = {k.decode(): v.decode() for k, v in tables[0].entries.items()}
        self.assertEqual(strings, {
            "CompanyName": "Quarnel", "FileDescription": "Quarnel", "ProductName": "Quarnel",
            "FileVersion": VERSION, "ProductVersion": VERSION})
        translations = [var.entry for info in self.pe.FileInfo[0] if info.Key == b"VarFileInfo"
                        for var in info.Var]
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_asks_for_common_controls_6_only(self):
        manifests = self.resources(RT_MANIFEST)
        self.assertEqual(list(manifests), [(1, LANG_EN_US)])
        text = manifests[(1, LANG_EN_US)].decode("utf-8")
        self.assertIn('name="Microsoft.Windows.Common-Controls"', text)
        self.assertIn('version="6.0.0.0"', text)
        self.assertIn('processorArchitecture="*"', text)
        self.assertIn('language="*"', text)
        for absent in ("requestedExecutionLevel", "dpiAware", "dpiAwareness"):
            self.assertNotIn(absent, text)


if __name__ == "__main__":
    unittest.main()

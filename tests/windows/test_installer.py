"""The Windows setup program: its resources (read with pefile), its reproducible bytes, and
install, upgrade over a running shell, and uninstall under Wine.

The setup programs under test are built from stand-ins for quarnel.exe and WebView2Loader.dll
(tests/windows/standin), version 0.2.16 and 0.2.17. Wine runs in a prefix of its own
(QUARNEL_INSTALLER_PREFIX), on a private Xvfb display since the shell's window is real.

Usage: python3 -m unittest test_installer, with the variables that tests/windows/CMakeLists.txt
sets."""
import hashlib
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import pefile

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from loopback_https import LoopbackHttpsServer, folder_handler, tls_context  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quarnel"
SETUP_OLD = Path(os.environ["QUARNEL_SETUP_OLD"])
SETUP_NEW = Path(os.environ["QUARNEL_SETUP_NEW"])
STANDIN_OLD = Path(os.environ["QUARNEL_STANDIN_OLD"])
STANDIN_NEW = Path(os.environ["QUARNEL_STANDIN_NEW"])
SOURCE = Path(os.environ["QUARNEL_SOURCE_DIR"])
UPDATE_DRIVER = os.environ.get("QUARNEL_UPDATE_DRIVER")


def packed_shell(setup, standin):
    """The quarnel.exe a setup program installs: the signed copy when the build signs."""
    signed = Path(f"{setup}.signed-shell/quarnel.exe")
    return signed if signed.exists() else standin


INSTALLED_OLD = packed_shell(SETUP_OLD, STANDIN_OLD)
INSTALLED_NEW = packed_shell(SETUP_NEW, STANDIN_NEW)
RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
# Waiting for something another process does; generous, since the machine may be busy.
PATIENCE_S = 60


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE_S
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.1)


def windows_path(path):
    """The path as Wine's programs see it, on the drive that maps the root folder."""
    return "Z:" + str(path).replace("/", "\\")


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def version_block(pe):
    """(fixed file version, fixed product version, {string: value})."""
    fixed = pe.VS_FIXEDFILEINFO[0]
    file_version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                    fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    product_version = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                       fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
    return file_version, product_version, strings


def icon_images(pe):
    """The PNG or bitmap images of the icon resources, as a set of byte strings."""
    images = set()
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != RT_ICON:
            continue
        for name in entry.directory.entries:
            for lang in name.directory.entries:
                rva, size = lang.data.struct.OffsetToData, lang.data.struct.Size
                images.add(pe.get_data(rva, size))
    return images


class SetupProgram(unittest.TestCase):
    """What the setup program file carries, read without running it."""

    def test_version_block_is_the_shells(self):
        for setup, version in ((SETUP_OLD, "0.2.16"), (SETUP_NEW, "0.2.17")):
            with self.subTest(setup=setup.name):
                pe = pefile.PE(str(setup))
                numbers = tuple(int(n) for n in version.split(".")) + (0,)
                file_version, product_version, strings = version_block(pe)
                self.assertEqual(file_version, numbers)
                self.assertEqual(product_version, numbers)
                self.assertEqual(strings, {
                    "CompanyName": "Quarnel", "FileDescription": "Quarnel",
                    "FileVersion": version, "ProductName": "Quarnel", "ProductVersion": version,
                })

    @unittest.skipUnless(os.environ.get("QUARNEL_CODESIGN_CA"), "this build signs nothing")
    def test_setup_program_and_the_shell_it_packs_are_signed_by_the_test_publisher(self):
        for program in (SETUP_OLD, SETUP_NEW, Path(f"{SETUP_NEW}.signed-shell/quarnel.exe")):
            with self.subTest(program=program.name):
                verified = subprocess.run(
                    ["osslsigncode", "verify", "-CAfile", os.environ["QUARNEL_CODESIGN_CA"],
                     "-in", str(program)], capture_output=True, text=True, check=False)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)

    def test_is_a_64_bit_gui_program(self):
        pe = pefile.PE(str(SETUP_OLD))
        self.assertEqual(pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertEqual(pe.OPTIONAL_HEADER.Subsystem,
                         pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])

    def test_icon_is_the_shells(self):
        # The shell's icon images are the PNG files of resources/icons/win; the setup
        # program takes its icon from resources/icons/icon.ico, which must hold the same ones.
        shell_images = {p.read_bytes() for p in (SOURCE / "resources/icons/win").glob("icon-*.png")}
        setup_images = icon_images(pefile.PE(str(SETUP_OLD)))
        self.assertTrue(shell_images <= setup_images,
                        "the setup program lacks some of the shell's icon images")

    def test_same_inputs_give_the_same_bytes(self):
        # Made twice from inputs with different file times and a different clock.
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            outputs = []
            for round_, epoch in ((1, "1700000000"), (2, "1800000000")):
                exe, dll = tmp / f"quarnel-{round_}.exe", tmp / f"loader-{round_}.dll"
                shutil.copy(STANDIN_OLD, exe)
                shutil.copy(os.environ["QUARNEL_STANDIN_LOADER"], dll)
                os.utime(exe, (int(epoch), int(epoch)))
                out = tmp / f"setup-{round_}.exe"
                subprocess.run(
                    [os.environ["QUARNEL_MAKENSIS"], "-V1", "-DVERSION=0.2.16",
                     "-DVERSION_QUAD=0.2.16.0", f"-DSHELL_EXE={exe}", f"-DLOADER_DLL={dll}",
                     f"-DICON={os.environ['QUARNEL_SETUP_ICON']}", f"-DOUTFILE={out}",
                     os.environ["QUARNEL_SETUP_SCRIPT"]],
                    check=True, env=dict(os.environ, SOURCE_DATE_EPOCH=epoch))
                outputs.append(digest(out))
            self.assertEqual(outputs[0], outputs[1])


class UnderWine(unittest.TestCase):
    """Install, upgrade over a running shell, uninstall: as a person and the self-update do."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = Path(os.environ["QUARNEL_INSTALLER_PREFIX"])
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = cls.xvfb.stdout.readline().decode().strip()
        env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
        # winemenubuilder would put the Start-menu shortcut into the real desktop's menus.
        env.update(WINEPREFIX=str(cls.prefix), WINEDEBUG="-all", DISPLAY=f":{display}",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        cls.env = env
        if not (cls.prefix / "system.reg").exists():
            subprocess.run([WINE, "wineboot", "-i"], env=env, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=env, check=True)
        # A server kept alive starts each program in a fraction of a second.
        cls.server = subprocess.Popen([WINESERVER, "-p", "-f"], env=env)
        user = cls.prefix / "drive_c/users" / pwd.getpwuid(os.getuid()).pw_name
        cls.local = user / "AppData/Local"
        cls.roaming = user / "AppData/Roaming"
        cls.install_dir = cls.local / "Programs/Quarnel"
        cls.shortcut = cls.roaming / "Microsoft/Windows/Start Menu/Programs/Quarnel.lnk"
        cls.config = cls.roaming / "app.quarnel"
        cls.web_data = cls.local / "app.quarnel"

    @classmethod
    def tearDownClass(cls):
        subprocess.run([WINESERVER, "-k"], env=cls.env, check=False)
        cls.server.wait()
        cls.xvfb.terminate()
        cls.xvfb.wait()

    def setUp(self):
        # A clean slate even after an earlier run that failed half-way.
        subprocess.run([WINE, "reg", "delete", UNINSTALL_KEY, "/f"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        for path in (self.install_dir, self.config, self.web_data):
            shutil.rmtree(path, ignore_errors=True)
        self.shortcut.unlink(missing_ok=True)

    def wine(self, *args, env=None, **kwargs):
        return subprocess.run([WINE, *map(str, args)], env=env or self.env, check=True, **kwargs)

    def uninstall_key(self):
        """{value name: text} of the Uninstall key, or None when it doesn't exist."""
        result = subprocess.run([WINE, "reg", "query", UNINSTALL_KEY], env=self.env,
                                capture_output=True, text=True, check=False)
        if result.returncode != 0:
            return None
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values

    def assert_installed(self, version, standin):
        self.assertEqual(digest(self.install_dir / "quarnel.exe"), digest(standin))
        self.assertTrue((self.install_dir / "WebView2Loader.dll").is_file())
        self.assertTrue((self.install_dir / "uninstall.exe").is_file())
        self.assertTrue(self.shortcut.is_file())
        key = self.uninstall_key()
        self.assertIsNotNone(key, "no Uninstall key")
        install_dir = key["InstallLocation"]
        self.assertTrue(install_dir.lower().endswith(r"\appdata\local\programs\quarnel"),
                        install_dir)
        self.assertEqual(key["DisplayName"], "Quarnel")
        self.assertEqual(key["DisplayVersion"], version)
        self.assertEqual(key["Publisher"], "Quarnel")
        self.assertEqual(key["DisplayIcon"], install_dir + r"\quarnel.exe,0")
        self.assertEqual(key["UninstallString"], f'"{install_dir}\\uninstall.exe"')
        self.assertGreater(int(key["EstimatedSize"], 16), 0)

    def write_user_data(self):
        self.config.mkdir(parents=True, exist_ok=True)
        (self.config / "channel.json").write_bytes(b'{"channel":"beta"}')
        (self.web_data / "EBWebView").mkdir(parents=True, exist_ok=True)
        (self.web_data / "EBWebView/Local State").write_bytes(b"{}")

    def assert_user_data_kept(self):
        self.assertEqual((self.config / "channel.json").read_bytes(), b'{"channel":"beta"}')
        self.assertEqual((self.web_data / "EBWebView/Local State").read_bytes(), b"{}")

    def start_installed_shell(self, ready):
        env = dict(self.env, QUARNEL_STANDIN_READY=windows_path(ready))
        shell = subprocess.Popen([WINE, self.install_dir / "quarnel.exe"], env=env)
        wait_for(ready.exists, "the shell's window")
        return shell

    def test_install_upgrade_over_running_shell_and_uninstall(self):
        self.wine(SETUP_OLD, "/S")
        self.assert_installed("0.2.16", INSTALLED_OLD)
        self.write_user_data()

        with tempfile.TemporaryDirectory() as tmp:
            ready = Path(tmp) / "ready"
            shell = self.start_installed_shell(ready)
            ready.unlink()
            try:
                # The shell the upgrade starts again inherits the variable and signals too.
                self.wine(SETUP_NEW, "/S",
                          env=dict(self.env, QUARNEL_STANDIN_READY=windows_path(ready)))
                # The setup program asked the running shell to close, and the shell exited
                # normally after saving its window state, before its file was replaced.
                self.assertEqual(shell.wait(timeout=PATIENCE_S), 0)
            finally:
                if shell.poll() is None:
                    shell.kill()
            self.assert_installed("0.2.17", INSTALLED_NEW)
            self.assertIn(b'"saved_by": "0.2.16"',
                          (self.config / ".window-state.json").read_bytes())
            self.assert_user_data_kept()
            # A silent upgrade that closed the shell starts the new one.
            wait_for(ready.exists, "the new shell's window")

        # The uninstaller closes that shell the same way, then copies itself away and runs
        # from there: wait for its effect.
        self.wine(self.install_dir / "uninstall.exe", "/S")
        wait_for(lambda: not self.install_dir.exists(), "the program folder to go")
        self.assertIn(b'"saved_by": "0.2.17"', (self.config / ".window-state.json").read_bytes())
        wait_for(lambda: self.uninstall_key() is None, "the Uninstall key to go")
        self.assertFalse(self.shortcut.exists())
        self.assert_user_data_kept()

    def test_silent_install_needs_no_webview2_runtime(self):
        # Wine has no WebView2 runtime: the interactive setup would ask; the silent one doesn't.
        self.wine(SETUP_NEW, "/S")
        self.assert_installed("0.2.17", INSTALLED_NEW)

    def x_window_names(self):
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True,
                              text=True, check=False).stdout
        return {line.split('"')[1] for line in tree.splitlines() if line.count('"') >= 2}

    def test_interactive_setup_tells_about_the_missing_webview2_runtime_before_installing(self):
        # Wine has no WebView2 runtime. Before anything is installed the interactive setup
        # shows its notice (a message box, captioned like the setup program's own window,
        # which doesn't exist yet).
        setup = subprocess.Popen([WINE, SETUP_NEW], env=self.env)
        try:
            wait_for(lambda: "Quarnel Setup" in self.x_window_names(), "the notice")
            self.assertFalse(self.install_dir.exists())
        finally:
            setup.kill()
            setup.wait()

    def test_interactive_setup_installs_without_notice_when_the_runtime_is_registered(self):
        client = (r"HKCU\Software\Microsoft\EdgeUpdate\Clients"
                  r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
        self.wine("reg", "add", client, "/v", "pv", "/d", "120.0.2210.91", "/f",
                  stdout=subprocess.DEVNULL)
        setup = subprocess.Popen([WINE, SETUP_NEW], env=self.env)
        try:
            # No notice blocks it: the files arrive while its window waits on the last page.
            wait_for(lambda: self.uninstall_key() is not None, "the interactive install")
            self.assert_installed("0.2.17", INSTALLED_NEW)
        finally:
            setup.kill()
            setup.wait()
            self.wine("reg", "delete", client, "/f", stdout=subprocess.DEVNULL)

    @unittest.skipUnless(UPDATE_DRIVER, "this build has no Windows installer download "
                         "(src/update/download/https_download_win.cpp), so no update driver")
    def test_update_path_downloads_verifies_and_runs_the_setup_program(self):
        self.wine(SETUP_OLD, "/S")
        self.write_user_data()
        ca_dir = Path(os.environ["QUARNEL_TEST_CA_DIR"])
        context = tls_context(ca_dir / "server.pem", ca_dir / "server.key")
        with LoopbackHttpsServer(folder_handler(SETUP_NEW.parent), context) as server:
            url = f"https://localhost:{server.port}/{SETUP_NEW.name}"
            ca = windows_path(ca_dir / "ca.pem")
            run = self.wine(UPDATE_DRIVER, url, digest(SETUP_NEW), ca,
                            os.environ["QUARNEL_PUBLISHER_SHA256"], capture_output=True,
                            text=True)
        self.assertEqual(run.stdout.split()[-1], "100")
        # The driver doesn't wait for the setup program it started.
        wait_for(lambda: (self.uninstall_key() or {}).get("DisplayVersion") == "0.2.17",
                 "the new version's Uninstall key")
        wait_for(lambda: digest(self.install_dir / "quarnel.exe") == digest(INSTALLED_NEW),
                 "the new quarnel.exe")
        self.assert_installed("0.2.17", INSTALLED_NEW)
        self.assert_user_data_kept()


if __name__ == "__main__":
    unittest.main()

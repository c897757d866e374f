"""quarnel.exe under Wine, which has no WebView2 runtime: exit 101 with the message, nothing written.

Needs QUARNEL_WIN_SHELL (quarnel.exe, WebView2Loader.dll beside it) and QUARNEL_WINE (the wine64
program). Uses the Wine prefix named by WINEPREFIX, or makes a throw-away one.
"""
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

SHELL = os.environ["QUARNEL_WIN_SHELL"]
WINE = os.environ["QUARNEL_WINE"]
MESSAGE = "Microsoft Edge WebView2 Runtime"
FATAL_PREFIX = "error while running Quarnel app shell: "

# Channel file content before the run (None: no file, nor its folder).
CHANNEL_FILES = [
    None,
    b'{"channel":"beta"}',
    b'\xef\xbb\xbf{"channel":"Prod"}\r\n',
    b"not json at all",
]


def snapshot(roots):
    """Every file and folder under the roots (and whether each root exists), with a digest of
    each file's bytes."""
    found = {root: os.path.isdir(root) for root in roots}
    for root in roots:
        found.update(tree(root))
    return found


def tree(root):
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.join(folder, name)] = "folder"
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[path] = hashlib.sha256(f.read()).hexdigest()
    return found


class MissingRuntimeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.own_prefix = None
        cls.prefix = os.environ.get("WINEPREFIX")
        if not cls.prefix:
            cls.own_prefix = tempfile.mkdtemp(prefix="quarnel-wine-")
            cls.prefix = cls.own_prefix
        cls.env = dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all",
                       QUARNEL_TEST_NO_DIALOGS="1")
        cls.env.pop("QUARNEL_DEV_URL", None)
        if cls.own_prefix:
            subprocess.run([WINE, "wineboot", "-i"], env=cls.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        users = os.path.join(cls.prefix, "drive_c", "users")
        user = next(u for u in sorted(os.listdir(users)) if u != "Public")
        cls.profile = os.path.join(users, user)
        cls.config_dir = os.path.join(cls.profile, "AppData", "Roaming", "app.quarnel")
        # Every place the shell writes to: its configuration folder, its web data folder and
        # its download folder. Other test programs may share the prefix and write elsewhere.
        cls.own_places = [
            cls.config_dir,
            os.path.join(cls.profile, "AppData", "Local", "app.quarnel"),
            os.path.join(cls.profile, "AppData", "Local", "Temp", "quarnel-updates"),
        ]

    @classmethod
    def tearDownClass(cls):
        if cls.own_prefix:
            subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"],
                           env=cls.env, check=False)
            shutil.rmtree(cls.own_prefix, ignore_errors=True)

    def tearDown(self):
        shutil.rmtree(self.config_dir, ignore_errors=True)

    def run_shell(self):
        return subprocess.run([WINE, SHELL], env=self.env, capture_output=True, timeout=120)

    def test_exits_101_with_the_message_and_writes_nothing(self):
        for content in CHANNEL_FILES:
            with self.subTest(channel_file=content):
                shutil.rmtree(self.config_dir, ignore_errors=True)
                if content is not None:
                    os.makedirs(self.config_dir)
                    with open(os.path.join(self.config_dir, "channel.json"), "wb") as f:
                        f.write(content)
                before = snapshot(self.own_places)

                result = self.run_shell()

                self.assertEqual(result.returncode, 101, result.stderr)
                lines = result.stderr.decode("utf-8", "replace").splitlines()
                fatal = [line for line in lines if line.startswith(FATAL_PREFIX)]
                self.assertEqual(len(fatal), 1, lines)
                self.assertIn(MESSAGE, fatal[0])
                self.assertEqual(snapshot(self.own_places), before)
                if content is not None:
                    with open(os.path.join(self.config_dir, "channel.json"), "rb") as f:
                        self.assertEqual(f.read(), content)
                else:
                    self.assertFalse(os.path.exists(self.config_dir))


if __name__ == "__main__":
    unittest.main()

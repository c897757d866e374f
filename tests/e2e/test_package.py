"""The Linux package: CPack's .deb of this build installs into a throw-away root with dpkg,
its shell shows the demo page, and it removes cleanly."""
import glob
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import PRODUCTION, REPORT_JS, E2ETestCase

BUILD_DIR = os.environ["QUARNEL_E2E_BUILD_DIR"]
DEMO_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "site",
                         "index.html")
# What the package must put in place, relative to the root it is installed into.
INSTALLED = [
    "usr/bin/quarnel",
    "usr/share/applications/app.quarnel.desktop",
    "usr/share/doc/quarnel/copyright",
    "usr/share/doc/quarnel/changelog.gz",
    "usr/share/man/man1/quarnel.1.gz",
] + [f"usr/share/icons/hicolor/{size}/apps/app.quarnel.png"
     for size in ("16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256")]


class PackageTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.package_dir = tempfile.mkdtemp(prefix="quarnel-package-")
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.package_dir], cwd=BUILD_DIR, check=True,
                       stdout=subprocess.DEVNULL)
        debs = glob.glob(os.path.join(cls.package_dir, "quarnel_*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.package_dir, ignore_errors=True)
        super().tearDownClass()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_dependencies_come_from_the_linked_libraries_and_are_satisfiable(self):
        depends = self.field("Depends")
        for library_package in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4"):
            self.assertIn(library_package, depends)
        # One English dictionary for spell checking is needed, the others recommended.
        self.assertIn("hunspell-en-us | hunspell-dictionary-en", depends)
        self.assertEqual(self.field("Recommends"),
                         "hunspell-en-gb, hunspell-en-au, hunspell-en-ca, hunspell-en-za")
        # apt resolves them against this Debian system without installing anything.
        subprocess.run(["apt-get", "install", "--simulate", "-qq", self.deb], check=True,
                       stdout=subprocess.DEVNULL)

    def test_installs_shows_the_demo_page_and_removes_cleanly(self):
        root = os.path.join(self.home, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        os.makedirs(os.path.join(admin, "info"))
        os.makedirs(os.path.join(admin, "updates"))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        # The throw-away root has none of the libraries; the machine's own are used to run it.
        dpkg = ["dpkg", "--root", root, "--force-depends", "--log", os.devnull]
        subprocess.run(dpkg + ["--install", self.deb], check=True, stdout=subprocess.DEVNULL)
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        subprocess.run(["desktop-file-validate",
                        os.path.join(root, "usr/share/applications/app.quarnel.desktop")],
                       check=True)

        with open(DEMO_PAGE, encoding="utf-8") as f:
            demo = f.read()
        # The packaged shell leaves its updates to the package manager: it downloads nothing,
        # whatever address and digest the page gives.
        probe = ("<script>" + REPORT_JS + "addEventListener('load', function () { report({"
                 "page: location.href, title: document.title,"
                 " bridge: typeof window.quarnelWindows});"
                 " window.__quarnelDownloadProgress = function (p) { report({progress: p}); };"
                 " window.__quarnelUpdateError = function (m) { report({updateError: m}); };"
                 " window.quarnelWindows.installUpdate(location.origin + '/setup.exe', '%s')"
                 ".then(function (r) { report({update: r}); }); });</script>"
                 % hashlib.sha256(b"#!/bin/sh\n").hexdigest())
        self.server.put(PRODUCTION, "setup.exe", "#!/bin/sh\n")
        self.server.put(PRODUCTION, "index.html", demo.replace("</body>", probe + "</body>"))
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        shell = self.launch({"XDG_RUNTIME_DIR": runtime},
                            binary=os.path.join(root, "usr/bin/quarnel"))
        shown = self.server.wait_for(lambda r: "page" in r, what="demo page report")
        self.assertEqual(shown, {"page": PRODUCTION + "/", "title": "Quarnel CRM",
                                 "bridge": "object"})
        update = self.server.wait_for(lambda r: "update" in r, what="the update's answer")
        self.assertEqual(json.loads(update["update"]), {
            "ok": False, "error": "package-managed",
            "message": "Quarnel was installed from its package: the system's package manager "
                       "updates it."})
        self.assertEqual(shell.close(), 0)
        self.assertNotIn("quarnel-updates", os.listdir(runtime))
        self.assertFalse(os.path.exists(os.path.join(self.home, "cache", "quarnel-updates")))
        self.assertFalse([r for r in self.server.reports() if "progress" in r or "updateError" in r])

        subprocess.run(dpkg + ["--purge", "quarnel"], check=True, stdout=subprocess.DEVNULL)
        left = [os.path.relpath(os.path.join(d, f), root)
                for d, _, files in os.walk(root) for f in files
                if not os.path.relpath(d, root).startswith("var/lib/dpkg")]
        self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()

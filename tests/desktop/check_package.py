#!/usr/bin/env python3
"""Builds the .deb from a configured build tree, unpacks it into a scratch root and checks it the
way a Debian desktop would use it: its fields, its files, the desktop entry, icon and AppStream
data, and the installed program started on a virtual display, where every shared library that it
loads must come from a package that its Depends pull in."""

import argparse
import configparser
import os
import re
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import xdisplay

APP_ID = "org.datagramwindow.DatagramWindow"
SVG = "{http://www.w3.org/2000/svg}"


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def installed_packages():
    """name -> (dependency groups, provided names) for every installed package."""
    listing = run("dpkg-query", "-W", "-f", "${Package}\t${db:Status-Abbrev}\t${Provides}\t${Pre-Depends}, ${Depends}\n")
    packages = {}
    for line in listing.splitlines():
        name, status, provides, depends = line.split("\t")
        if status.startswith("ii"):
            packages[name] = (parse_relations(depends), [group[0] for group in parse_relations(provides)])
    return packages


def parse_relations(field):
    """A Depends-style field as a list of alternative groups of bare package names."""
    groups = []
    for group in field.split(","):
        names = [re.sub(r"\s*[(\[].*$", "", alternative).strip().split(":")[0] for alternative in group.split("|")]
        names = [name for name in names if name]
        if names:
            groups.append(names)
    return groups


def dependency_closure(roots, packages):
    provided_by = {}
    for name, (_, provides) in packages.items():
        for virtual in provides:
            provided_by.setdefault(virtual, []).append(name)
    closure, pending = set(), list(roots)
    while pending:
        name = pending.pop()
        for real in [name] if name in packages else provided_by.get(name, []):
            if real not in closure:
                closure.add(real)
                pending.extend(alternative for group in packages[real][0] for alternative in group)
    return closure


def owning_packages(paths):
    """path -> owning package names; dpkg -S prints 'pkg[:arch][, pkg...]: path' per path."""
    # With /usr merged, /lib/x and /usr/lib/x are one file, registered under either name.
    aliases = {}
    for path in paths:
        bare = re.sub(r"^/usr(?=/(lib|bin|sbin)\b)", "", path)
        for alias in (path, bare, "/usr" + bare):
            aliases[alias] = path
    listing = subprocess.run(["dpkg-query", "-S", *aliases], capture_output=True, text=True).stdout
    owners = {}
    for line in listing.splitlines():
        names, _, path = line.partition(": ")
        if path in aliases and not names.startswith("diversion"):
            owners.setdefault(aliases[path], set()).update(name.strip().split(":")[0] for name in names.split(","))
    return owners


class PackageTest(unittest.TestCase):
    build_dir = work_dir = version = cpack = None

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(cls.work_dir, ignore_errors=True)
        out = os.path.join(cls.work_dir, "out")
        run(cls.cpack, "-G", "DEB", "--config", os.path.join(cls.build_dir, "CPackConfig.cmake"), "-B", out)
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        if len(debs) != 1:
            raise RuntimeError(f"cpack made {debs}")
        cls.deb = os.path.join(out, debs[0])
        cls.root = os.path.join(cls.work_dir, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).strip()

    def installed(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def desktop_entry(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(self.installed(f"/usr/share/applications/{APP_ID}.desktop"))
        return entry["Desktop Entry"]

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "datagram-window")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Architecture"), run("dpkg", "--print-architecture").strip())
        depends = self.field("Depends")
        for library in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6"):
            self.assertRegex(depends, rf"(^|, ){library} \(>= 6\.[0-9.]+\)", depends)
        self.assertNotIn("-dev", depends)

        # Every library that the binary links by name comes from a package that Depends names.
        binary = self.installed("/usr/bin/datagram-window")
        linked = re.findall(r"\(NEEDED\).*\[(.+)\]", run("readelf", "--dynamic", binary))
        resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", binary), re.MULTILINE))
        self.assertEqual(sorted(set(linked) - resolved.keys()), [])
        owners = owning_packages(sorted(resolved[name] for name in linked))
        named = {alternative for group in parse_relations(depends) for alternative in group}
        for name in linked:
            self.assertTrue(owners.get(resolved[name], set()) & named, f"{name} ({owners.get(resolved[name])})")

    def test_files_in_their_standard_places(self):
        listing = run("dpkg-deb", "--contents", self.deb)
        files = {line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d")}
        self.assertEqual(files, {
            "/usr/bin/datagram-window",
            f"/usr/share/applications/{APP_ID}.desktop",
            f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
            f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
        })
        self.assertTrue(os.access(self.installed("/usr/bin/datagram-window"), os.X_OK))
        # Nothing points back into the build tree.
        dynamic = run("readelf", "--dynamic", self.installed("/usr/bin/datagram-window"))
        self.assertNotRegex(dynamic, r"R(UN)?PATH")

    def test_desktop_entry_starts_the_installed_program(self):
        path = self.installed(f"/usr/share/applications/{APP_ID}.desktop")
        validation = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        self.assertEqual((validation.returncode, validation.stdout), (0, ""))
        entry = self.desktop_entry()
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Exec"], "datagram-window")
        self.assertTrue(os.access(self.installed("/usr/bin/" + entry["Exec"]), os.X_OK))
        self.assertEqual(entry["Icon"], APP_ID)

    def test_icon_is_a_square_svg(self):
        icon = ElementTree.parse(self.installed(f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg")).getroot()
        self.assertEqual(icon.tag, SVG + "svg")
        _, _, width, height = icon.get("viewBox").split()
        self.assertEqual(width, height)
        self.assertGreater(len(icon.findall(f".//{SVG}path")), 0)

    def test_appstream_metadata_matches_package(self):
        path = self.installed(f"/usr/share/metainfo/{APP_ID}.metainfo.xml")
        validation = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True, text=True)
        self.assertEqual(validation.returncode, 0, validation.stdout)
        component = ElementTree.parse(path).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable"), f"{APP_ID}.desktop")
        self.assertEqual(component.findtext("provides/binary"), self.desktop_entry()["Exec"])
        self.assertEqual(component.find("releases/release").get("version"), self.version)

    def test_installed_program_starts_on_a_display(self):
        home = os.path.join(self.work_dir, "home")
        os.makedirs(home, exist_ok=True)
        with xdisplay.VirtualDisplay() as display, xdisplay.SessionBus() as bus:
            # A bare environment, so that no desktop's platform theme is loaded into the program;
            # but a session bus, as every desktop has.
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8", "DISPLAY": display.name,
                   "DBUS_SESSION_BUS_ADDRESS": bus.address}
            program = subprocess.Popen([self.installed("/usr/bin/datagram-window")], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            try:
                window = xdisplay.wait_for_window(display.name, "Form1", env=env)
                with open(f"/proc/{program.pid}/maps") as maps:
                    loaded = {line.split()[-1] for line in maps if re.search(r"\.so(\.|\s*$)", line)}
                wm_class = run("xprop", "-id", str(window), "WM_CLASS", env=env)
            finally:
                program.terminate()
                output = program.communicate(timeout=30)[0]
        self.assertIn("libqxcb.so", " ".join(loaded), output)
        # The desktop matches the window to its entry, and so to the icon, by this class.
        self.assertIn(f'"{self.desktop_entry()["StartupWMClass"]}"', wm_class)

        # What the program cannot start without: what it links and the plugins Qt loaded for it,
        # with what they link. Libraries that Qt opens only when present (libXcursor) are left out.
        needed = set()
        for path in {self.installed("/usr/bin/datagram-window")} | {path for path in loaded if "/qt6/plugins/" in path}:
            needed.add(path)
            needed.update(re.findall(r"=> (/\S+)", run("ldd", path)))
        needed = {path for path in needed if not path.startswith(self.root)}
        self.assertEqual([line for line in run("ldd", self.installed("/usr/bin/datagram-window")).splitlines()
                          if "not found" in line], [])
        owners = owning_packages(sorted(needed))
        self.assertEqual(sorted(needed - owners.keys()), [], "libraries that no package installed")
        packages = installed_packages()
        closure = dependency_closure([alternative for group in parse_relations(self.field("Depends"))
                                      for alternative in group], packages)
        unlisted = {path: names for path, names in owners.items() if not names & closure}
        self.assertEqual(unlisted, {}, "libraries from packages that Depends does not pull in")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cpack", default="cpack")
    arguments, rest = parser.parse_known_args()
    PackageTest.build_dir = os.path.abspath(arguments.build_dir)
    PackageTest.work_dir = os.path.abspath(arguments.work_dir)
    PackageTest.version = arguments.version
    PackageTest.cpack = arguments.cpack
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Builds the Debian package from a fresh clone of the source tree's HEAD, twice in two places,
and checks it the way a distribution and a Debian desktop would: the two builds are identical,
lintian finds nothing, the installed binary is hardened as the release preset is, the manual page
renders, the files sit in their standard places, the autopkgtest passes against the unpacked
package, and the installed program starts on a virtual display, where every shared library that
it loads must come from a package that its Depends pull in."""

import concurrent.futures
import configparser
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import unittest
import xml.etree.ElementTree as ElementTree

# The shared start of a test program, which first checks that it runs in the private network.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402

import session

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


HARDENING_FLAG = re.compile(r"^(-D_FORTIFY_SOURCE=.*|-fstack-protector.*|-fstack-clash-protection|-fcf-protection.*|-Wl,-z,.*)$")


def hardening_flags(flags):
    return sorted(flag for flag in flags.split() if HARDENING_FLAG.match(flag))


def deb822_fields(path):
    """The fields of a one-stanza control file, continuation lines joined."""
    fields, name = {}, None
    with open(path) as control:
        for line in control:
            if line.startswith("#") or not line.strip():
                continue
            if line[0].isspace() and name:
                fields[name] += "\n" + line.strip()
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
    return fields


def deb_members(deb):
    """path -> sha256 of each file in a .deb's data, to name what differs between two builds."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return {member.name: hashlib.sha256(archive.extractfile(member).read()).hexdigest()
                for member in archive.getmembers() if member.isfile()}


class PackageTest(unittest.TestCase):
    source_dir = build_dir = work_dir = version = None

    @classmethod
    def build_package(cls, name, umask, time_zone):
        """Clones HEAD into work_dir/name/source and builds the source and binary packages beside it."""
        place = os.path.join(cls.work_dir, name)
        source = os.path.join(place, "source")
        run("git", "clone", "--quiet", "--no-hardlinks", cls.source_dir, source)
        # The two builds run at once, on the CPUs that this test may use (a two-core affinity
        # on a fifteen-core machine is two), so each takes half of them, at most three.
        jobs = max(1, min(len(os.sched_getaffinity(0)) // 2, 3))
        env = dict(os.environ, DEB_BUILD_OPTIONS=f"parallel={jobs}", TZ=time_zone)
        with open(os.path.join(place, "build.log"), "w") as log:
            built = subprocess.run(["sh", "-c", 'umask "$0" && exec dpkg-buildpackage -us -uc', umask],
                                   cwd=source, env=env,
                                   stdout=log, stderr=subprocess.STDOUT, timeout=1200)
        if built.returncode != 0:
            raise RuntimeError(f"dpkg-buildpackage failed, see {log.name}")
        return place

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(cls.work_dir, ignore_errors=True)
        os.makedirs(cls.work_dir)
        if run("git", "-C", cls.source_dir, "status", "--porcelain", "--untracked-files=no"):
            print("check_package: the source tree has uncommitted changes; this checks its HEAD", file=sys.stderr)
        # Two builds in different directories, time zones and umasks, at once to save time.
        with concurrent.futures.ThreadPoolExecutor(2) as builds:
            first = builds.submit(cls.build_package, "first", "022", "UTC")
            second = builds.submit(cls.build_package, "second", "077", "Pacific/Kiritimati")
            cls.place, cls.second_place = first.result(), second.result()
        cls.source = os.path.join(cls.place, "source")
        cls.deb = os.path.join(cls.place, f"datagram-window_{cls.version}_{cls.architecture()}.deb")
        cls.dbgsym = os.path.join(cls.place, f"datagram-window-dbgsym_{cls.version}_{cls.architecture()}.deb")
        cls.root = os.path.join(cls.work_dir, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    @staticmethod
    def architecture():
        return run("dpkg", "--print-architecture").strip()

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
        # Qt loads its platform plugin at run time, so no library dependency brings one in.
        self.assertIn(["qt6-qpa-plugins", "qt6-wayland"], parse_relations(depends))
        self.assertEqual(parse_relations(self.field("Recommends")), [["qt6-wayland"]])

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
            "/usr/share/man/man1/datagram-window.1.gz",
            f"/usr/share/applications/{APP_ID}.desktop",
            f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
            f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
            "/usr/share/doc/datagram-window/changelog.gz",
            "/usr/share/doc/datagram-window/copyright",
        })
        self.assertTrue(os.access(self.installed("/usr/bin/datagram-window"), os.X_OK))
        # Nothing points back into the build tree.
        dynamic = run("readelf", "--dynamic", self.installed("/usr/bin/datagram-window"))
        self.assertNotRegex(dynamic, r"R(UN)?PATH")

    def test_cmake_install_puts_the_same_files_in_place(self):
        prefix = os.path.join(self.work_dir, "cmake-install")
        run("cmake", "--install", self.build_dir, "--prefix", prefix)
        installed = {os.path.relpath(os.path.join(folder, name), prefix)
                     for folder, _, names in os.walk(prefix) for name in names}
        packaged = {os.path.relpath(os.path.join(folder, name), os.path.join(self.root, "usr"))
                    for folder, _, names in os.walk(self.root) for name in names}
        packaged = {path.removesuffix(".gz") for path in packaged if not path.startswith("share/doc/")}
        self.assertEqual(installed, packaged)

    def test_one_version_and_one_maintainer(self):
        changelog = {name: run("dpkg-parsechangelog", "-l", os.path.join(self.source, "debian/changelog"),
                               "-S", name).strip() for name in ("Version", "Maintainer")}
        self.assertEqual(changelog["Version"], self.version)
        metainfo = ElementTree.parse(self.installed(f"/usr/share/metainfo/{APP_ID}.metainfo.xml")).getroot()
        maintainer = self.field("Maintainer")
        self.assertEqual(changelog["Maintainer"], maintainer)
        self.assertEqual(f"<{metainfo.findtext('update_contact')}>", re.search(r"<.*>", maintainer).group())
        self.assertNotRegex(maintainer, r"@(localhost|example\.)")

    def test_two_builds_are_identical(self):
        # The .buildinfo, and the .changes that holds its checksum, record the time of the build.
        for name in (f"datagram-window_{self.version}.dsc", f"datagram-window_{self.version}.tar.xz",
                     os.path.basename(self.deb), os.path.basename(self.dbgsym)):
            first, second = os.path.join(self.place, name), os.path.join(self.second_place, name)
            with open(first, "rb") as one, open(second, "rb") as other:
                if one.read() == other.read():
                    continue
            if not name.endswith(".deb"):
                self.fail(f"{name} differs between the builds")
            first_files, second_files = deb_members(first), deb_members(second)
            differing = sorted(path for path in first_files.keys() | second_files.keys()
                               if first_files.get(path) != second_files.get(path))
            self.fail(f"{name} differs between the builds; files: {differing or 'none, only metadata'}")

    def test_lintian_finds_no_error_or_warning(self):
        changes = os.path.join(self.place, f"datagram-window_{self.version}_{self.architecture()}.changes")
        checked = subprocess.run(["lintian", "--pedantic", "--display-info", "--show-overrides", changes],
                                 capture_output=True, text=True, timeout=600)
        print(f"lintian --pedantic: {checked.stdout.strip() or 'no tags'}", file=sys.stderr)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        # Errors and warnings above all, but the hardening tags are only information, and pedantic
        # and experimental ones are asked for: a tag of any kind that is not overridden fails.
        self.assertEqual([line for line in checked.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:", "X:")], [])
        # An override without the reason above it would hide a finding nobody can judge.
        for folder, _, names in os.walk(os.path.join(self.source, "debian")):
            for name in names:
                if name.endswith("lintian-overrides"):
                    with open(os.path.join(folder, name)) as overrides:
                        lines = [line.strip() for line in overrides if line.strip()]
                    for before, line in zip([""] + lines, lines):
                        if not line.startswith("#"):
                            self.assertTrue(before.startswith("#"), f"{name}: no reason given for '{line}'")

    def test_installed_binary_is_hardened_as_the_release_preset(self):
        binary = self.installed("/usr/bin/datagram-window")
        # Its exit status counts control-flow protection, which is read apart below.
        report = subprocess.run(["hardening-check", binary], capture_output=True, text=True).stdout
        print(report, file=sys.stderr)
        for feature in ("Position Independent Executable", "Stack protected", "Fortify Source functions",
                        "Read-only relocations", "Immediate binding"):
            self.assertRegex(report, rf"\n {feature}: yes", report)
        # hardening-check sees stack clash protection only where a frame is large enough to need
        # probes, and control-flow protection only when every object linked carries it; Debian 12's
        # C start files do not. So every unit of the program must have been compiled with both.
        debug_root = os.path.join(self.work_dir, "dbgsym")
        run("dpkg-deb", "-x", self.dbgsym, debug_root)
        debug_files = [os.path.join(folder, name) for folder, _, names in os.walk(debug_root)
                       for name in names if name.endswith(".debug")]
        self.assertEqual(len(debug_files), 1, debug_files)
        producers = re.findall(r"DW_AT_producer\s*:.*: (GNU C\+\+.*)",
                               run("readelf", "--debug-dump=info", debug_files[0]))
        self.assertGreater(len(producers), 0)
        for producer in producers:
            self.assertIn("-fstack-clash-protection", producer.split())
            self.assertIn("-fcf-protection=full", producer.split())

        # The release preset and debian/rules name the same hardening, compiler and linker alike.
        with open(os.path.join(self.source, "CMakePresets.json")) as presets:
            release = next(preset for preset in json.load(presets)["configurePresets"] if preset["name"] == "release")
        preset_flags = " ".join(release["cacheVariables"][name]
                                for name in ("CMAKE_CXX_FLAGS_RELEASE", "CMAKE_EXE_LINKER_FLAGS_RELEASE"))
        self.assertEqual(release["cacheVariables"]["CMAKE_POSITION_INDEPENDENT_CODE"], "ON")
        with open(os.path.join(self.source, f"obj-{run('dpkg-architecture', '-qDEB_HOST_GNU_TYPE').strip()}",
                               "CMakeCache.txt")) as cache:
            package_flags = " ".join(re.findall(r"^CMAKE_(?:CXX|EXE_LINKER)_FLAGS:STRING=(.*)$", cache.read(), re.MULTILINE))
        self.assertEqual(hardening_flags(preset_flags), hardening_flags(package_flags))
        self.assertEqual(hardening_flags(package_flags), sorted([
            "-D_FORTIFY_SOURCE=3", "-fstack-protector-strong", "-fstack-clash-protection", "-fcf-protection",
            "-Wl,-z,relro", "-Wl,-z,now"]))

    def test_manual_page_renders_without_warnings(self):
        page = self.installed("/usr/share/man/man1/datagram-window.1.gz")
        rendered = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                                  env=dict(os.environ, MANWIDTH="80", LANG="C.UTF-8"), timeout=60)
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
        text = re.sub(r".\x08", "", rendered.stdout)
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"):
            self.assertRegex(text, rf"\n{section}\n", section)
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR"):
            self.assertRegex(text, rf"\n +{variable} ", variable)
        self.assertIn("listens on UDP port 9000 of the machine's local address", " ".join(text.split()))
        self.assertRegex(text.rstrip().splitlines()[-1], rf"^Datagram Window {re.escape(self.version)} ")
        self.assertLessEqual(max(len(line) for line in text.splitlines()), 80)

    def test_autopkgtest_passes_against_the_unpacked_package(self):
        fields = deb822_fields(os.path.join(self.source, "debian/tests/control"))
        depends = [group for group in parse_relations(fields["Depends"]) if group != ["@"]]
        packages = installed_packages()
        self.assertEqual([group for group in depends if not set(group) & packages.keys()], [])
        home = os.path.join(self.work_dir, "autopkgtest-home")
        os.makedirs(home, exist_ok=True)
        # A bare environment as a test bed gives: no display and no platform chosen. The command
        # makes its own private namespace, inside the one this test runs in.
        env = {"PATH": self.installed("/usr/bin") + ":/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8"}
        tested = subprocess.run(["sh", "-c", fields["Test-Command"]], cwd=self.source, env=env,
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
        self.assertIn("the window shows: ", tested.stdout)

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
        session.require_private_session()
        # A bare environment, so that no desktop's platform theme is loaded into the program;
        # but the session's display and bus, as every desktop has.
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8",
               **{name: os.environ[name] for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}}
        program = subprocess.Popen([self.installed("/usr/bin/datagram-window")], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   preexec_fn=session.end_with_test)
        try:
            window = session.wait_for_window("Form1", env=env)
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
    test_main.run(__doc__, PackageTest, ('source_dir', 'build_dir', 'work_dir'), options=('version',))


if __name__ == "__main__":
    main()

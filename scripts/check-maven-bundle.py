#!/usr/bin/env python3
"""Checks an upload bundle for Maven Central as the registry checks one before it publishes it:
the files every release must carry (the POM, the jar, the sources and javadoc jars), each with a
signature that verifies under the given public key and checksums that match, and a POM that has
every element the registry requires and nothing of the machine that built it; and, for this
library, the jar's module name and a sources jar laid out by package.

usage: check-maven-bundle.py BUNDLE.zip --key PUBLIC_KEY.asc

Prints a line per check and ends with "N passed, N failed"; exits 1 when any failed. What it
cannot check here is that the key is on a public key server, which the registry also requires of
the project's own key.
"""

import argparse
import hashlib
import io
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

NS = {"m": "http://maven.apache.org/POM/4.0.0"}
SUMS = ("md5", "sha1", "sha256", "sha512")
# What a POM of the machine that built it gives away: a folder of a home, a build or a temporary
# place, a file: URL, or a property left for the consumer's build to fill in.
MACHINE = re.compile(r"(?<![\w.])/(home|root|tmp|work|build|usr|var|opt)/|file:/|\$\{")


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok: {what}")
        else:
            self.failed += 1
            print(f"FAIL: {what}" + (f": {detail}" if detail else ""))
        return ok


def verify_signature(key, data, signature):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, GNUPGHOME=home)
        subprocess.run(["gpg", "--batch", "--quiet", "--import"], input=key, env=env, check=True,
                       capture_output=True)
        with tempfile.NamedTemporaryFile() as d, tempfile.NamedTemporaryFile() as s:
            d.write(data)
            s.write(signature)
            d.flush()
            s.flush()
            done = subprocess.run(["gpg", "--batch", "--verify", s.name, d.name], env=env,
                                  capture_output=True)
    return done.returncode == 0, done.stderr.decode("utf-8", "replace").strip().splitlines()


def text(pom, path):
    found = pom.find(path, NS)
    return (found.text or "").strip() if found is not None else ""


def check_pom(c, data, group, artifact, version):
    try:
        pom = ET.fromstring(data)
    except ET.ParseError as e:
        c.check(False, "the POM is XML", str(e))
        return
    c.check(pom.tag == "{http://maven.apache.org/POM/4.0.0}project", "the POM is a Maven 4.0.0 project")
    coords = (text(pom, "m:groupId"), text(pom, "m:artifactId"), text(pom, "m:version"))
    c.check(coords == (group, artifact, version), "the POM's coordinates are the bundle's",
            f"{coords} against {(group, artifact, version)}")
    for path, what in (("m:name", "a name"), ("m:description", "a description"),
                       ("m:url", "a project URL"),
                       ("m:licenses/m:license/m:name", "a licence's name"),
                       ("m:licenses/m:license/m:url", "a licence's URL"),
                       ("m:developers/m:developer/m:name", "a developer"),
                       ("m:scm/m:connection", "the source repository's connection"),
                       ("m:scm/m:url", "the source repository's URL")):
        c.check(bool(text(pom, path)), f"the POM has {what}", f"no <{path.replace('m:', '')}>")
    c.check(pom.find("m:build", NS) is None, "the POM has no build section")
    c.check(pom.find("m:properties", NS) is None, "the POM has no properties left to resolve")
    c.check(pom.find("m:repositories", NS) is None, "the POM names no repository of its own")
    leaks = sorted({m.group(0) for m in MACHINE.finditer(data.decode("utf-8", "replace"))})
    c.check(not leaks, "the POM names nothing of the machine that built it", " ".join(leaks))
    deps = pom.findall("m:dependencies/m:dependency", NS)
    c.check(bool(deps), "the POM names the dependencies")
    for d in deps:
        name = f"{text(d, 'm:groupId')}:{text(d, 'm:artifactId')}"
        v = text(d, "m:version")
        c.check(bool(v) and "SNAPSHOT" not in v and not v.startswith(("[", "(")),
                f"dependency {name} has a released version", v or "none")
        c.check(text(d, "m:scope") in ("", "compile", "runtime"),
                f"dependency {name} is one a consumer needs", text(d, "m:scope"))


def check_jars(c, files, base):
    with zipfile.ZipFile(io.BytesIO(files[base + ".jar"])) as jar:
        manifest = jar.read("META-INF/MANIFEST.MF").decode()
        c.check(re.search(r"^Automatic-Module-Name: dev\.orsena\r?$", manifest, re.M) is not None,
                "the jar's manifest names the module dev.orsena", manifest.strip())
        c.check(not any(n.startswith("META-INF/maven/") for n in jar.namelist()),
                "the jar carries no build POM")
    with zipfile.ZipFile(io.BytesIO(files[base + "-sources.jar"])) as src:
        sources = [n for n in src.namelist() if n.endswith((".kt", ".java"))]
        c.check(bool(sources), "the sources jar holds sources")
        for n in sources:
            m = re.search(r"^package ([\w.]+)", src.read(n).decode("utf-8", "replace"), re.M)
            where = os.path.dirname(n).replace("/", ".")
            c.check(m is not None and m.group(1) == where, f"{n} lies in its package's folder",
                    f"package {m.group(1) if m else '(none)'}")
    with zipfile.ZipFile(io.BytesIO(files[base + "-javadoc.jar"])) as doc:
        c.check("index.html" in doc.namelist(), "the javadoc jar has an index.html")
        c.check(any(n.startswith("dev/orsena/") and n.endswith(".html") for n in doc.namelist()),
                "the javadoc jar documents the package dev.orsena")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("bundle")
    p.add_argument("--key", required=True, help="the public key, ASCII-armoured")
    args = p.parse_args(argv)
    key = open(args.key, "rb").read()
    c = Checks()
    with zipfile.ZipFile(args.bundle) as z:
        files = {n: z.read(n) for n in z.namelist() if not n.endswith("/")}
    poms = [n for n in files if n.endswith(".pom")]
    if not c.check(len(poms) == 1, "the bundle holds one POM", " ".join(poms)):
        return 1
    # group/as/folders/artifact/version/artifact-version.pom
    parts = poms[0].split("/")
    group, artifact, version = ".".join(parts[:-3]), parts[-3], parts[-2]
    folder = "/".join(parts[:-1]) + "/"
    base = f"{folder}{artifact}-{version}"
    c.check(parts[-1] == f"{artifact}-{version}.pom", "the POM lies where the repository puts it",
            poms[0])
    required = [base + s for s in (".pom", ".jar", "-sources.jar", "-javadoc.jar")]
    for name in required:
        if not c.check(name in files, f"{os.path.basename(name)} is there"):
            continue
        sig = files.get(name + ".asc")
        if c.check(sig is not None, f"{os.path.basename(name)} is signed"):
            ok, said = verify_signature(key, files[name], sig)
            c.check(ok, f"{os.path.basename(name)}.asc verifies under the key", " / ".join(said))
        for s in SUMS:
            given = files.get(f"{name}.{s}")
            if s in ("md5", "sha1") or given is not None:  # the registry requires these two
                c.check(given is not None and given.decode().split()[0] ==
                        hashlib.new(s, files[name]).hexdigest(),
                        f"{os.path.basename(name)}.{s} matches")
    stray = [n for n in files if not n.startswith(folder)]
    c.check(not stray, "nothing lies outside the version's folder", " ".join(stray))
    if base + ".pom" in files:
        check_pom(c, files[base + ".pom"], group, artifact, version)
    if all(n in files for n in required):
        check_jars(c, files, base)
    print(f"{c.passed} passed, {c.failed} failed")
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

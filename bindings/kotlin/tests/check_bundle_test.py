"""scripts/check-maven-bundle.py refuses what Maven Central refuses, and what this library's bundle
once had wrong: each case is a good bundle with one fault, and the check that must fail."""

import hashlib
import importlib.util
import io
import os
import subprocess
import zipfile
from pathlib import Path

import pytest

# The checker is a script (its name has a hyphen), loaded as a module from its file.
_found = importlib.util.spec_from_file_location(
    "check_bundle", Path(__file__).resolve().parents[3] / "scripts" / "check-maven-bundle.py")
check_bundle = importlib.util.module_from_spec(_found)
_found.loader.exec_module(check_bundle)

FOLDER = "dev/orsena/orsena/1.2.3/"
POM = """<?xml version="1.0" encoding="UTF-8"?>
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>dev.orsena</groupId><artifactId>orsena</artifactId><version>1.2.3</version>
  <name>Orsena</name><description>Seals recordings.</description><url>https://orsena.dev</url>
  <licenses><license><name>Apache-2.0</name>
    <url>https://www.apache.org/licenses/LICENSE-2.0.txt</url></license></licenses>
  <developers><developer><name>The Orsena developers</name></developer></developers>
  <scm><connection>scm:git:https://orsena.dev/git/orsena.git</connection>
    <url>https://orsena.dev/git/orsena</url></scm>
  <dependencies><dependency><groupId>net.java.dev.jna</groupId><artifactId>jna</artifactId>
    <version>5.19.1</version></dependency></dependencies>
</project>
"""
MANIFEST = "Manifest-Version: 1.0\r\nAutomatic-Module-Name: dev.orsena\r\n\r\n"


def jar(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in entries.items():
            z.writestr(name, data)
    return buf.getvalue()


def artifacts(pom=POM, manifest=MANIFEST, sources=None):
    return {
        "orsena-1.2.3.pom": pom.encode(),
        "orsena-1.2.3.jar": jar({"META-INF/MANIFEST.MF": manifest, "dev/orsena/A.class": "x"}),
        "orsena-1.2.3-sources.jar": jar(sources or {"dev/orsena/A.kt": "package dev.orsena\n"}),
        "orsena-1.2.3-javadoc.jar": jar({"index.html": "<html/>", "dev/orsena/A.html": "<html/>"}),
    }


@pytest.fixture(scope="module")
def gpg(tmp_path_factory):
    """A GnuPG home with a throw-away key, and the public key."""
    home = tmp_path_factory.mktemp("gnupg")
    os.chmod(home, 0o700)
    env = dict(os.environ, GNUPGHOME=str(home))
    subprocess.run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key",
                    "test <test@orsena.invalid>", "ed25519", "sign", "1d"], env=env, check=True)
    public = subprocess.run(["gpg", "--batch", "--armor", "--export"], env=env, check=True,
                            capture_output=True).stdout
    return env, public


def bundle(gpg, files, after_signing=lambda files: None):
    env, _ = gpg
    out = {}
    for name, data in files.items():
        out[FOLDER + name] = data
        out[FOLDER + name + ".asc"] = subprocess.run(
            ["gpg", "--batch", "--armor", "--detach-sign"], input=data, env=env, check=True,
            capture_output=True).stdout
        for s in ("md5", "sha1"):
            out[f"{FOLDER}{name}.{s}"] = hashlib.new(s, data).hexdigest().encode()
    after_signing(out)
    return jar(out)


def run_check(tmp_path, gpg, data, capsys):
    (tmp_path / "bundle.zip").write_bytes(data)
    (tmp_path / "key.asc").write_bytes(gpg[1])
    status = check_bundle.main([str(tmp_path / "bundle.zip"), "--key", str(tmp_path / "key.asc")])
    return status, [line for line in capsys.readouterr().out.splitlines() if line.startswith("FAIL")]


def test_a_good_bundle_passes(tmp_path, gpg, capsys):
    assert run_check(tmp_path, gpg, bundle(gpg, artifacts()), capsys) == (0, [])


def _without(name):
    def drop(files):
        del files[FOLDER + name]
    return drop


def _changed(name):
    def change(files):
        files[FOLDER + name] += b" "
    return change


BUILD_POM = POM.replace("</dependencies>", """</dependencies>
  <properties><orsena.out>/work/orsena/build/jvm/maven</orsena.out></properties>
  <build><directory>${orsena.out}/target</directory></build>""")

CASES = {
    # What the installed POM was: the build's own, with its folders.
    "the build POM": (dict(pom=BUILD_POM), None,
                      ["no build section", "no properties", "nothing of the machine"]),
    "no source repository": (dict(pom=POM.replace("<scm>", "<!--").replace("</scm>", "-->")),
                             None, ["source repository's connection", "source repository's URL"]),
    "no developer": (dict(pom=POM.replace("<developers>", "<!--").replace("</developers>", "-->")),
                     None, ["has a developer"]),
    "a test dependency": (dict(pom=POM.replace("<version>5.19.1</version>",
                                               "<version>5.19.1</version><scope>test</scope>")),
                          None, ["is one a consumer needs"]),
    # What the sources jar was: the generated file at its root.
    "a source outside its package's folder": (
        dict(sources={"OrsenaFfi.kt": "package dev.orsena\n"}), None, ["lies in its package"]),
    "no module name": (dict(manifest="Manifest-Version: 1.0\r\n\r\n"), None, ["names the module"]),
    "no javadoc jar": (dict(), _without("orsena-1.2.3-javadoc.jar"), ["javadoc.jar is there"]),
    "no signature": (dict(), _without("orsena-1.2.3.jar.asc"), ["orsena-1.2.3.jar is signed"]),
    "changed after signing": (dict(), _changed("orsena-1.2.3.jar"),
                              ["orsena-1.2.3.jar.asc verifies", "orsena-1.2.3.jar.md5 matches"]),
    "a wrong checksum": (dict(), lambda files: files.update({FOLDER + "orsena-1.2.3.pom.sha1":
                                                             b"0" * 40}), ["pom.sha1 matches"]),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_a_fault_fails_its_check(tmp_path, gpg, capsys, case):
    kwargs, after, expected = CASES[case]
    status, failed = run_check(tmp_path, gpg, bundle(gpg, artifacts(**kwargs),
                                                     after or (lambda files: None)), capsys)
    assert status == 1
    for words in expected:
        assert any(words in line for line in failed), (words, failed)
